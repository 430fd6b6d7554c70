import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { Failure } from '../../src/lib/failure';
import {
  applyGameState, applyInstallProgress, backgroundLine, endOutage, overallProgress, passMissedConnection, playState, prefetch, prefetchText,
  START_UPDATES, WAITING_TEXT, type BackgroundView, type PlayState,
} from '../../src/lib/play';
import type { InstallProgress, PrefetchState, PrefetchStatus } from '../../src/lib/surface';
import { readNews, readUpdatePosts } from '../../src/lib/news';

const running: PlayState = { phase: 'running', progress: null, error: null, result: null };

describe('install progress', () => {
  const MB = 1048576;
  it.each<[InstallProgress, string]>([
    [{ stage: 'libraries', done: 3, total: 12, label: 'Minecraft en Fabric', percent: 14 }, 'Stap 4 van 9 · Minecraft en Fabric · 3 van 12 · 14 %'],
    [{ stage: 'manifest', done: 0, total: 1, label: 'Manifest ophalen', percent: 2 }, 'Stap 2 van 9 · Updates zoeken · 2 %'],
    [{ stage: 'meta', done: 0, total: 1, label: 'Fabric-profiel ophalen', percent: 4 }, 'Stap 3 van 9 · Spel bijwerken · 4 %'],
    // Bytes say more than a count of files, once they come.
    [{ stage: 'assets', done: 1830, total: 3712, label: 'Geluiden en textures', bytesDone: 93 * MB, bytesTotal: 124 * MB, percent: 55 }, 'Stap 5 van 9 · Geluiden en textures · 93,0 MB van 124,0 MB · 55 %'],
    [{ stage: 'mods', done: 0, total: 2, label: 'ZELK-mods en pack', bytesDone: 2.6 * MB, bytesTotal: 50 * MB, percent: 9 }, 'Stap 6 van 9 · ZELK-mods en pack · 2,6 MB van 50,0 MB · 9 %'],
    // A file that states no size: what has come, without a total.
    [{ stage: 'mods', done: 0, total: 1, label: 'ZELK-mods en pack', bytesDone: 2.6 * MB, percent: 30 }, 'Stap 6 van 9 · ZELK-mods en pack · 2,6 MB gedownload · 30 %'],
    [{ stage: 'vehicles', done: 0, total: 0, label: 'Voertuigen', bytesDone: 0, bytesTotal: 0, percent: 40 }, 'Stap 7 van 9 · Voertuigen · 40 %'],
    [{ stage: 'java', done: 0, total: 1, label: 'Java 21 downloaden', bytesDone: 30 * MB, bytesTotal: 60 * MB, percent: 51 }, 'Stap 8 van 9 · Java 21 downloaden · 30,0 MB van 60,0 MB · 51 %'],
    [{ stage: 'profile', done: 0, total: 1, label: 'Profiel in de Minecraft Launcher zetten', percent: 98 }, 'Stap 9 van 9 · Profiel in de Minecraft Launcher zetten · 98 %'],
    [{ stage: 'launch', done: 1, total: 1, label: 'Minecraft starten', percent: 100 }, 'Stap 9 van 9 · Minecraft starten · 100 %'],
    // Without the launcher's figure the bar does not guess one.
    [{ stage: 'assets', done: 10, total: 20, label: 'Geluiden en textures' }, 'Stap 5 van 9 · Geluiden en textures · 10 van 20'],
  ])('%o reads "%s"', (payload, text) => {
    expect(overallProgress(payload)?.text).toBe(text);
  });

  it('the bar stands where the launcher says, also for a page that joins in the middle', () => {
    const p: InstallProgress = { stage: 'java', done: 0, total: 1, label: 'Java 21 downloaden', bytesDone: 15 * MB, bytesTotal: 60 * MB, percent: 28 };
    // One page saw the start from the beginning, the other only this report.
    const seen = [{ stage: 'mods', done: 0, total: 0, label: '', percent: 4 } as InstallProgress, p].reduce((state, q) => applyInstallProgress(state, q), running);
    const joined = applyInstallProgress(running, p);
    expect(overallProgress(seen.progress)?.percent).toBe(28);
    expect(overallProgress(joined.progress)).toEqual(overallProgress(seen.progress));
    expect(overallProgress({ stage: 'error', done: 0, total: 0, label: 'Fout: x', percent: 5 })).toBeNull();
    expect(overallProgress({ ...p, percent: undefined })?.percent).toBeNull();
  });

  it('a start that waits for the background pass shows that work and says what it waits for', () => {
    const p: InstallProgress = { stage: 'mods', done: 0, total: 1, label: 'ZELK-mods en pack', bytesDone: 3.4 * MB, bytesTotal: 50 * MB, percent: 12, waiting: true };
    expect(overallProgress(p)).toMatchObject({ text: 'Stap 6 van 9 · ZELK-mods en pack · 3,4 MB van 50,0 MB · 12 %', waiting: true });
    expect(overallProgress({ ...p, waiting: undefined })?.waiting).toBe(false);
  });

  it('the error stage ends the start with the failure it carries, unless the call already answered', () => {
    const err = { stage: 'error', done: 0, total: 0, label: 'Fout: HTTP 503', failure: { message: 'HTTP 503', kind: 'server', service: 'java' } } as const;
    expect(applyInstallProgress(running, err)).toMatchObject({
      phase: 'error',
      error: { text: 'HTTP 503', kind: 'server', service: 'java', reason: null, command: 'play' },
      progress: null,
    });
    const answered: PlayState = { ...running, phase: 'error', error: new Failure('kapot', 'other', 'play') };
    expect(applyInstallProgress(answered, err).error?.text).toBe('kapot');
    const next = applyInstallProgress(answered, { stage: 'auth', done: 0, total: 1, label: 'Sessie controleren' });
    expect(next).toMatchObject({ phase: 'running', error: null });
    // an event without the failure keeps its label as the text
    expect(applyInstallProgress(running, { stage: 'error', done: 0, total: 0, label: 'Fout: x' }).error).toMatchObject({ text: 'Fout: x', kind: 'other', service: null });
  });
});

describe('what a start shows of its bytes', () => {
  const MB = 1048576;
  const mods = (bytesDone: number, percent: number, waiting?: true): InstallProgress => ({ stage: 'mods', done: 0, total: 1, label: 'ZELK-mods en pack', bytesDone, bytesTotal: 50 * MB, percent, waiting });
  const shown = (reports: InstallProgress[], from: PlayState = running) => reports.reduce(applyInstallProgress, from);

  it('never goes back: the start that takes over from the pass shows its bytes once they pass what the pass showed', () => {
    // The pass had 11,5 MB when it stalled; the start fetches the file anew.
    const texts = [mods(11.5 * MB, 30, true), mods(0, 31), mods(8.1 * MB, 40), mods(11.6 * MB, 44)].map(
      (_, i, all) => overallProgress(shown(all.slice(0, i + 1)).progress)?.text,
    );
    expect(texts).toEqual([
      'Stap 6 van 9 · ZELK-mods en pack · 11,5 MB van 50,0 MB · 30 %',
      'Stap 6 van 9 · ZELK-mods en pack · 31 %',
      'Stap 6 van 9 · ZELK-mods en pack · 40 %',
      'Stap 6 van 9 · ZELK-mods en pack · 11,6 MB van 50,0 MB · 44 %',
    ]);
  });

  it('each step and each start counts on its own', () => {
    const java: InstallProgress = { stage: 'java', done: 0, total: 1, label: 'Java 21 downloaden', bytesDone: 2 * MB, bytesTotal: 40 * MB, percent: 60 };
    expect(overallProgress(shown([mods(30 * MB, 50), java]).progress)?.text).toContain('2,0 MB van 40,0 MB');
    // a new start after a failed one begins afresh
    const failed = shown([mods(30 * MB, 50), { stage: 'error', done: 0, total: 0, label: 'Fout: x' }]);
    expect(overallProgress(shown([mods(1 * MB, 6)], failed).progress)?.text).toContain('1,0 MB van 50,0 MB');
  });
});

describe("the hero's line of the background pass", () => {
  const quiet: BackgroundView = {
    prefetch: { state: '', percent: 0, label: '' },
    start: 'none',
    startFailed: false,
    backgroundOff: false,
    waitsForSignIn: false,
    signedIn: true,
    connectionLost: false,
    connectionBack: false,
    filesAway: false,
    serverAway: false,
  };
  const status = (state: PrefetchState, failure?: PrefetchStatus['failure']): PrefetchStatus => ({ state, percent: state === 'ready' ? 100 : 0, label: state === 'ready' ? 'Klaar om te spelen' : '', failure });
  const NO_NETWORK = { message: 'manifest.json: dns error', kind: 'no_network', service: 'game_files' } as const;
  const FOLDER = { message: 'De ZELK-map /home/speler is of bevat een persoonlijke map.', kind: 'no_access', reason: 'game_folder' } as const;
  const say = (v: Partial<BackgroundView>) => {
    const line = backgroundLine({ ...quiet, ...v });
    return line && { text: line.lines.map((l) => l.text).join(' | '), ok: line.lines.some((l) => l.ok), offer: line.offer };
  };

  // Every combination the hero can be in: the line has words, or it is not there.
  it('has words in every state, or is not shown', () => {
    const flags = ['startFailed', 'backgroundOff', 'waitsForSignIn', 'signedIn', 'connectionLost', 'connectionBack', 'filesAway', 'serverAway'] as const;
    const wordless: BackgroundView[] = [];
    const offeredInAStart: BackgroundView[] = [];
    let shown = 0;
    for (const state of ['', 'running', 'ready', 'error', 'off'] as PrefetchState[])
      for (const failure of [undefined, NO_NETWORK, FOLDER])
        for (const start of ['none', 'running', 'waiting'] as const)
          for (let bits = 0; bits < 1 << flags.length; bits++) {
            const v: BackgroundView = { ...quiet, prefetch: status(state, failure), start };
            flags.forEach((f, i) => (v[f] = (bits & (1 << i)) !== 0));
            const line = backgroundLine(v);
            if (!line) continue;
            shown += 1;
            if (line.lines.length === 0 || line.lines.some((l) => l.text.trim() === '')) wordless.push(v);
            if (start !== 'none' && line.offer) offeredInAStart.push(v);
          }
    expect(wordless.slice(0, 3)).toEqual([]);
    expect(offeredInAStart.slice(0, 3)).toEqual([]);
    expect(shown).toBeGreaterThan(1000);
  });

  it.each<[string, Partial<BackgroundView>, ReturnType<typeof say>]>([
    ['offline, background updating on, the pass failed', { prefetch: status('error', NO_NETWORK), connectionLost: true }, { text: 'Bijwerken lukt weer zodra je verbinding hebt.', ok: false, offer: false }],
    ['the connection back after that', { prefetch: status('error', NO_NETWORK), connectionBack: true }, { text: 'De verbinding is terug; bijwerken kan weer.', ok: false, offer: true }],
    ['a failed start above says it, for a game that quit at once too', { prefetch: status('ready'), startFailed: true }, null],
    ['a waiting start that ended in the pass\'s failure', { prefetch: status('error', NO_NETWORK), startFailed: true }, null],
    ['a start that waits for the pass: one voice, no second offer', { prefetch: status('running'), start: 'waiting' }, { text: WAITING_TEXT, ok: false, offer: false }],
    ['a start on its own', { prefetch: status('ready'), start: 'running' }, { text: START_UPDATES, ok: false, offer: false }],
    ['ready, the server up', { prefetch: status('ready') }, { text: 'Klaar om te spelen', ok: true, offer: true }],
    ['ready, the game server offline: not said as ready', { prefetch: status('ready'), serverAway: true }, { text: 'Het spel is bijgewerkt.', ok: false, offer: true }],
    ['only another folder helps: no offer', { prefetch: status('error', FOLDER) }, { text: FOLDER.message, ok: false, offer: false }],
    ['not yet, offline', { connectionLost: true }, { text: 'Nog niet bijgewerkt sinds de launcher startte.', ok: false, offer: false }],
  ])('%s', (_, v, want) => {
    expect(say(v)).toEqual(want);
  });
});

describe('the end of an outage', () => {
  const offlineStart = new Failure('De ZELK-bestanden zijn niet te downloaden (http://127.0.0.1:9/manifest.json)', 'no_network', 'play', 'game_files');
  beforeEach(() => {
    passMissedConnection.set(false);
    prefetch.set({ state: '', percent: 0, label: '' });
  });

  it.each<[string, Failure, PlayState['phase']]>([
    ['a start that failed for want of the connection is over: Spelen is ready', offlineStart, 'idle'],
    // what the outage kept quiet ("Spelen lukt weer zodra je verbinding hebt.") ends with it
    ['any failure of a service that was away meanwhile', new Failure('HTTP 503', 'server', 'play', 'game_files'), 'idle'],
    ["this computer's own failure stays", new Failure('Schijf vol', 'disk_full', 'play'), 'error'],
    ['a stalled download stays said', new Failure('stokt', 'offline', 'play', 'game_files', 'stalled'), 'error'],
  ])('%s', (_, error, phase) => {
    playState.set({ phase: 'error', progress: null, error, result: null });
    endOutage();
    expect(get(playState).phase).toBe(phase);
  });

  it("marks the background pass's failure as one of the outage", () => {
    prefetch.set({ state: 'error', percent: 0, label: '', failure: { message: 'dns', kind: 'no_network', service: 'game_files' } });
    endOutage();
    expect(get(passMissedConnection)).toBe(true);
    passMissedConnection.set(false);
    prefetch.set({ state: 'error', percent: 0, label: '', failure: { message: 'vol', kind: 'disk_full' } });
    endOutage();
    expect(get(passMissedConnection)).toBe(false);
  });
});

describe('background pass', () => {
  const MB = 1048576;
  const failure = { message: 'verbinding met files.test mislukt', kind: 'offline', service: 'game_files' } as const;
  it.each<[PrefetchStatus, string]>([
    [{ state: 'running', percent: 0, label: 'Bijwerken…' }, 'Spel bijwerken'],
    [{ state: 'running', percent: 2, label: 'Bijwerken… 2%', stage: 'manifest' }, 'Spel bijwerken · Updates zoeken · 2 %'],
    // By bytes, as the start shows them.
    [{ state: 'running', percent: 12, label: 'Bijwerken… 12%', stage: 'mods', bytesDone: 3.4 * MB, bytesTotal: 50 * MB }, 'Spel bijwerken · ZELK-mods en pack · 3,4 MB van 50,0 MB · 12 %'],
    // No length known yet: what has come, without a total.
    [{ state: 'running', percent: 30, label: 'Bijwerken… 30%', stage: 'mods', bytesDone: 9.3 * MB }, 'Spel bijwerken · ZELK-mods en pack · 9,3 MB gedownload · 30 %'],
    [{ state: 'running', percent: 60, label: 'Bijwerken… 60%', stage: 'java', bytesDone: 6 * MB, bytesTotal: 12 * MB }, 'Spel bijwerken · Java · 6,0 MB van 12,0 MB · 60 %'],
    [{ state: 'ready', percent: 100, label: 'Klaar om te spelen' }, 'Klaar om te spelen'],
    [{ state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw' }, 'Bijwerken lukte niet, Spelen probeert het opnieuw'],
    // A failure that says why is told as every failure is.
    [{ state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw', failure }, 'De server met de spelbestanden is niet bereikbaar. Controleer je internetverbinding en probeer het opnieuw.'],
    [{ state: 'off', percent: 0, label: '' }, ''],
    [{ state: '', percent: 0, label: '' }, ''],
  ])('%o reads "%s"', (status, text) => {
    expect(prefetchText(status)).toBe(text);
  });
});

describe('game state', () => {
  const done: PlayState = { phase: 'done', progress: null, error: null, result: { mode: 'own-azure', launcher: null, profileFiles: [] } };
  const failed: PlayState = { ...running, phase: 'error', error: new Failure('kapot', 'other', 'play') };
  const idle: PlayState = { phase: 'idle', progress: null, error: null, result: null };
  it.each([
    ['a start it follows ends when the game runs', running, true, 'done'],
    ['a finished start stays while the game runs', done, true, 'done'],
    ['the end of the game clears the finished start', done, false, 'idle'],
    ['a failure stays when the game ends', failed, false, 'error'],
    ['a start under way stays when no game runs', running, false, 'running'],
    ['idle stays idle', idle, true, 'idle'],
  ])('%s', (_, state, gameRuns, phase) => {
    expect(applyGameState(state, gameRuns).phase).toBe(phase);
  });
});

describe('feeds', () => {
  it('news from a list, from an object with a news list, or nothing usable', () => {
    const item = { title: 'T', date: 'd', body: '<b>b</b>', image: 7 };
    const expected = [{ title: 'T', date: 'd', tag: 'Nieuws', body: '<b>b</b>', image: '', video: '' }];
    expect(readNews([item])).toEqual(expected);
    expect(readNews({ news: [item] })).toEqual(expected);
    expect(readNews([{ tag: '' }, 3])).toEqual([
      { title: '', date: '', tag: '', body: '', image: '', video: '' },
      { title: '', date: '', tag: 'Nieuws', body: '', image: '', video: '' },
    ]);
    expect(readNews({ items: [] })).toEqual([]);
    expect(readNews('nee')).toEqual([]);
  });

  it('update posts keep their texts and picture and skip empty posts', () => {
    const reply = { posts: [{ title: 'A', date: '1', body: 'x', image: 'https://x.test/a.png' }, { version: '2.0', text: 'y' }, { id: 3 }, null], meer: true };
    expect(readUpdatePosts(reply)).toEqual([
      { title: 'A', date: '1', body: 'x', image: 'https://x.test/a.png' },
      { title: '2.0', date: '', body: 'y', image: '' },
    ]);
    expect(readUpdatePosts({ posts: {} })).toEqual([]);
  });
});
