import { describe, expect, it } from 'vitest';
import { Failure } from '../../src/lib/failure';
import { applyGameState, applyInstallProgress, overallProgress, type PlayState } from '../../src/lib/play';
import type { InstallProgress } from '../../src/lib/surface';
import { readNews, readUpdatePosts } from '../../src/lib/news';

const running: PlayState = { phase: 'running', progress: null, error: null, result: null };

describe('install progress', () => {
  it.each([
    [{ stage: 'libraries', done: 3, total: 12, label: 'Minecraft en Fabric' }, 'Stap 4 van 9 · Minecraft en Fabric · 3 van 12 · 14 %'],
    [{ stage: 'manifest', done: 0, total: 1, label: 'Manifest ophalen' }, 'Stap 2 van 9 · Updates zoeken · 2 %'],
    [{ stage: 'meta', done: 0, total: 1, label: 'Fabric-profiel ophalen' }, 'Stap 3 van 9 · Spel bijwerken · 5 %'],
    [{ stage: 'assets', done: 0, total: 0, label: 'Geluiden en textures' }, 'Stap 5 van 9 · Geluiden en textures · 30 %'],
    [{ stage: 'assets', done: 10000, total: 12000, label: 'Geluiden en textures' }, 'Stap 5 van 9 · Geluiden en textures · 10.000 van 12.000 · 63 %'],
    [{ stage: 'mods', done: 9, total: 4, label: 'ZELK-mods en pack' }, 'Stap 6 van 9 · ZELK-mods en pack · 9 van 4 · 88 %'],
    [{ stage: 'java', done: 0, total: 1, label: 'Java 21 downloaden' }, 'Stap 8 van 9 · Java 21 downloaden · 94 %'],
    [{ stage: 'profile', done: 0, total: 1, label: 'Profiel in de Minecraft Launcher zetten' }, 'Stap 9 van 9 · Profiel in de Minecraft Launcher zetten · 98 %'],
    [{ stage: 'launch', done: 1, total: 1, label: 'Minecraft starten' }, 'Stap 9 van 9 · Minecraft starten · 100 %'],
  ])('%o reads "%s"', (payload, text) => {
    expect(overallProgress(payload)?.text).toBe(text);
  });

  it('the bar only moves forward through the stages, and an unknown stage has no bar', () => {
    const stages = ['auth', 'manifest', 'meta', 'libraries', 'assets', 'mods', 'vehicles', 'java', 'launch'];
    const ends = stages.flatMap((stage) => [0, 1].map((done) => overallProgress({ stage, done, total: 1, label: '' })!.percent));
    expect(ends).toEqual([...ends].sort((a, b) => a - b));
    expect(overallProgress({ stage: 'iets', done: 0, total: 1, label: '' })).toBeNull();
  });

  // The bar's percentages through a start, one report after the other.
  const bar = (reports: InstallProgress[]) => {
    let state: PlayState = running;
    return reports.map((p) => {
      state = applyInstallProgress(state, p);
      return overallProgress(state.progress, state.place)!.percent;
    });
  };
  const r = (stage: string, done: number, total: number, bytes?: [number, number]): InstallProgress =>
    bytes ? { stage, done, total, label: '', bytesDone: bytes[0], bytesTotal: bytes[1] } : { stage, done, total, label: '' };
  const MB = 1048576;

  it('a download after steps with nothing to fetch has the whole download span, by its bytes', () => {
    const nothing = ['libraries', 'assets', 'mods', 'vehicles'].map((stage) => r(stage, 0, 0));
    const java = [r('java', 0, 1), r('java', 15 * MB, 60 * MB), r('java', 30 * MB, 60 * MB), r('java', 60 * MB, 60 * MB)];
    expect(bar([r('auth', 0, 1), r('manifest', 0, 1), r('meta', 0, 1), ...nothing, ...java, r('launch', 1, 1)])).toEqual([
      0, 2, 5, 8, 8, 8, 8, 8, 31, 53, 98, 100,
    ]);
    expect(overallProgress(r('java', 30 * MB, 60 * MB))?.text).toBe('Stap 8 van 9 · Starten · 30,0 MB van 60,0 MB · 96 %');
  });

  it('game files move the bar by their bytes, also while one large file arrives; the later steps keep their share', () => {
    const files = [r('libraries', 0, 2, [0, 25 * MB]), r('libraries', 0, 2, [5 * MB, 25 * MB]), r('libraries', 1, 2, [20 * MB, 25 * MB]), r('libraries', 2, 2, [25 * MB, 25 * MB])];
    // Without sizes the files count; a step with work starts where the bar stands.
    const assets = [r('assets', 0, 4), r('assets', 2, 4), r('assets', 4, 4)];
    expect(bar([r('meta', 0, 1), ...files, ...assets, r('mods', 0, 0), r('java', 0, 1)])).toEqual([5, 8, 12, 26, 30, 30, 50, 70, 70, 70]);
  });

  it('a report that would move the bar back leaves it where it is', () => {
    expect(bar([r('java', 30 * MB, 60 * MB), r('java', 0, 60 * MB), r('launch', 1, 1)])).toEqual([96, 96, 100]);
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
