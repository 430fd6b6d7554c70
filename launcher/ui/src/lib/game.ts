// What the launcher says about the running game and the window it left behind.
import { writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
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

/** How many game processes run from the game folder; counted once when a page asks. */
export const gamesRunning = writable<number>(0);
export async function countGames(): Promise<void> {
  try {
    const n = await commands.gamesRunning();
    gamesRunning.set(typeof n === 'number' && n > 0 ? n : 0);
  } catch {
    // Not knowing is the same as no game: the start page then shows nothing extra.
  }
}
