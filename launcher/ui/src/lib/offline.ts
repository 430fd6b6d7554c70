// One calm state for a lost connection: the page shows a single banner with one
// "Opnieuw proberen", and the cards show quiet placeholders instead of red boxes.
import { writable } from 'svelte/store';
import { isConnectionError } from './errors';

// Commands that reach a server on the internet; their answers tell whether we are online.
const NETWORK = new Set([
  'news', 'updates', 'city_info', 'servers_status', 'cosmetics_list', 'cosmetics_wallet', 'shop_packs',
  'mods_search', 'mods_compat', 'shader_packs', 'social_get', 'friends', 'discord_status', 'update_check',
  'skin_of', 'link_status', 'link_verify',
]);

export const offline = writable(false);
/** Counts retries; the page that is open loads again when it moves. */
export const retryEpoch = writable(0);

/** Called for every command's outcome. */
export function noteOutcome(command: string, error: string | null): void {
  if (!NETWORK.has(command)) return;
  if (error === null) offline.set(false);
  else if (isConnectionError(error)) offline.set(true);
}

export function retryConnection(): void {
  offline.set(false);
  retryEpoch.update((n) => n + 1);
}
