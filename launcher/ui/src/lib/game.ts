// What the launcher says about the running game and the window it left behind.
import { writable } from 'svelte/store';
import { listen } from './bridge';
import { EVENTS } from './commands';
import type { GameState } from './types';

export const gameState = writable<GameState>({ running: false, mode: '' });

export function readGameState(payload: unknown): GameState | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as { running?: unknown; mode?: unknown };
  if (typeof p.running !== 'boolean') return null;
  return { running: p.running, mode: p.running && typeof p.mode === 'string' ? p.mode : '' };
}

/** Follows "game-state"; returns the function that stops following. */
export function watchGameState(): () => void {
  return listen(EVENTS.gameState, (payload) => {
    const state = readGameState(payload);
    if (state) gameState.set(state);
  });
}
