// Shared page state: settings, the account change counter and passing notices.
import { writable } from 'svelte/store';
import { commands } from './commands';
import { createSettingsStore } from './settings';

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
  text: string;
  kind: 'error' | 'info';
}
export const toasts = writable<Toast[]>([]);
let toastId = 0;
export function showToast(text: string, kind: Toast['kind'] = 'error', ms = 6000): void {
  const id = ++toastId;
  toasts.update((list) => [...list, { id, text, kind }]);
  setTimeout(() => dismissToast(id), ms);
}
export function dismissToast(id: number): void {
  toasts.update((list) => list.filter((t) => t.id !== id));
}
