// The account page asks before it unlinks or removes an account, one question at a
// time: asking one closes any other. The keyboard focus goes to the question's safe
// answer; closing it without an answer gives the focus back to the button that asked.
import { get, writable, type Readable } from 'svelte/store';
import { focusAfterUpdate } from '../../lib/focus';

export interface Confirmation extends Readable<string | null> {
  /** Opens the question of the button marked `data-asks={key}`. */
  ask(key: string): Promise<void>;
  /** Closes the question without an answer. */
  close(): Promise<void>;
  /** Closes the question once it has been answered. */
  answered(): void;
  onkeydown(e: KeyboardEvent): void;
}

export function createConfirmation(): Confirmation {
  const open = writable<string | null>(null);
  const close = async () => {
    const asked = get(open);
    open.set(null);
    if (asked) await focusAfterUpdate(`[data-asks="${asked}"]`);
  };
  return {
    subscribe: open.subscribe,
    async ask(key) {
      open.set(key);
      await focusAfterUpdate('[data-confirm-no]');
    },
    close,
    answered: () => open.set(null),
    onkeydown(e) {
      if (e.key === 'Escape' && get(open)) {
        e.preventDefault();
        void close();
      }
    },
  };
}
