// Linking the launcher to a website account: ask for a code, let the player confirm it
// in the browser, and ask the launcher now and then whether the website saw it.
import { writable, type Readable } from 'svelte/store';
import type { Account, LinkCreated, LinkInfo } from './types';
import { Failure, toFailure } from './failure';

export type LinkPhase = 'idle' | 'creating' | 'waiting' | 'stalled' | 'linked' | 'expired' | 'error';

export interface LinkFlowState {
  phase: LinkPhase;
  add: boolean;
  code: string;
  url: string;
  browserOpened: boolean;
  secondsLeft: number;
  /** The launcher's text of the last failed call. */
  error: Failure | null;
  result: LinkInfo | null;
}

export interface LinkApi {
  create(add: boolean): Promise<LinkCreated>;
  poll(): Promise<LinkInfo>;
  accounts(): Promise<Account[]>;
}

export interface LinkFlowOptions {
  pollMs?: number;
  /** Every how many polls the account list is compared too (for adding an account). */
  accountsEvery?: number;
  now?: () => number;
}

export interface LinkFlow extends Readable<LinkFlowState> {
  /** Starts a new request; `before` is what was linked before, to see the change. */
  start(add: boolean, before: { link: LinkInfo; accounts: Account[] }): Promise<void>;
  /** Polls again after a failed poll, with the same code. */
  resume(): void;
  cancel(): void;
}

export const EXPIRED_TEXT = 'De code is verlopen. Vraag een nieuwe code aan.';

const idle: LinkFlowState = {
  phase: 'idle', add: false, code: '', url: '', browserOpened: false, secondsLeft: 0, error: null, result: null,
};

export function createLinkFlow(api: LinkApi, options: LinkFlowOptions = {}): LinkFlow {
  const pollMs = options.pollMs ?? 2000;
  const accountsEvery = options.accountsEvery ?? 3;
  const now = options.now ?? (() => Date.now());
  let state: LinkFlowState = idle;
  const inner = writable(state);
  const set = (next: Partial<LinkFlowState>) => {
    state = { ...state, ...next };
    inner.set(state);
  };

  // Each start gets a new generation; answers of an older one are ignored.
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let ticker: ReturnType<typeof setInterval> | undefined;
  let deadline = 0;
  let polls = 0;
  let before: { link: LinkInfo; accounts: Account[] } = { link: { uuid: null, name: null }, accounts: [] };

  const stopTimers = () => {
    if (timer !== undefined) clearTimeout(timer);
    if (ticker !== undefined) clearInterval(ticker);
    timer = undefined;
    ticker = undefined;
  };

  const secondsLeft = () => Math.max(0, Math.ceil((deadline - now()) / 1000));

  const expireIfDue = (): boolean => {
    if (secondsLeft() > 0) return false;
    stopTimers();
    set({ phase: 'expired', secondsLeft: 0, error: new Failure(EXPIRED_TEXT, 'other') });
    return true;
  };

  const changed = (info: LinkInfo) =>
    !!info.uuid && (info.uuid !== before.link.uuid || info.name !== before.link.name);

  const newAccount = (list: Account[]) => {
    const known = new Set(before.accounts.map((a) => a.uuid));
    return list.some((a) => !known.has(a.uuid));
  };

  const schedule = (gen: number) => {
    timer = setTimeout(() => void pollOnce(gen), pollMs);
  };

  const pollOnce = async (gen: number) => {
    if (gen !== generation || expireIfDue()) return;
    polls += 1;
    try {
      const info = await api.poll();
      if (gen !== generation) return;
      let done = changed(info);
      if (!done && before.link.uuid && polls % accountsEvery === 0) {
        const list = await api.accounts();
        if (gen !== generation) return;
        done = newAccount(list);
      }
      if (done) {
        stopTimers();
        set({ phase: 'linked', result: info, error: null, secondsLeft: 0 });
        return;
      }
      if (!expireIfDue()) schedule(gen);
    } catch (reason) {
      if (gen !== generation) return;
      stopTimers();
      set({ phase: 'stalled', error: toFailure(reason) });
    }
  };

  const startTicker = (gen: number) => {
    ticker = setInterval(() => {
      if (gen !== generation) return;
      if (!expireIfDue()) set({ secondsLeft: secondsLeft() });
    }, 1000);
  };

  return {
    subscribe: inner.subscribe,
    async start(add, previous) {
      stopTimers();
      const gen = ++generation;
      before = previous;
      polls = 0;
      set({ ...idle, phase: 'creating', add });
      try {
        const created = await api.create(add);
        if (gen !== generation) return;
        deadline = now() + Math.max(0, created.expiresIn) * 1000;
        set({
          phase: 'waiting',
          code: created.code,
          url: created.url,
          browserOpened: created.browserOpened,
          secondsLeft: secondsLeft(),
        });
        startTicker(gen);
        schedule(gen);
      } catch (reason) {
        if (gen !== generation) return;
        set({ phase: 'error', error: toFailure(reason) });
      }
    },
    resume() {
      if (state.phase !== 'stalled') return;
      const gen = generation;
      set({ phase: 'waiting', error: null });
      if (expireIfDue()) return;
      startTicker(gen);
      void pollOnce(gen);
    },
    cancel() {
      generation += 1;
      stopTimers();
      set(idle);
    },
  };
}
