import { describe, expect, it } from 'vitest';
import { storageSegments } from '../../src/lib/storage';
import { frontParts } from '../../src/lib/skin';
import type { StorageInfo } from '../../src/lib/types';

const info = (over: Partial<StorageInfo> = {}): StorageInfo => ({
  root: '/a',
  gameDir: '/g',
  gameMb: 0,
  modsMb: 0,
  packsMb: 0,
  cacheMb: 0,
  logsMb: 0,
  skinsMb: 0,
  minecraftMb: 0,
  javaMb: 0,
  totalMb: 0,
  maxCacheMb: 1024,
  leftAlone: null,
  setAside: null,
  clearableMb: 0,
  ...over,
});

describe('storage bar', () => {
  it('leaves empty parts out and shares add up to one', () => {
    const segs = storageSegments(info({ minecraftMb: 300, javaMb: 100, cacheMb: 0, logsMb: 0.1 }));
    expect(segs.map((s) => s.key)).toEqual(['minecraftMb', 'javaMb', 'logsMb']);
    expect(segs.reduce((a, s) => a + s.share, 0)).toBeCloseTo(1, 10);
    expect(segs[0].share).toBeCloseTo(300 / 400.1, 10);
  });

  it('has no parts when nothing is stored, even if a total says otherwise', () => {
    expect(storageSegments(info({ totalMb: 0.30000000000000004 }))).toEqual([]);
  });

  it('ignores figures that are not numbers or negative', () => {
    const segs = storageSegments(info({ modsMb: -1, packsMb: Number.NaN, skinsMb: 2 }));
    expect(segs.map((s) => s.key)).toEqual(['skinsMb']);
  });
});

describe('skin front view', () => {
  it('mirrors the one arm and leg of an old 64 x 32 skin', () => {
    const parts = frontParts(32, false);
    expect(parts.filter((p) => p.mirror)).toHaveLength(2);
    expect(parts.every((p) => p.sy + p.sh <= 32)).toBe(true);
  });

  it('uses both arms and the second layer of a 64 x 64 skin, hat last', () => {
    const parts = frontParts(64, false);
    expect(parts.some((p) => p.mirror)).toBe(false);
    expect(parts.some((p) => p.sx === 36 && p.sy === 52)).toBe(true);
    expect(parts.at(-1)).toMatchObject({ sx: 40, sy: 8 });
  });

  it('draws slim arms three pixels wide against the body', () => {
    const arms = frontParts(64, true).filter((p) => p.sh === 12 && (p.sx === 44 || p.sx === 36 || p.sx === 52));
    expect(arms.every((p) => p.sw === 3)).toBe(true);
    expect(arms.find((p) => p.sx === 44)?.dx).toBe(1);
  });
});
