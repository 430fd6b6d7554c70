import { describe, expect, it } from 'vitest';
import { Failure } from '../../src/lib/failure';
import { applyGameState, applyInstallProgress, overallProgress, prefetchText, type PlayState } from '../../src/lib/play';
import type { InstallProgress, PrefetchStatus } from '../../src/lib/surface';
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
