// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { formatBytes, formatWhole } from './format';
import type { InstallProgress, InstallStage, PlayResult, PrefetchState, PrefetchStatus } from './surface';
import { Failure, fromWire, toFailure } from './failure';
import { playerError } from './errors';
import { fromAway, reachability } from './offline';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: Failure | null;
  result: PlayResult | null;
  /** The most bytes the start has shown of each step: what it shows never goes back. */
  shown?: Partial<Record<InstallStage, number>>;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null };
export const playState = writable<PlayState>({ ...IDLE });
export const prefetch = writable<PrefetchStatus>({ state: '', percent: 0, label: '' });
/**
 * The background pass's last failure came for want of a connection that has come back
 * since: its advice (check the connection) no longer holds. Until the pass's next word.
 */
export const passMissedConnection = writable(false);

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

/**
 * Applies one "install-progress" event: the play button's own start or one from "--play".
 * The bytes of a step never go back in what the start shows: a start that takes over from
 * the background pass fetches a file anew, and its bytes show again once they are past
 * what the pass had shown.
 */
export function applyInstallProgress(state: PlayState, p: InstallProgress): PlayState {
  if (p.stage === 'error') {
    // The call that started the flow answers with the failure itself; a start from
    // the command line has only this event, which carries the same failure (the label
    // is the progress line's own "Fout: …").
    const failure = p.failure ? fromWire(p.failure, 'play') : new Failure(p.label, 'other', 'play');
    return { ...state, phase: 'error', progress: null, error: state.error ?? failure };
  }
  const before = state.phase === 'running' ? (state.shown ?? {}) : {};
  const most = before[p.stage] ?? 0;
  const bytes = p.bytesDone ?? 0;
  const progress = bytes < most ? { ...p, bytesDone: undefined, bytesTotal: undefined } : p;
  const shown = bytes > most ? { ...before, [p.stage]: bytes } : before;
  return { phase: 'running', progress, error: null, result: null, shown };
}

/**
 * Applies one "game-state" event. A running game ends a start the page follows without its own
 * call (a page loaded again during a start); the end of the game ends what the start left shown.
 */
export function applyGameState(state: PlayState, running: boolean): PlayState {
  if (running) return state.phase === 'running' ? { ...IDLE, phase: 'done' } : state;
  return state.phase === 'done' ? { ...IDLE } : state;
}

/**
 * A failure that came for want of the player's connection ends with the outage: a start's
 * is gone (Spelen is ready again, nothing tells to check a connection that is back), and
 * the background pass's is marked as such until the pass says more.
 */
export function endOutage(): void {
  playState.update((s) => (s.phase === 'error' && s.error && fromAway(s.error) ? { ...IDLE } : s));
  const p = get(prefetch);
  if (p.state === 'error' && p.failure && fromAway(fromWire(p.failure, 'prefetch_start'))) passMissedConnection.set(true);
}

let following = false;
/** Follows the launcher's progress events for as long as the page lives. */
export function followProgress(): void {
  if (following) return;
  following = true;
  listen(EVENTS.installProgress, (p) => playState.update((s) => applyInstallProgress(s, p)));
  listen(EVENTS.gameState, (p) => playState.update((s) => applyGameState(s, p.running)));
  listen(EVENTS.prefetchProgress, (p) => {
    passMissedConnection.set(false);
    prefetch.set(p);
  });
  commands.prefetchStatus().then(
    (p) => prefetch.set(p),
    () => {},
  );
  let lost = false;
  reachability.subscribe((r) => {
    if (lost && !r.connectionLost) endOutage();
    lost = r.connectionLost;
  });
}

/** What the hero's line of the background pass is given to say. */
export interface BackgroundView {
  prefetch: PrefetchStatus;
  /** A start runs, and whether it waits for the background pass meanwhile. */
  start: 'none' | 'running' | 'waiting';
  /** A failed start is shown above the line: it says what there is to say. */
  startFailed: boolean;
  /** Background updating is off in the settings. */
  backgroundOff: boolean;
  /** No pass runs before the player signs in with Microsoft. */
  waitsForSignIn: boolean;
  signedIn: boolean;
  connectionLost: boolean;
  /** The pass failed for want of a connection that is back (passMissedConnection). */
  connectionBack: boolean;
  /** The server with the game files is away (and the connection is not what is missing). */
  filesAway: boolean;
  /** The player's game server does not answer, or cannot be asked. */
  serverAway: boolean;
}

export interface BackgroundLine {
  /** The pass's bar while it runs: its figure, or null before it has one; none otherwise. */
  bar?: number | null;
  /** What the line says: never empty. */
  lines: { text: string; ok?: true; testid?: string }[];
  /** "Nu bijwerken" is offered: a pass asked for now can run and can help. */
  offer: boolean;
}

/** Said while a start runs: its own bar says how far the game is. */
export const START_UPDATES = 'De start werkt het spel nu zelf bij.';
/** The switch by its own words, where it is: the tab "Launcher" of Instellingen. */
export const BACKGROUND_OFF = 'Downloaden op de achtergrond staat uit (Instellingen › Launcher).';
const FILES_AWAY = 'De server met de spelbestanden is nu niet bereikbaar; bijwerken lukt weer zodra hij terug is.';

/**
 * The line under the hero about keeping the game up to date, in words in every state, or
 * none where a failed start above says it already. One voice: while a start runs, only
 * what the start does, and no second way to update.
 */
export function backgroundLine(v: BackgroundView): BackgroundLine | null {
  const p = v.prefetch;
  if (v.start !== 'none') return { lines: [v.start === 'waiting' ? { text: WAITING_TEXT, testid: 'play-waiting' } : { text: START_UPDATES }], offer: false };
  if (v.startFailed) return null;
  if (p.state === 'running') return { bar: p.percent > 0 ? p.percent : null, lines: [{ text: prefetchText(p) }], offer: false };
  const line = restingLine(v);
  // The server with the game files is away: said here, whatever the pass last did.
  if (!v.filesAway) return line;
  const ready = p.state === 'ready' ? ' Je speelt met de bestanden die al op deze computer staan.' : '';
  const away = { text: FILES_AWAY + ready, testid: 'update-server-offline' };
  return { ...line, lines: p.state === 'error' ? [away] : [...line.lines, away] };
}

// The line while neither a start nor a pass runs.
function restingLine(v: BackgroundView): BackgroundLine {
  const p = v.prefetch;
  const off = v.backgroundOff || p.state === 'off';
  const canOffer = !off && !v.waitsForSignIn && !v.connectionLost;
  if (p.state === 'ready') {
    // Ready to play only where the game server can be played on.
    const ready = v.serverAway || v.connectionLost ? { text: 'Het spel is bijgewerkt.' } : { text: p.label || 'Klaar om te spelen', ok: true as const };
    // A start made it ready; "Nu bijwerken" is not offered, and this says why.
    return { lines: off ? [ready, { text: BACKGROUND_OFF }] : [ready], offer: canOffer };
  }
  if (off) return { lines: [{ text: `${BACKGROUND_OFF} Spelen werkt het spel bij voordat het start.` }], offer: false };
  if (v.waitsForSignIn) return { lines: [{ text: 'Bijwerken begint zodra je met Microsoft bent ingelogd.' }], offer: false };
  if (p.state !== 'error') return { lines: [{ text: 'Nog niet bijgewerkt sinds de launcher startte.' }], offer: canOffer };
  if (v.connectionLost) return { lines: [{ text: 'Bijwerken lukt weer zodra je verbinding hebt.' }], offer: false };
  if (v.connectionBack) return { lines: [{ text: 'De verbinding is terug; bijwerken kan weer.' }], offer: true };
  if (p.failure) {
    // A refused game folder: only another folder helps, which its sentence names.
    return { lines: [{ text: prefetchText(p) }], offer: fromWire(p.failure, 'prefetch_start').reason !== 'game_folder' };
  }
  return {
    lines: [{ text: v.signedIn ? 'Bijwerken lukte niet. Spelen probeert het opnieuw.' : 'Bijwerken lukte niet. Probeer het later opnieuw met Nu bijwerken.' }],
    offer: true,
  };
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
