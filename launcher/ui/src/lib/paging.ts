// Long lists are drawn a part at a time; the next part comes with "Meer tonen".

/** Items drawn at first and added per "Meer tonen". */
export const PAGE_SIZE = 48;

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
