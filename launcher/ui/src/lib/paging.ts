// Long lists are drawn a part at a time: the next part comes with "Meer tonen", and once
// the list on the page is two parts long the earliest part makes way, so a list of
// thousands never puts more than two parts on the page ("Eerdere tonen" brings it back).

/** Items drawn at first and added per "Meer tonen". */
export const PAGE_SIZE = 48;
/** The most items of one list on the page at once. */
export const MOST_DRAWN = 2 * PAGE_SIZE;

/** The part of a list on the page: items start..end-1. */
export interface ListWindow {
  start: number;
  end: number;
}

export const FIRST_WINDOW: ListWindow = { start: 0, end: PAGE_SIZE };

/** The window after "Meer tonen" on a list of `total` items. */
export function windowAfterMore(w: ListWindow, total: number): ListWindow {
  const end = Math.min(Math.max(total, 0), w.end + PAGE_SIZE);
  return { start: Math.max(0, Math.min(Math.max(w.start, end - MOST_DRAWN), end - 1)), end };
}

/** The window after "Eerdere tonen". */
export function windowBefore(w: ListWindow): ListWindow {
  const start = Math.max(0, w.start - PAGE_SIZE);
  return { start, end: Math.min(w.end, start + MOST_DRAWN) };
}

/** The items of `list` in the window; a list shorter than the window's start shows its first part. */
export function inWindow<T>(list: readonly T[], w: ListWindow): T[] {
  const start = w.start < list.length ? w.start : 0;
  return list.slice(start, start === w.start ? w.end : PAGE_SIZE);
}

/**
 * Calls `onVisible` once, when the element comes near the visible part of the page,
 * so a tile asks for its picture only when someone can see it.
 */
export function whenVisible(node: Element, onVisible: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    onVisible();
    return () => {};
  }
  const observer = new IntersectionObserver(
    (entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        observer.disconnect();
        onVisible();
      }
    },
    { rootMargin: '200px 0px' },
  );
  observer.observe(node);
  return () => observer.disconnect();
}
