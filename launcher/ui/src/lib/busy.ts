// Runs page actions so that the page shows which one is busy and what went wrong,
// without ever waiting on the launcher in a way that blocks the page.
import { toFailure, type Failure } from './failure';

export interface ActionState {
  busy: Record<string, boolean>;
  errors: Record<string, Failure | null>;
}

export type Outcome<T> = { ok: true; value: T } | { ok: false };

export function createActions(onChange: (s: ActionState) => void) {
  const state: ActionState = { busy: {}, errors: {} };
  const emit = () => onChange({ busy: { ...state.busy }, errors: { ...state.errors } });
  return {
    /** Runs `work` under `key`; a second call while it runs is ignored. */
    async run<T>(key: string, work: () => Promise<T>, errorKey: string = key): Promise<Outcome<T>> {
      if (state.busy[key]) return { ok: false };
      state.busy[key] = true;
      state.errors[errorKey] = null;
      emit();
      try {
        return { ok: true, value: await work() };
      } catch (reason) {
        state.errors[errorKey] = toFailure(reason);
        return { ok: false };
      } finally {
        state.busy[key] = false;
        emit();
      }
    },
    clear(errorKey: string) {
      state.errors[errorKey] = null;
      emit();
    },
  };
}

/**
 * For loads that may be asked again while one runs (an account change during the first
 * load): every call runs, and only the newest call's outcome is handed on.
 */
export function newestOnly() {
  let generation = 0;
  return async <T>(work: () => Promise<T>): Promise<Outcome<T> & { error?: Failure; stale?: boolean }> => {
    const gen = ++generation;
    try {
      const value = await work();
      return gen === generation ? { ok: true, value } : { ok: false, stale: true };
    } catch (reason) {
      return gen === generation ? { ok: false, error: toFailure(reason) } : { ok: false, stale: true };
    }
  };
}
