// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { formatBytes, formatWhole } from './format';
import type { InstallProgress, PlayResult, PrefetchStatus } from './surface';
import { Failure, fromWire, toFailure } from './failure';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: Failure | null;
  result: PlayResult | null;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null };
export const playState = writable<PlayState>({ ...IDLE });
export const prefetch = writable<PrefetchStatus>({ state: '', percent: 0, label: '' });

// The steps of a start as a player names them, in the order they come. How far the
// whole start is comes from the launcher itself (weighed by the bytes it downloads), so
// a page loaded again in the middle shows the same figure as one that saw it begin.
const STEPS: { stages: string[]; name: string | null }[] = [
  { stages: ['auth'], name: 'Inloggen controleren' },
  { stages: ['manifest'], name: 'Updates zoeken' },
  { stages: ['meta'], name: 'Spel bijwerken' },
  { stages: ['libraries'], name: 'Minecraft en Fabric' },
  { stages: ['assets'], name: 'Geluiden en textures' },
  { stages: ['mods'], name: 'ZELK-mods en pack' },
  { stages: ['vehicles'], name: 'Voertuigen' },
  // The launcher's own label names the Java version it downloads.
  { stages: ['java'], name: null },
  { stages: ['profile', 'launch'], name: null },
];

export interface OverallProgress {
  step: number;
  steps: number;
  name: string;
  /** 0..100 over the whole start, as the launcher weighs it; null before it says. */
  percent: number | null;
  /** "Stap 5 van 9 · Geluiden en textures · 93,0 MB van 124,0 MB · 55 %" */
  text: string;
}

// What has come of a step: its bytes where it downloads, else its count of files.
function amount(p: InstallProgress): string | null {
  if (p.bytesTotal) return `${formatBytes(p.bytesDone ?? 0)} van ${formatBytes(p.bytesTotal)}`;
  if (p.bytesDone) return `${formatBytes(p.bytesDone)} gedownload`;
  if (p.total > 1) return `${formatWhole(p.done)} van ${formatWhole(p.total)}`;
  return null;
}

/** One bar over the whole start: which step, what has come of it and the launcher's figure. */
export function overallProgress(p: InstallProgress | null): OverallProgress | null {
  if (!p) return null;
  const index = STEPS.findIndex((s) => s.stages.includes(p.stage));
  if (index < 0) return null;
  const name = STEPS[index].name ?? (p.label || 'Starten');
  const percent = typeof p.percent === 'number' ? Math.max(0, Math.min(100, p.percent)) : null;
  const parts = [`Stap ${index + 1} van ${STEPS.length}`, name];
  const came = amount(p);
  if (came) parts.push(came);
  if (percent !== null) parts.push(`${percent} %`);
  return { step: index + 1, steps: STEPS.length, name, percent, text: parts.join(' · ') };
}

/** The background pass in the same words: its percentage without the launcher's label. */
export function prefetchText(p: PrefetchStatus): string {
  if (p.state !== 'running') return p.label;
  return p.percent > 0 ? `Spel bijwerken · ${p.percent} %` : 'Spel bijwerken';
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
