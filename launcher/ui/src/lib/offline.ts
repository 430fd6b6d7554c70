// One calm state for a lost connection: the page shows a single banner with one
// "Opnieuw proberen", and the cards show quiet placeholders instead of red boxes.
import { writable } from 'svelte/store';
import { isConnectionError } from './errors';

// Commands that reach a server on the internet; a failure to reach it means the connection
// is gone.
const NETWORK = new Set([
  'news', 'updates', 'city_info', 'servers_status', 'cosmetics_list', 'cosmetics_wallet', 'shop_packs',
  'mods_search', 'mods_compat', 'shader_packs', 'social_get', 'friends', 'discord_status', 'update_check',
  'skin_of', 'link_status', 'link_verify',
]);
// The lists the banner speaks of: one of them loading again means the connection is back.
const FEEDS = new Set(['news', 'updates', 'city_info', 'servers_status', 'cosmetics_list', 'mods_search', 'social_get', 'friends']);

export const offline = writable(false);
/** Counts retries; the page that is open loads again when it moves. */
export const retryEpoch = writable(0);

/** Called for every command's outcome. */
export function noteOutcome(command: string, error: string | null): void {
  if (error === null) {
    if (FEEDS.has(command)) offline.set(false);
  } else if (NETWORK.has(command) && isConnectionError(error)) {
    offline.set(true);
  }
}

export function retryConnection(): void {
  offline.set(false);
  retryEpoch.update((n) => n + 1);
}
