// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { formatBytes, formatWhole, percentOf } from './format';
import type { InstallProgress, PlayResult, PrefetchStatus } from './surface';
import { Failure, fromWire, toFailure } from './failure';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: Failure | null;
  result: PlayResult | null;
  /** Where the bar stands for `progress`. */
  place?: BarPlace | null;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null, place: null };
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
// The download steps share 8..98 % of the bar. A download step starts where the bar
// stands, so what steps with nothing to fetch left lies before the first step that
// has work, and it ends where its row says, leaving the later download steps their
// share: a Java download after game files that were all in place runs over 8..98 %.
const DOWNLOADS = new Set(['libraries', 'assets', 'mods', 'vehicles', 'java']);
const DOWNLOADS_FROM = 8;

/** The bar for one step: its span of the whole bar and where it stands, in percent. */
export interface BarPlace {
  step: number;
  from: number;
  to: number;
  percent: number;
}

// The share of a step that is done: by bytes where the step gives them (the Java
// download counts bytes in done/total), by files otherwise. A download step with
// nothing to fetch has done nothing; any other step with total 0 is done.
function stepFraction(p: InstallProgress): number {
  if (p.stage === 'launch') return 1;
  const [done, total] = p.bytesTotal ? [p.bytesDone ?? 0, p.bytesTotal] : [p.done, p.total];
  if (total === 0) return DOWNLOADS.has(p.stage) ? 0 : 1;
  return (percentOf(done, total) ?? 0) / 100;
}

/** Where the bar stands after `p`, given where it stood before (null: the first report seen). */
export function placeOnBar(before: BarPlace | null | undefined, p: InstallProgress): BarPlace | null {
  const index = STEPS.findIndex((s) => s.stages.includes(p.stage));
  if (index < 0) return null;
  const row = STEPS[index];
  let { from, to } = row;
  if (before && before.step === index) ({ from, to } = before);
  else if (before && DOWNLOADS.has(p.stage)) {
    from = Math.max(DOWNLOADS_FROM, before.percent);
    to = Math.max(from, row.to);
  }
  let percent = from + (to - from) * stepFraction(p);
  // Never back within a start.
  if (before && index >= before.step) percent = Math.max(percent, before.percent);
  return { step: index, from, to, percent };
}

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
export function overallProgress(p: InstallProgress | null, place: BarPlace | null = p && placeOnBar(null, p)): OverallProgress | null {
  if (!p || !place) return null;
  const index = place.step;
  const name = STEPS[index].name ?? (p.label || 'Starten');
  const percent = Math.round(place.percent);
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
    // the command line has only this event, which carries the same failure (the label
    // is the progress line's own "Fout: …").
    const failure = p.failure ? fromWire(p.failure, 'play') : new Failure(p.label, 'other', 'play');
    return { ...state, phase: 'error', progress: null, place: null, error: state.error ?? failure };
  }
  // A report after the end of a start begins the next one's bar afresh.
  const before = state.phase === 'running' ? state.place : null;
  return { phase: 'running', progress: p, error: null, result: null, place: placeOnBar(before, p) };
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
    playState.set({ phase: 'done', progress: null, error: null, result, place: null });
  } catch (reason) {
    playState.set({ phase: 'error', progress: null, error: toFailure(reason, 'play'), result: null, place: null });
  }
}
