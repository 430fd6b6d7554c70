// The launcher's pages, addressed by the part after "#" so a reload stays on the page.
import { readable } from 'svelte/store';

export const PAGES = [
  { id: 'start', label: 'Start', icon: 'home' },
  { id: 'galerij', label: 'Galerij', icon: 'image' },
  { id: 'account', label: 'Account', icon: 'user' },
  { id: 'instellingen', label: 'Instellingen', icon: 'sliders' },
  { id: 'over', label: 'Over', icon: 'info' },
  { id: 'community', label: 'Community', icon: 'users' },
  { id: 'mods', label: 'Mods', icon: 'puzzle' },
  { id: 'winkel', label: 'Winkel', icon: 'bag' },
] as const;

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
