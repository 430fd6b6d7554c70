// What the launcher says about the running game and the window it left behind.
import { writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import type { GameMode, GameState } from './surface';

export const gameState = writable<GameState>({ running: false, mode: '' });

/** How the page shows itself while the game runs, by where the launcher's window went. */
export const GAME_VIEW: Record<GameMode, 'full' | 'compact'> = { '': 'full', tray: 'full', compact: 'compact', close: 'full' };

/** A game that has ended leaves no window behind, whatever mode it started in. */
export function readGameState(p: GameState): GameState {
  return { running: p.running, mode: p.running ? p.mode : '' };
}

/** Follows "game-state"; returns the function that stops following. */
export function watchGameState(): () => void {
  return listen(EVENTS.gameState, (p) => gameState.set(readGameState(p)));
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
