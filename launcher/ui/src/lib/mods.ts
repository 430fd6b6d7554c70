// The Mods page's logic: the shapes of the mods commands' replies, the search's
// categories and paging, and the texts the page makes of a mod's state. Titles,
// authors and descriptions come from Modrinth and are only ever shown as text.
import type {
  ExtrasStatus, InstalledMod, ManagedMod, ModCompat, ModHit, ModPolicy, ModSearchPage, ShaderPackHit,
  VoiceSettings,
} from './surface';
import { formatWhole } from './format';
import { distinct } from './lists';

// The mods commands' answers, as the launcher's command surface types them.
export type { ExtrasStatus, InstalledMod, ManagedMod, ModCompat, ModPolicy, ModSearchPage, ShaderPackHit, VoiceSettings };
export type ModSearchHit = ModHit;

/** The launcher's search answers pages of this many hits. */
export const PAGE_SIZE = 30;

/** Modrinth's mod categories a player is likely to look for, with their Dutch names. */
export const CATEGORIES: { value: string; label: string }[] = [
  { value: '', label: 'Alle categorieën' },
  { value: 'optimization', label: 'Prestaties' },
  { value: 'utility', label: 'Hulpmiddelen' },
  { value: 'decoration', label: 'Decoratie' },
  { value: 'equipment', label: 'Uitrusting' },
  { value: 'game-mechanics', label: 'Spelregels' },
  { value: 'management', label: 'Beheer' },
  { value: 'social', label: 'Sociaal' },
  { value: 'storage', label: 'Opslag' },
  { value: 'transportation', label: 'Vervoer' },
  { value: 'library', label: 'Bibliotheken' },
];

const CATEGORY_NAMES = new Map(CATEGORIES.filter((c) => c.value).map((c) => [c.value, c.label]));
CATEGORY_NAMES.set('adventure', 'Avontuur');
CATEGORY_NAMES.set('magic', 'Magie');
CATEGORY_NAMES.set('technology', 'Techniek');
CATEGORY_NAMES.set('worldgen', 'Wereldgeneratie');
CATEGORY_NAMES.set('food', 'Eten');
CATEGORY_NAMES.set('mobs', 'Wezens');

/** A category as the player reads it; one we have no name for stays as Modrinth wrote it. */
export function categoryLabel(category: string): string {
  return CATEGORY_NAMES.get(category) ?? category;
}

export interface Paging {
  page: number;
  pages: number;
  previous: number | null;
  next: number | null;
}

/** Where an offset stands among `total` hits, and the offsets of the pages beside it. */
export function paging(offset: number, total: number): Paging {
  const pages = Math.max(1, Math.ceil(Math.max(0, total) / PAGE_SIZE));
  const page = Math.min(pages, Math.floor(Math.max(0, offset) / PAGE_SIZE) + 1);
  return {
    page,
    pages,
    previous: page > 1 ? (page - 2) * PAGE_SIZE : null,
    next: page < pages ? page * PAGE_SIZE : null,
  };
}

/**
 * Whether a search hit is installed now. The launcher marked it when it searched,
 * counting the player's mods of that moment and the server's own; a mod of the
 * player's follows the player's list as it is now, the server's stay marked.
 */
export function hitInstalled(hit: ModSearchHit, now: Set<string>, atSearch: Set<string>): boolean {
  if (now.has(hit.projectId)) return true;
  return hit.installed && !atSearch.has(hit.projectId);
}

/** A picture address from outside that the page may show: pictures over https only. */
export function pictureUrl(url: string | null | undefined): string | null {
  if (typeof url !== 'string') return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** "12,3 mln. downloads"; one download in the singular. */
export function downloadsText(n: number): string {
  return n === 1 ? '1 download' : `${formatWhole(Math.max(0, n))} downloads`;
}

/** Why a mod is in the player's list. */
export function sourceText(mod: InstalledMod): string {
  if (mod.source === 'extra') return 'Extra van de launcher';
  if (mod.source === 'afhankelijkheid') {
    return mod.requiredBy.length > 0 ? `Nodig voor ${mod.requiredBy.join(', ')}` : 'Geïnstalleerd als afhankelijkheid';
  }
  return 'Zelf gekozen';
}

// Titles of the Modrinth projects this page has seen (search hits, shader packs), so a
// requirement given by its id can be named even when it is not installed.
const seenTitles = new Map<string, string>();

export function rememberTitles(list: readonly { projectId: string; title: string }[]): void {
  for (const p of list) if (p.projectId && p.title) seenTitles.set(p.projectId, p.title);
}

// Modrinth's project ids: eight letters and digits. A requirement from the launcher's own
// table is a mod's name instead ("Cloth Config").
const MODRINTH_ID = /^[A-Za-z0-9]{8}$/;

/**
 * What a compatibility check tells the player about one mod: the mods it clashes
 * with and what it still needs. A requirement given by a Modrinth id is named by the
 * title of an installed or seen mod of that id; one the page has never seen is counted,
 * never shown as its id.
 */
export function compatLines(compat: ModCompat | undefined, mods: InstalledMod[]): string[] {
  if (!compat || compat.ok) return [];
  const lines: string[] = [];
  if (compat.conflicts.length > 0) lines.push(`Botst met ${compat.conflicts.join(', ')}`);
  const named: string[] = [];
  let unknown = 0;
  for (const req of compat.requires) {
    const title = mods.find((m) => m.projectId === req)?.title || seenTitles.get(req);
    if (title) named.push(title);
    else if (MODRINTH_ID.test(req)) unknown += 1;
    else named.push(req);
  }
  const many = unknown === 1 ? 'een mod' : `${formatWhole(unknown)} mods`;
  const missing = unknown === 1 ? 'die niet geïnstalleerd is' : 'die niet geïnstalleerd zijn';
  if (named.length > 0) lines.push(`Heeft ook nodig: ${named.join(', ')}${unknown > 0 ? ` en nog ${many} ${missing}` : ''}`);
  else if (unknown > 0) lines.push(`Heeft nog ${many} nodig ${missing}`);
  return lines;
}

/** The server's rules in a few Dutch sentences. */
export function policyLead(policy: ModPolicy): string {
  if (policy.mode === 'allowlist') {
    return policy.allowed.length > 0
      ? 'Op deze server zijn alleen de mods hieronder toegestaan.'
      : 'Op deze server zijn geen extra mods toegestaan.';
  }
  if (policy.blocked.length === 0 && policy.blockedKeywords.length === 0) return 'Op deze server zijn alle mods toegestaan.';
  return 'De meeste mods zijn toegestaan. Mods die valsspelen mogelijk maken niet.';
}

/** Push-to-talk keys to pick from, by the game's own key names. */
export const PTT_KEYS: { value: string; label: string }[] = [
  { value: 'key.keyboard.caps.lock', label: 'Caps Lock' },
  { value: 'key.keyboard.v', label: 'V' },
  { value: 'key.keyboard.b', label: 'B' },
  { value: 'key.keyboard.g', label: 'G' },
  { value: 'key.keyboard.x', label: 'X' },
  { value: 'key.keyboard.z', label: 'Z' },
  { value: 'key.keyboard.left.alt', label: 'Linker Alt' },
  { value: 'key.keyboard.left.control', label: 'Linker Ctrl' },
  { value: 'key.keyboard.grave.accent', label: '` (backtick)' },
  { value: 'key.mouse.4', label: 'Muisknop 4' },
  { value: 'key.mouse.5', label: 'Muisknop 5' },
];

/** The keys to offer: the list above, with the player's own key first when it is another one. */
export function pttChoices(current: string): { value: string; label: string }[] {
  if (PTT_KEYS.some((k) => k.value === current)) return PTT_KEYS;
  return [{ value: current, label: current === '' ? 'Geen toets' : current }, ...PTT_KEYS];
}

/** A factor 0..2 as a percentage: 1 is "100%". */
export function percentText(factor: number): string {
  return `${Math.round(factor * 100)}%`;
}

/** A search page with each hit once and each of a hit's categories once. */
export function readSearchPage(page: ModSearchPage): ModSearchPage {
  const hits = distinct(page.hits, hitKey).map((h) => ({ ...h, categories: distinct(h.categories, (c) => c) }));
  return { ...page, hits };
}

/** The key a search hit or shader pack is drawn under. */
export const hitKey = (h: { projectId: string; slug: string }): string => h.projectId || h.slug;

/** The server's rules with each entry once. */
export function readPolicy(policy: ModPolicy): ModPolicy {
  return {
    ...policy,
    allowed: distinct(policy.allowed, (s) => s),
    blocked: distinct(policy.blocked, (b) => b.slug),
    blockedKeywords: distinct(policy.blockedKeywords, (w) => w),
  };
}
