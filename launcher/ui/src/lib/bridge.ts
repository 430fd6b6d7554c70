// The one place that knows how the page reaches the launcher. The launcher injects a
// small object into every page of its own before any page script runs; everything else
// in the page talks to it only through `invoke` and `listen` below.

import { callStarted, noteOutcome } from './offline';

export type Unsubscribe = () => void;
export type EventHandler = (payload: unknown) => void;

interface InjectedBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): unknown;
}

declare global {
  interface Window {
    __TM__?: InjectedBridge;
  }
}

export const NO_BRIDGE_TEXT = 'Geen verbinding met de launcher.';

function injected(): InjectedBridge | undefined {
  const candidate = (globalThis as { __TM__?: InjectedBridge }).__TM__;
  if (candidate && typeof candidate.invoke === 'function' && typeof candidate.listen === 'function') {
    return candidate;
  }
  return undefined;
}

/** Turns whatever a rejected call carries into the text we show the player. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    const r = reason as { message?: unknown; error?: unknown };
    if (typeof r.message === 'string') return r.message;
    if (typeof r.error === 'string') return r.error;
  }
  if (reason === undefined || reason === null) return 'Onbekende fout.';
  return String(reason);
}

/**
 * Calls a launcher command. Resolves with its JSON result; rejects with the error text
 * (a plain string, as the launcher wrote it); the error notice turns it into the
 * player's sentence and keeps it for "Details".
 */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = injected();
  if (!bridge) throw NO_BRIDGE_TEXT;
  const started = callStarted();
  let value: T;
  try {
    value = (await bridge.invoke(command, args ?? {})) as T;
  } catch (reason) {
    const error = errorText(reason);
    noteOutcome(command, started, { error });
    throw error;
  }
  noteOutcome(command, started, { value });
  return value;
}

/**
 * Subscribes to a launcher event. Returns a function that ends the subscription; it is
 * safe to call more than once and before the launcher has confirmed the subscription.
 */
export function listen(event: string, handler: EventHandler): Unsubscribe {
  const bridge = injected();
  if (!bridge) return () => {};
  let active = true;
  let undo: Unsubscribe | undefined;
  const guarded: EventHandler = (payload) => {
    if (active) handler(payload);
  };
  const adopt = (value: unknown) => {
    if (typeof value === 'function') {
      if (active) undo = value as Unsubscribe;
      else (value as Unsubscribe)();
    }
  };
  const result = bridge.listen(event, guarded);
  if (result && typeof (result as Promise<unknown>).then === 'function') {
    (result as Promise<unknown>).then(adopt, () => {});
  } else {
    adopt(result);
  }
  return () => {
    if (!active) return;
    active = false;
    undo?.();
  };
}

export type WindowAction = 'close' | 'minimize' | 'toggle_maximize' | 'start_dragging';

/** The frameless window's title-bar functions. */
export function windowAction(action: WindowAction): Promise<void> {
  return invoke<void>(`plugin:window|${action}`);
}
