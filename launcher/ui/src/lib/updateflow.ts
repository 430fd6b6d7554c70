// Looking for a newer launcher and installing it, with the download's progress.
import { writable, type Readable } from 'svelte/store';
import type { UpdateProgress } from './surface';
import type { UpdateOffer } from './types';
import { toFailure, type Failure } from './failure';

export type UpdatePhase = 'idle' | 'checking' | 'current' | 'offer' | 'downloading' | 'installing' | 'error' | 'off';

// The launcher's refusal when it was built without the key that checks updates: this
// version never updates itself, and asking again cannot change that.
function updatesOff(error: Failure): boolean {
  return error.reason === 'updates_off';
}

export interface UpdateState {
  phase: UpdatePhase;
  offer: UpdateOffer | null;
  downloaded: number;
  total: number | null;
  error: Failure | null;
}

export interface UpdateApi {
  check(): Promise<UpdateOffer | null>;
  install(): Promise<unknown>;
  onProgress(handler: (p: UpdateProgress) => void): () => void;
}

export interface UpdateFlow extends Readable<UpdateState> {
  check(): Promise<void>;
  install(): Promise<void>;
}

export function createUpdateFlow(api: UpdateApi): UpdateFlow {
  let state: UpdateState = { phase: 'idle', offer: null, downloaded: 0, total: null, error: null };
  const inner = writable(state);
  const set = (next: Partial<UpdateState>) => {
    state = { ...state, ...next };
    inner.set(state);
  };

  return {
    subscribe: inner.subscribe,
    async check() {
      if (state.phase === 'checking' || state.phase === 'downloading' || state.phase === 'installing' || state.phase === 'off') return;
      set({ phase: 'checking', error: null });
      try {
        const offer = await api.check();
        set(offer ? { phase: 'offer', offer } : { phase: 'current', offer: null });
      } catch (reason) {
        const error = toFailure(reason);
        set(updatesOff(error) ? { phase: 'off', error: null } : { phase: 'error', error });
      }
    },
    async install() {
      if (state.phase !== 'offer') return;
      set({ phase: 'downloading', downloaded: 0, total: null, error: null });
      const stop = api.onProgress((p) => {
        if (state.phase !== 'downloading' && state.phase !== 'installing') return;
        // The closing event carries no byte count: the download is complete, the
        // installer starts and the launcher closes itself.
        if (p.done) set({ phase: 'installing' });
        else set({ downloaded: p.downloaded, total: p.total });
      });
      try {
        await api.install();
        // A successful install ends the launcher before it answers; reaching this point
        // means the installer was started but the launcher is still here.
        set({ phase: 'installing' });
      } catch (reason) {
        // The offer is used up by a failed attempt: a new check must come first.
        set({ phase: 'error', offer: null, error: toFailure(reason) });
      } finally {
        stop();
      }
    },
  };
}
