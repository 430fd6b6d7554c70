// The player's settings as the page holds them. The launcher stores the whole record on
// every save, so each save is built from the newest known record plus the change, and
// saves run one after another so a later change never loses to an earlier one.
import { writable, type Readable } from 'svelte/store';
import type { Settings } from './types';
import { Failure, toFailure } from './failure';

export const TIERS = ['laag', 'normaal', 'hoog'] as const;
export const TIER_LABEL: Record<string, string> = { laag: 'Laag', normaal: 'Normaal', hoog: 'Hoog' };
export const RAM_MIN_MB = 1024;
export const RAM_MAX_MB = 32768;

/** The launcher's own fix-ups on save, so the page shows what was stored. */
export function normalise(s: Settings): Settings {
  const tier = (TIERS as readonly string[]).includes(s.tier) ? s.tier : 'normaal';
  const ramMb = Math.min(RAM_MAX_MB, Math.max(RAM_MIN_MB, Math.round(s.ramMb)));
  return { ...s, tier, ramMb };
}

export interface SettingsApi {
  get(): Promise<Settings>;
  save(settings: Settings): Promise<unknown>;
}

export interface SettingsState {
  settings: Settings | null;
  loading: boolean;
  loadError: Failure | null;
}

export interface SettingsStore extends Readable<SettingsState> {
  load(): Promise<Settings | null>;
  /** Saves the change; rejects with the launcher's error text and keeps the old values. */
  save(change: Partial<Settings>): Promise<Settings>;
  current(): Settings | null;
}

export function createSettingsStore(api: SettingsApi): SettingsStore {
  let state: SettingsState = { settings: null, loading: false, loadError: null };
  const inner = writable(state);
  const set = (next: Partial<SettingsState>) => {
    state = { ...state, ...next };
    inner.set(state);
  };
  let queue: Promise<unknown> = Promise.resolve();

  return {
    subscribe: inner.subscribe,
    current: () => state.settings,
    async load() {
      set({ loading: true, loadError: null });
      try {
        const settings = await api.get();
        set({ settings, loading: false });
        return settings;
      } catch (reason) {
        set({ loading: false, loadError: toFailure(reason) });
        return null;
      }
    },
    save(change) {
      const run = async () => {
        if (!state.settings) throw new Failure('De instellingen zijn nog niet geladen.', 'busy');
        const next = normalise({ ...state.settings, ...change });
        await api.save(next);
        const stored = { ...next, updatedAt: Date.now() };
        set({ settings: stored });
        return stored;
      };
      const result = queue.then(run, run);
      queue = result.catch(() => {});
      return result;
    },
  };
}
