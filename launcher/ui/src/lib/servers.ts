// The servers' status, kept for the whole session: the start page shows what it had at
// once when it is opened again and refreshes behind it.
import { writable } from 'svelte/store';
import { listen } from './bridge';
import { newestOnly } from './busy';
import { commands, EVENTS } from './commands';
import { formatWhole } from './format';
import type { ServerStatusEntry } from './types';
import type { Failure } from './failure';

export interface ServersState {
  servers: ServerStatusEntry[] | null;
  loading: boolean;
  error: Failure | null;
}

export const servers = writable<ServersState>({ servers: null, loading: false, error: null });
/** The update server could not be reached: the launcher plays from its last files. */
export const serverOffline = writable(false);

const newest = newestOnly();

export async function loadServers(): Promise<void> {
  servers.update((s) => ({ ...s, loading: true }));
  const r = await newest(() => commands.serversStatus());
  if (r.ok) servers.set({ servers: r.value, loading: false, error: null });
  else if (!r.stale) servers.update((s) => ({ ...s, loading: false, error: r.error ?? null }));
}

let watching = false;
/** Follows the offline flag for as long as the page lives. */
export function watchServerOffline(): void {
  if (watching) return;
  watching = true;
  commands.serverOffline().then(
    (v) => serverOffline.set(v === true),
    () => {},
  );
  listen(EVENTS.serverOffline, (v) => serverOffline.set(v));
}

/** The player's own server, or the first one when none is marked. */
export function selectedServer(list: ServerStatusEntry[] | null): ServerStatusEntry | null {
  if (!list || list.length === 0) return null;
  return list.find((s) => s.selected) ?? list[0];
}

/**
 * What the page can say of a server: online, offline, or unknown where this computer has
 * no connection (a ping that found no network says nothing about the server).
 */
export type ServerState = 'online' | 'offline' | 'unknown';

export function serverState(server: ServerStatusEntry, connectionLost: boolean): ServerState {
  if (server.status.online) return 'online';
  return connectionLost ? 'unknown' : 'offline';
}

/** One line for the play button: "ZELK Stad · 87/200 online". */
export function serverLine(server: ServerStatusEntry, connectionLost: boolean): string {
  const name = server.name || server.address;
  const state = serverState(server, connectionLost);
  if (state === 'unknown') return `${name} · status onbekend`;
  if (state === 'offline') return `${name} · offline`;
  return `${name} · ${formatWhole(server.status.players)}/${formatWhole(server.status.max)} online`;
}

/** "Host:poort" as the game reads it: the host in lower case and the port, 25565 when none is given. */
function serverKey(address: string): string | null {
  const text = address.trim();
  if (!text) return null;
  const m = /^\[([^\]]+)\](?::(\d+))?$/.exec(text) ?? /^([^:]+)(?::(\d+))?$/.exec(text);
  if (!m) return null;
  const port = m[2] === undefined ? 25565 : Number(m[2]);
  return `${m[1].toLowerCase()}:${port}`;
}

/** The configured server an address names, or null when it is none of them. */
export function configuredServer(list: ServerStatusEntry[] | null, address: string): ServerStatusEntry | null {
  const key = serverKey(address);
  if (!key || !list) return null;
  return list.find((s) => s.name && serverKey(s.address) === key) ?? null;
}

/**
 * A friend's activity with the server named as the server list names it: the launcher
 * writes "In de haven op 127.0.0.1:25565" for a friend on a server elsewhere. A server
 * the list does not hold is no address to the player: "op een andere server".
 */
export function namedActivity(activity: string, server: string, list: ServerStatusEntry[] | null): string {
  const tail = ` op ${server}`;
  if (!server || !activity.endsWith(tail)) return activity;
  const named = configuredServer(list, server);
  return `${activity.slice(0, -tail.length)} op ${named ? named.name : 'een andere server'}`.trim();
}
