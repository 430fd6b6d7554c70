// The gallery's page logic: which items a filter shows, their captions, and
// previews fetched a few at a time so a large folder does not flood the launcher.
import type { GalleryItem } from './types';

export type GalleryFilter = 'alles' | 'screenshots' | 'clips';

export function filterItems(items: GalleryItem[], filter: GalleryFilter): GalleryItem[] {
  if (filter === 'screenshots') return items.filter((i) => !i.video);
  if (filter === 'clips') return items.filter((i) => i.video);
  return items;
}

const day = new Intl.DateTimeFormat('nl-NL', { day: 'numeric', month: 'long', year: 'numeric' });
const clock = new Intl.DateTimeFormat('nl-NL', { hour: '2-digit', minute: '2-digit' });
const clockWithSeconds = new Intl.DateTimeFormat('nl-NL', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

// A name the game (or a recorder) makes of the moment it was taken: "2026-12-17_21.25.03",
// with "_2" behind for a second shot in the same second.
const TIME_NAME = /^(\d{4})-(\d{2})-(\d{2})[_ T](\d{2})[.:](\d{2})(?:[.:](\d{2}))?(?:_\d+)?$/;

function bareName(item: GalleryItem): string {
  return item.name.replace(/\.[A-Za-z0-9]{1,5}$/, '');
}

/**
 * When the item was taken: the moment its name gives, as this computer's clock read it
 * then (the file's time can be another, as after a copy), else the file's own time; null
 * when neither is known.
 */
export function takenAt(item: GalleryItem): Date | null {
  const m = TIME_NAME.exec(bareName(item));
  if (m) {
    const [year, month, date, hour, minute, second] = m.slice(1).map((n) => Number(n ?? 0));
    const at = new Date(year, month - 1, date, hour, minute, second);
    // A name that is no moment (month 13, 25 o'clock) gives none.
    if (at.getFullYear() === year && at.getMonth() === month - 1 && at.getDate() === date && at.getHours() === hour && at.getMinutes() === minute) {
      // A name to the minute: the file's time says the second, where it lies in that minute.
      const file = item.modified;
      return m[6] === undefined && file >= at.getTime() && file < at.getTime() + 60_000 ? new Date(file) : at;
    }
  }
  return item.modified > 0 ? new Date(item.modified) : null;
}

/**
 * The tile's title: the file name without its extension, or "Screenshot" and "Clip" for
 * a name the game made of the time it was taken (the caption below already says when).
 */
export function title(item: GalleryItem): string {
  const bare = bareName(item);
  if (TIME_NAME.test(bare)) return item.video ? 'Clip' : 'Screenshot';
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
export function shownTime(item: GalleryItem, time = clock): string {
  const at = takenAt(item);
  return at ? `${day.format(at)} om ${time.format(at)}` : '';
}


/** What a search looks through: what the tile shows of the item, its title and when it was taken. */
export function searchText(item: GalleryItem): string {
  return `${title(item)} ${shownTime(item)}`;
}

export { createLoader } from './loader';
