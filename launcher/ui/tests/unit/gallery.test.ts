import { describe, expect, it } from 'vitest';
import { createLoader, filterItems, searchText, shownTime, spokenName, title } from '../../src/lib/gallery';
import { searchIn } from '../../src/lib/lists';
import { readGameState } from '../../src/lib/game';
import type { GalleryItem } from '../../src/lib/types';
import type { GameState } from '../../src/lib/surface';

const item = (over: Partial<GalleryItem>): GalleryItem => ({
  path: '/g/a.png', name: 'a.png', video: false, size: 1048576, modified: 0, thumb: true, ...over,
});

describe('gallery', () => {
  it('filters screenshots and clips', () => {
    const all = [item({ name: 'a.png' }), item({ name: 'b.mp4', video: true })];
    expect(filterItems(all, 'alles')).toHaveLength(2);
    expect(filterItems(all, 'screenshots').map((i) => i.name)).toEqual(['a.png']);
    expect(filterItems(all, 'clips').map((i) => i.name)).toEqual(['b.mp4']);
  });

  it.each([
    ['2026-03-12_14.05.11.png', false, 'Screenshot'],
    ['2026-03-12_14.05.11_2.png', false, 'Screenshot'],
    ['2026-03-12 14.05.mp4', true, 'Clip'],
    ['haven bij nacht.png', false, 'haven bij nacht'],
    ['<b>geen-html</b>.avi', true, '<b>geen-html</b>'],
  ])('%s is titled %s', (name, video, shown) => {
    expect(title(item({ name, video }))).toBe(shown);
  });

  it.each([
    ['2026-03-12_14.05.11.png', false, Date.UTC(2026, 2, 12, 12, 5, 11), /^Screenshot van 12 maart 2026 om 14:05:11$/],
    // the name says when, also where the file has no time
    ['2026-03-12_14.05.11.png', false, 0, /^Screenshot van 12 maart 2026 om 14:05:11$/],
    ['achtervolging.mp4', true, Date.UTC(2026, 2, 12, 12), /^Clip achtervolging$/],
  ])('buttons name %s by what it is, not by its file', (name, video, modified, spoken) => {
    expect(spokenName(item({ name, video, modified }))).toMatch(spoken);
  });

  it('shots of one minute are named apart: a name to the minute takes the second from the file', () => {
    const at = new Date(2026, 2, 12, 14, 5).getTime();
    const names = [at + 7_000, at + 42_000].map((modified) => spokenName(item({ name: '2026-03-12_14.05.png', modified })));
    expect(names).toEqual(['Screenshot van 12 maart 2026 om 14:05:07', 'Screenshot van 12 maart 2026 om 14:05:42']);
  });

  // The file's own time is the copy's or the sync's, hours off: the name is when it was taken.
  it.each<[string, number, string]>([
    ['2026-12-17_21.25.03.png', new Date(2026, 11, 18, 4, 0).getTime(), '17 december 2026 om 21:25'],
    ['2026-12-17_21.25.03_2.png', 0, '17 december 2026 om 21:25'],
    ['2026-12-17 21.25.mp4', new Date(2026, 11, 17, 21, 25, 30).getTime(), '17 december 2026 om 21:25'],
    // no moment at all: the file's time
    ['2026-13-17_21.25.03.png', new Date(2026, 11, 18, 4, 0).getTime(), '18 december 2026 om 04:00'],
    ['2026-02-30_21.25.03.png', 0, ''],
    ['haven.png', new Date(2026, 11, 18, 4, 0).getTime(), '18 december 2026 om 04:00'],
    ['haven.png', 0, ''],
  ])('%s (file time %d) was taken %s', (name, modified, when) => {
    expect(shownTime(item({ name, modified }))).toBe(when);
  });

  it('a search finds what the tiles show, never the hidden file name', () => {
    const december = Date.UTC(2026, 11, 15, 12);
    const tiles = [
      item({ name: '2026-03-05_10.00.00.png', modified: december }),
      item({ name: 'haven bij nacht.png', modified: december }),
      item({ name: 'zonder-tijd.mp4', video: true, modified: 0 }),
    ];
    const found = (search: string) => searchIn(tiles, search, searchText).map((i) => i.name);
    expect(found('03-05')).toEqual([]);
    expect(found('.png')).toEqual([]);
    expect(found('5 maart')).toEqual(['2026-03-05_10.00.00.png']);
    expect(found('screenshot')).toEqual(['2026-03-05_10.00.00.png']);
    expect(found('december')).toEqual(['haven bij nacht.png']);
    expect(found('zonder')).toEqual(['zonder-tijd.mp4']);
  });

  it('loads each key once and never more than the limit at a time', async () => {
    let running = 0;
    let peak = 0;
    const calls: string[] = [];
    const releases: (() => void)[] = [];
    const loader = createLoader(async (key) => {
      calls.push(key);
      running++;
      peak = Math.max(peak, running);
      await new Promise<void>((ok) => releases.push(ok));
      running--;
      return key.toUpperCase();
    }, 2);
    const all = ['a', 'b', 'c', 'a', 'd'].map((k) => loader.get(k));
    while (calls.length < 4 || releases.length) {
      await new Promise((ok) => setTimeout(ok, 0));
      releases.shift()?.();
    }
    expect(await Promise.all(all)).toEqual(['A', 'B', 'C', 'A', 'D']);
    expect(calls).toEqual(['a', 'b', 'c', 'd']);
    expect(peak).toBe(2);
  });

  it('a failed load frees its place and can be asked again after forget', async () => {
    let fail = true;
    const loader = createLoader(async (key) => {
      if (fail) throw 'Geen voorbeeld.';
      return key;
    }, 1);
    await expect(loader.get('x')).rejects.toBe('Geen voorbeeld.');
    fail = false;
    await expect(loader.get('x')).rejects.toBe('Geen voorbeeld.');
    loader.forget('x');
    await expect(loader.get('x')).resolves.toBe('x');
    await expect(loader.get('y')).resolves.toBe('y');
  });
});

describe('game state', () => {
  it.each<[GameState, GameState]>([
    [{ running: true, mode: 'compact' }, { running: true, mode: 'compact' }],
    [{ running: false, mode: 'compact' }, { running: false, mode: '' }],
  ])('%j reads as %j', (payload, state) => {
    expect(readGameState(payload)).toEqual(state);
  });
});
