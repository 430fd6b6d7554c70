// Lists from outside (the website, Modrinth, the game folder) may name one item twice.
// A keyed list on the page refuses a repeated key and draws nothing at all, so every
// such list passes through here first: the first item with a key stays, its repeats go.

export function distinct<T>(list: readonly T[], keyOf: (item: T) => string): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const item of list) {
    const key = keyOf(item);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

/** Texts in the order a Dutch reader expects: "Speler2" before "Speler10", case aside. */
export const dutchOrder = new Intl.Collator('nl', { numeric: true, sensitivity: 'base' });

/**
 * A test for one search over many texts: whether a text holds every word of the search,
 * in any order, case and accents aside. An empty search lets everything through.
 */
export function searchMatcher(search: string): ((text: string) => boolean) | null {
  const words = fold(search).split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  return (text) => {
    const hay = fold(text);
    return words.every((w) => hay.includes(w));
  };
}

/** `items` whose text holds every word of `search`. */
export function searchIn<T>(items: T[], search: string, textOf: (item: T) => string): T[] {
  const match = searchMatcher(search);
  return match ? items.filter((i) => match(textOf(i))) : items;
}

function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}
