import type { StorageInfo } from './types';

export interface StorageSegment {
  key: keyof StorageInfo;
  label: string;
  mb: number;
  /** Share of the bar, 0..1. */
  share: number;
}

// What takes the space, in the order a player thinks about it.
const PARTS: ReadonlyArray<[keyof StorageInfo, string]> = [
  ['minecraftMb', 'Minecraft'],
  ['javaMb', 'Java'],
  ['modsMb', 'Mods'],
  ['packsMb', 'Packs en shaders'],
  ['gameMb', 'Overige spelbestanden'],
  ['cacheMb', 'Cache'],
  ['logsMb', 'Logs'],
  ['skinsMb', 'Skins'],
];

/** The parts of the storage bar; empty parts are left out, shares add up to 1. */
export function storageSegments(info: StorageInfo): StorageSegment[] {
  const parts = PARTS.map(([key, label]) => {
    const raw = info[key];
    const mb = typeof raw === 'number' && Number.isFinite(raw) && raw > 0 ? raw : 0;
    return { key, label, mb };
  });
  const sum = parts.reduce((acc, p) => acc + p.mb, 0);
  if (sum <= 0) return [];
  return parts.filter((p) => p.mb > 0).map((p) => ({ ...p, share: p.mb / sum }));
}
