// What a page showed when the player left it, so a page visited again shows that at
// once while it asks for fresh data behind it. Kept per account: after an account
// change a page starts empty rather than show the other player's things.
import { get } from 'svelte/store';
import { accountEpoch } from './stores';

const kept = new Map<string, { epoch: number; value: unknown }>();

export function lastShown<T>(key: string): T | null {
  const entry = kept.get(key);
  return entry && entry.epoch === get(accountEpoch) ? (entry.value as T) : null;
}

/** Remembers what the page now shows and hands it back, for `x = keepShown('k', value)`. */
export function keepShown<T>(key: string, value: T): T {
  kept.set(key, { epoch: get(accountEpoch), value });
  return value;
}
