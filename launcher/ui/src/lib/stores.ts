// Shared page state: settings, the account change counter and passing notices.
import { writable } from 'svelte/store';
import { commands } from './commands';
import { createSettingsStore } from './settings';
import type { Failure } from './failure';

export const settings = createSettingsStore({
  get: commands.getSettings,
  save: commands.saveSettings,
});

/** Counts account changes; pages that show the account reload when it moves. */
export const accountEpoch = writable(0);
export function accountChanged(): void {
  accountEpoch.update((n) => n + 1);
}

export interface Toast {
  id: number;
  text: string | Failure;
  kind: 'error' | 'info';
}
export const toasts = writable<Toast[]>([]);
let toastId = 0;
/** Shows a notice. Errors stay until the player closes them; other notices pass after `ms`. */
export function showToast(text: string | Failure, kind: Toast['kind'] = 'error', ms = 6000): void {
  const id = ++toastId;
  toasts.update((list) => [...list, { id, text, kind }]);
  if (kind !== 'error') setTimeout(() => dismissToast(id), ms);
}
export function dismissToast(id: number): void {
  toasts.update((list) => list.filter((t) => t.id !== id));
}
/** Closes the newest notice; false when there was none. */
export function dismissNewestToast(): boolean {
  let closed = false;
  toasts.update((list) => {
    closed = list.length > 0;
    return list.slice(0, -1);
  });
  return closed;
}
