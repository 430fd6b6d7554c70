// The servers' status, kept for the whole session: the start page shows what it had at
// once when it is opened again and refreshes behind it.
import { writable } from 'svelte/store';
import { listen } from './bridge';
import { newestOnly } from './busy';
import { commands, EVENTS } from './commands';
import { formatWhole } from './format';
import type { ServerStatusEntry } from './types';

export interface ServersState {
  servers: ServerStatusEntry[] | null;
  loading: boolean;
  error: string | null;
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
  listen(EVENTS.serverOffline, (v) => serverOffline.set(v === true));
}

/** The player's own server, or the first one when none is marked. */
export function selectedServer(list: ServerStatusEntry[] | null): ServerStatusEntry | null {
  if (!list || list.length === 0) return null;
  return list.find((s) => s.selected) ?? list[0];
}

/** One line for the play button: "ZELK Stad · 87/200 online". */
export function serverLine(server: ServerStatusEntry): string {
  const name = server.name || server.address;
  if (!server.status.online) return `${name} · offline`;
  return `${name} · ${formatWhole(server.status.players)}/${formatWhole(server.status.max)} online`;
}
