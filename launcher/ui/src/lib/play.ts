// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { formatBytes, formatWhole, percentOf } from './format';
import type { InstallProgress, PlayResult, PrefetchStatus } from './surface';
import { Failure, toFailure } from './failure';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: Failure | null;
  result: PlayResult | null;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null };
export const playState = writable<PlayState>({ ...IDLE });
export const prefetch = writable<PrefetchStatus>({ state: '', percent: 0, label: '' });

// The steps of a start as a player names them, in the order they come, each with its
// share of the whole bar (from, to in percent). The downloads take the most time.
const STEPS: { stages: string[]; name: string | null; from: number; to: number }[] = [
  { stages: ['auth'], name: 'Inloggen controleren', from: 0, to: 2 },
  { stages: ['manifest'], name: 'Updates zoeken', from: 2, to: 5 },
  { stages: ['meta'], name: 'Spel bijwerken', from: 5, to: 8 },
  { stages: ['libraries'], name: 'Minecraft en Fabric', from: 8, to: 30 },
  { stages: ['assets'], name: 'Geluiden en textures', from: 30, to: 70 },
  { stages: ['mods'], name: 'ZELK-mods en pack', from: 70, to: 88 },
  { stages: ['vehicles'], name: 'Voertuigen', from: 88, to: 94 },
  // The launcher's own label names the Java version it downloads.
  { stages: ['java'], name: null, from: 94, to: 98 },
  { stages: ['profile', 'launch'], name: null, from: 98, to: 100 },
];

export interface OverallProgress {
  step: number;
  steps: number;
  name: string;
  /** 0..100 over all steps. */
  percent: number;
  /** "Stap 5 van 9 · Geluiden en textures · 1.830 van 3.712 · 49 %", "… · 50,0 MB van 100,0 MB · …" */
  text: string;
}

/** One bar over the whole start: which step, its count and the share done of everything. */
export function overallProgress(p: InstallProgress | null): OverallProgress | null {
  if (!p) return null;
  const index = STEPS.findIndex((s) => s.stages.includes(p.stage));
  if (index < 0) return null;
  const step = STEPS[index];
  // A stage with nothing to do (total 0) is done.
  const fraction = p.stage === 'launch' || p.total === 0 ? 1 : (percentOf(p.done, p.total) ?? 0) / 100;
  const percent = Math.round(step.from + (step.to - step.from) * fraction);
  const name = step.name ?? (p.label || 'Starten');
  const parts = [`Stap ${index + 1} van ${STEPS.length}`, name];
  // The Java download counts bytes; every other step counts files.
  if (p.total > 1) parts.push(p.stage === 'java' ? `${formatBytes(p.done)} van ${formatBytes(p.total)}` : `${formatWhole(p.done)} van ${formatWhole(p.total)}`);
  parts.push(`${percent} %`);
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
    // the command line has only this event, which names its kind and service too.
    const failure = toFailure({ message: p.label, kind: p.kind, service: p.service, reason: p.reason }, 'play');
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
