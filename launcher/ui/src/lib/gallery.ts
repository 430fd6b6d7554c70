// The gallery's page logic: which items a filter shows, their captions, and
// previews fetched a few at a time so a large folder does not flood the launcher.
import type { GalleryItem } from './types';
import { formatBytes } from './format';

export type GalleryFilter = 'alles' | 'screenshots' | 'clips';

export function filterItems(items: GalleryItem[], filter: GalleryFilter): GalleryItem[] {
  if (filter === 'screenshots') return items.filter((i) => !i.video);
  if (filter === 'clips') return items.filter((i) => i.video);
  return items;
}

const day = new Intl.DateTimeFormat('nl-NL', { day: 'numeric', month: 'long', year: 'numeric' });
const clock = new Intl.DateTimeFormat('nl-NL', { hour: '2-digit', minute: '2-digit' });

/** "12 maart 2026 om 14:05 · 2,4 MB"; a file without a known time shows only its size. */
export function caption(item: GalleryItem): string {
  const size = formatBytes(item.size);
  if (!(item.modified > 0)) return size;
  const at = new Date(item.modified);
  return `${day.format(at)} om ${clock.format(at)} · ${size}`;
}

export { createLoader } from './loader';
