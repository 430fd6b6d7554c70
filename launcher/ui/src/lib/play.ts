// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { formatBytes, formatWhole } from './format';
import type { InstallProgress, InstallStage, PlayResult, PrefetchState, PrefetchStatus } from './surface';
import { Failure, fromWire, toFailure } from './failure';
import { playerError } from './errors';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: Failure | null;
  result: PlayResult | null;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null };
export const playState = writable<PlayState>({ ...IDLE });
export const prefetch = writable<PrefetchStatus>({ state: '', percent: 0, label: '' });

// The steps of a start as a player names them, by the launcher's stages, in the order
// they come. How far the whole start is comes from the launcher itself (weighed by the
// bytes it downloads), so a page loaded again in the middle shows the same figure as one
// that saw it begin. `ownLabel`: the launcher's label says more (the Java version it
// downloads, which launcher it opens); the name stands where there is none.
interface Step {
  step: number;
  name: string;
  ownLabel?: true;
}
const STEPS = 9;
const STEP_OF: Record<InstallStage, Step | null> = {
  auth: { step: 1, name: 'Inloggen controleren' },
  manifest: { step: 2, name: 'Updates zoeken' },
  meta: { step: 3, name: 'Spel bijwerken' },
  libraries: { step: 4, name: 'Minecraft en Fabric' },
  assets: { step: 5, name: 'Geluiden en textures' },
  mods: { step: 6, name: 'ZELK-mods en pack' },
  vehicles: { step: 7, name: 'Voertuigen' },
  java: { step: 8, name: 'Java', ownLabel: true },
  profile: { step: 9, name: 'Starten', ownLabel: true },
  launch: { step: 9, name: 'Starten', ownLabel: true },
  // A failed start says so in its own words, not in the bar.
  error: null,
};

export interface OverallProgress {
  step: number;
  steps: number;
  name: string;
  /** 0..100 over the whole start, as the launcher weighs it; null before it says. */
  percent: number | null;
  /** "Stap 5 van 9 · Geluiden en textures · 93,0 MB van 124,0 MB · 55 %" */
  text: string;
  /** The start waits for the background pass, whose work the bar shows meanwhile. */
  waiting: boolean;
}

/** What the start says while it waits for the background pass. */
export const WAITING_TEXT = 'Spelen wacht tot het bijwerken op de achtergrond klaar is; daarna start het spel.';

// What has come of a step: its bytes where it downloads (without a total until the
// launcher knows one), else its count of files.
function amount(p: { bytesDone?: number; bytesTotal?: number; done?: number; total?: number }): string | null {
  if (p.bytesTotal) return `${formatBytes(p.bytesDone ?? 0)} van ${formatBytes(p.bytesTotal)}`;
  if (p.bytesDone) return `${formatBytes(p.bytesDone)} gedownload`;
  if (p.total !== undefined && p.total > 1) return `${formatWhole(p.done ?? 0)} van ${formatWhole(p.total)}`;
  return null;
}

const figure = (percent: number | undefined): number | null =>
  typeof percent === 'number' ? Math.max(0, Math.min(100, percent)) : null;

/** One bar over the whole start: which step, what has come of it and the launcher's figure. */
export function overallProgress(p: InstallProgress | null): OverallProgress | null {
  if (!p) return null;
  const at = STEP_OF[p.stage];
  if (!at) return null;
  const name = at.ownLabel ? p.label || at.name : at.name;
  const percent = figure(p.percent);
  const parts = [`Stap ${at.step} van ${STEPS}`, name];
  const came = amount(p);
  if (came) parts.push(came);
  if (percent !== null) parts.push(`${percent} %`);
  return { step: at.step, steps: STEPS, name, percent, text: parts.join(' · '), waiting: p.waiting === true };
}

// The background pass's line in each of its states; a failure's own sentence where the
// launcher told why.
const PREFETCH_LINE: Record<PrefetchState, (p: PrefetchStatus) => string> = {
  '': () => '',
  running: (p) => {
    const parts = ['Spel bijwerken'];
    const at = p.stage ? STEP_OF[p.stage] : null;
    if (at && p.percent > 0) parts.push(at.name);
    const came = amount(p);
    if (came) parts.push(came);
    if (p.percent > 0) parts.push(`${p.percent} %`);
    return parts.join(' · ');
  },
  ready: (p) => p.label || 'Klaar om te spelen',
  error: (p) => (p.failure ? playerError(fromWire(p.failure, 'prefetch_start')).sentence : p.label),
  off: () => '',
};

/** The background pass in the start's words: the part it updates, its bytes and its figure. */
export function prefetchText(p: PrefetchStatus): string {
  return PREFETCH_LINE[p.state](p);
}

/** Applies one "install-progress" event: the play button's own start or one from "--play". */
export function applyInstallProgress(state: PlayState, p: InstallProgress): PlayState {
  if (p.stage === 'error') {
    // The call that started the flow answers with the failure itself; a start from
    // the command line has only this event, which carries the same failure (the label
    // is the progress line's own "Fout: …").
    const failure = p.failure ? fromWire(p.failure, 'play') : new Failure(p.label, 'other', 'play');
    return { ...state, phase: 'error', progress: null, error: state.error ?? failure };
  }
  return { phase: 'running', progress: p, error: null, result: null };
}

/**
 * Applies one "game-state" event. A running game ends a start the page follows without its own
 * call (a page loaded again during a start); the end of the game ends what the start left shown.
 */
export function applyGameState(state: PlayState, running: boolean): PlayState {
  if (running) return state.phase === 'running' ? { ...IDLE, phase: 'done' } : state;
  return state.phase === 'done' ? { ...IDLE } : state;
}

let following = false;
/** Follows the launcher's progress events for as long as the page lives. */
export function followProgress(): void {
  if (following) return;
  following = true;
  listen(EVENTS.installProgress, (p) => playState.update((s) => applyInstallProgress(s, p)));
  listen(EVENTS.gameState, (p) => playState.update((s) => applyGameState(s, p.running)));
  listen(EVENTS.prefetchProgress, (p) => prefetch.set(p));
  commands.prefetchStatus().then(
    (p) => prefetch.set(p),
    () => {},
  );
}

export async function play(): Promise<void> {
  if (get(playState).phase === 'running') return;
  playState.set({ ...IDLE, phase: 'running' });
  try {
    const result = await commands.play();
    playState.set({ phase: 'done', progress: null, error: null, result });
  } catch (reason) {
    playState.set({ phase: 'error', progress: null, error: toFailure(reason, 'play'), result: null });
  }
}
