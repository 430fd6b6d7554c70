import { describe, expect, it } from 'vitest';
import { applyInstallProgress, readInstallProgress, readNews, readUpdatePosts, stagePercent, type PlayState } from '../../src/lib/play';

const running: PlayState = { phase: 'running', progress: null, error: null, result: null };

describe('install progress', () => {
  it.each([
    [{ stage: 'libraries', done: 3, total: 12, label: 'Minecraft en Fabric' }, 25],
    [{ stage: 'manifest', done: 0, total: 1, label: 'Manifest ophalen' }, 0],
    [{ stage: 'assets', done: 0, total: 0, label: 'Geluiden en textures' }, null],
    [{ stage: 'launch', done: 1, total: 1, label: 'Minecraft starten' }, 100],
    [{ stage: 'mods', done: 9, total: 4, label: 'ZELK-mods en pack' }, 100],
  ])('%o is %s percent', (payload, pct) => {
    expect(stagePercent(readInstallProgress(payload))).toBe(pct);
  });

  it('rejects payloads without a stage and cleans bad counts', () => {
    expect(readInstallProgress(null)).toBeNull();
    expect(readInstallProgress({ label: 'x' })).toBeNull();
    expect(readInstallProgress({ stage: 'java', done: -1, total: 'a' })).toEqual({ stage: 'java', done: 0, total: 0, label: '' });
  });

  it('the error stage ends the start with its label, unless the call already answered', () => {
    const err = { stage: 'error', done: 0, total: 0, label: 'Fout: kapot' };
    expect(applyInstallProgress(running, err)).toMatchObject({ phase: 'error', error: 'Fout: kapot', progress: null });
    const answered: PlayState = { ...running, phase: 'error', error: 'kapot' };
    expect(applyInstallProgress(answered, err).error).toBe('kapot');
    const next = applyInstallProgress(answered, { stage: 'auth', done: 0, total: 1, label: 'Sessie controleren' });
    expect(next).toMatchObject({ phase: 'running', error: null });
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

  it('update posts keep only their texts and skip empty posts', () => {
    const reply = { posts: [{ title: 'A', date: '1', body: 'x' }, { version: '2.0', text: 'y' }, { id: 3 }, null], meer: true };
    expect(readUpdatePosts(reply)).toEqual([
      { title: 'A', date: '1', body: 'x' },
      { title: '2.0', date: '', body: 'y' },
    ]);
    expect(readUpdatePosts({ posts: {} })).toEqual([]);
  });
});
