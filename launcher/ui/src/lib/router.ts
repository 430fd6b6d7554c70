// The launcher's pages, addressed by the part after "#" so a reload stays on the page.
import { readable } from 'svelte/store';

// In the order players use them; the last three sit at the foot of the side bar.
// Ctrl+1 .. Ctrl+8 follow this order.
export const PAGES = [
  { id: 'start', label: 'Start', icon: 'home' },
  { id: 'mods', label: 'Mods', icon: 'puzzle' },
  { id: 'winkel', label: 'Winkel', icon: 'bag' },
  { id: 'galerij', label: 'Galerij', icon: 'image' },
  { id: 'community', label: 'Community', icon: 'users' },
  { id: 'instellingen', label: 'Instellingen', icon: 'sliders' },
  { id: 'account', label: 'Account', icon: 'user' },
  { id: 'over', label: 'Over', icon: 'info' },
] as const;

/** How many of PAGES stand at the top of the side bar. */
export const MAIN_PAGES = 5;

export type PageId = (typeof PAGES)[number]['id'];

export function pageFromHash(hash: string): PageId {
  const id = hash.replace(/^#\/?/, '').split(/[/?]/)[0];
  return (PAGES.find((p) => p.id === id)?.id ?? 'start') as PageId;
}

export const route = readable<PageId>(pageFromHash(globalThis.location?.hash ?? ''), (set) => {
  const update = () => set(pageFromHash(location.hash));
  addEventListener('hashchange', update);
  return () => removeEventListener('hashchange', update);
});

export function go(page: PageId): void {
  location.hash = `#/${page}`;
}

export function pageLabel(page: PageId): string {
  return PAGES.find((p) => p.id === page)?.label ?? 'Start';
}
