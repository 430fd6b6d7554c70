// Changes on the settings page that are not saved yet. Kept outside the page so that
// walking to another page and back does not lose them.
import { derived, writable } from 'svelte/store';
import { settings } from './stores';
import type { Settings } from './types';

export const changes = writable<Partial<Settings>>({});

/** Only the changes that really differ from what is stored. */
export function pendingChanges(saved: Settings | null, pending: Partial<Settings>): Partial<Settings> {
  if (!saved) return {};
  const out: Partial<Settings> = {};
  for (const key of Object.keys(pending) as (keyof Settings)[]) {
    if (pending[key] !== saved[key]) (out as Record<string, unknown>)[key] = pending[key];
  }
  return out;
}

export const dirty = derived([settings, changes], ([$s, $c]) => Object.keys(pendingChanges($s.settings, $c)).length > 0);
