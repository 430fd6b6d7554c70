// The one place that knows how the page reaches the launcher. The launcher injects a
// small object into every page of its own before any page script runs; everything else
// in the page talks to it only through `invoke` and `listen` below.

import { Failure, toFailure, type CallName } from './failure';
import { askOnce } from './askagain';
import { noteNetwork, noteOutcome, noteState } from './offline';
import type { EventPayloads } from './surface';

export { errorText } from './failure';

export type Unsubscribe = () => void;
export type EventName = keyof EventPayloads;
export type EventHandler<E extends EventName> = (payload: EventPayloads[E]) => void;

interface InjectedBridge {
  invoke(command: CallName, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): unknown;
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

/**
 * Calls a launcher command. Resolves with its JSON result; rejects with a `Failure`: the
 * command's own text, its kind, service, area and reason, and the command's name. The
 * error notice turns it into the player's sentence and keeps the text for "Details".
 */
export function invoke<T = unknown>(command: CallName, args?: Record<string, unknown>): Promise<T> {
  return askOnce(command, args, () => call<T>(command, args));
}

async function call<T>(command: CallName, args?: Record<string, unknown>): Promise<T> {
  const bridge = injected();
  if (!bridge) throw new Failure(NO_BRIDGE_TEXT, 'other', command);
  let value: T;
  try {
    value = (await bridge.invoke(command, args ?? {})) as T;
  } catch (reason) {
    const failure = toFailure(reason, command);
    noteOutcome(command, { failure });
    throw failure;
  }
  noteOutcome(command, { value });
  return value;
}

/**
 * Subscribes to a launcher event. Returns a function that ends the subscription; it is
 * safe to call more than once and before the launcher has confirmed the subscription.
 */
export function listen<E extends EventName>(event: E, handler: EventHandler<E>): Unsubscribe {
  const bridge = injected();
  if (!bridge) return () => {};
  let active = true;
  let undo: Unsubscribe | undefined;
  // The launcher sends each event only with its declared payload.
  const guarded = (payload: unknown) => {
    if (active) handler(payload as EventPayloads[E]);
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

/** Follows the launcher's word on its outside services and the network, for the banner and the cards. */
export function followServices(): Unsubscribe {
  const services = listen('service-state', (s) => noteState(s.service, s.area ?? null, s.reachable, s.kind));
  const network = listen('network-state', (available) => noteNetwork(available));
  return () => {
    services();
    network();
  };
}
