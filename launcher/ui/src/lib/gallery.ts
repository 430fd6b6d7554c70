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
const clockWithSeconds = new Intl.DateTimeFormat('nl-NL', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

/**
 * The tile's title: the file name without its extension, or "Screenshot" and "Clip" for
 * a name the game made of the time it was taken (the caption below already says when).
 */
export function title(item: GalleryItem): string {
  const bare = item.name.replace(/\.[A-Za-z0-9]{1,5}$/, '');
  if (/^\d{4}-\d{2}-\d{2}[_ T]\d{2}[.:]\d{2}([.:]\d{2})?(_\d+)?$/.test(bare)) return item.video ? 'Clip' : 'Screenshot';
  return bare || item.name;
}

/**
 * The item as its buttons name it for a screen reader, never by its file name: "Screenshot
 * van 12 maart 2026 om 14:05:07" for a name the game made of the time (to the second, so
 * shots of one minute have names of their own), "Clip achtervolging" for a name of the
 * player's own.
 */
export function spokenName(item: GalleryItem): string {
  const kind = item.video ? 'Clip' : 'Screenshot';
  const shown = title(item);
  if (shown !== kind) return `${kind} ${shown}`;
  const when = shownTime(item, clockWithSeconds);
  return when ? `${kind} van ${when}` : kind;
}

/** "12 maart 2026 om 14:05"; empty for a file without a known time. */
function shownTime(item: GalleryItem, time = clock): string {
  if (!(item.modified > 0)) return '';
  const at = new Date(item.modified);
  return `${day.format(at)} om ${time.format(at)}`;
}

/** "12 maart 2026 om 14:05 · 2,4 MB"; a file without a known time shows only its size. */
export function caption(item: GalleryItem): string {
  const when = shownTime(item);
  const size = formatBytes(item.size);
  return when ? `${when} · ${size}` : size;
}

/** What a search looks through: what the tile shows of the item, its title and when it was taken. */
export function searchText(item: GalleryItem): string {
  return `${title(item)} ${shownTime(item)}`;
}

export { createLoader } from './loader';
