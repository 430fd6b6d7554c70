import { formatWhole } from './format';
// The store page's logic: items as the launcher answers them, their kind, state and
// rarity, the catalogue grouped by category, lists merged after a buy or an equip,
// the emote wheel, and the website's coin packs read defensively.
import { distinct, searchIn } from './lists';
import { member, textOf } from './social';
import type { Cosmetic } from './surface';

/** One store item as the launcher answers it; optional members are left out when not set. */
export type { Cosmetic, Wallet } from './surface';

export type Kind = 'cape' | 'emote' | 'wearable';

export function kindOf(item: Pick<Cosmetic, 'category'>): Kind {
  if (item.category === 'Emotes') return 'emote';
  if (item.category === 'Capes') return 'cape';
  return 'wearable';
}

/** Rarities from common to rarest, with the words the page shows. */
export const RARITIES: Record<string, string> = {
  gewoon: 'Gewoon',
  zeldzaam: 'Zeldzaam',
  episch: 'Episch',
  legendarisch: 'Legendarisch',
  mythisch: 'Mythisch',
  maker: 'Maker',
};

export function rarityLabel(rarity: string): string {
  return RARITIES[rarity] ?? (rarity ? rarity.charAt(0).toUpperCase() + rarity.slice(1) : 'Onbekend');
}

/** Where the player stands with an item. */
export type ItemState = 'equipped' | 'owned' | 'for-sale' | 'not-for-sale';

export function itemState(item: Cosmetic): ItemState {
  if (item.owned) return item.equipped ? 'equipped' : 'owned';
  return item.price > 0 ? 'for-sale' : 'not-for-sale';
}

export interface CategoryGroup {
  category: string;
  items: Cosmetic[];
}

/** The categories in the order their first item comes, each with all of its items. */
export function groupByCategory(items: Cosmetic[]): CategoryGroup[] {
  const groups = new Map<string, Cosmetic[]>();
  for (const item of items) {
    const list = groups.get(item.category);
    if (list) list.push(item);
    else groups.set(item.category, [item]);
  }
  return [...groups].map(([category, list]) => ({ category, items: list }));
}

/** What the player has on: the cape and the other things worn. */
export interface Outfit {
  cape: Cosmetic | null;
  worn: Cosmetic[];
}

/**
 * The outfit with `item` tried on, for a preview only: a cape takes the cape's place, a
 * wearable the place of what is worn in its slot; an emote is nothing to wear.
 */
export function tryOn(outfit: Outfit, item: Cosmetic): Outfit {
  const kind = kindOf(item);
  if (kind === 'cape') return { cape: item, worn: outfit.worn };
  if (kind === 'emote') return outfit;
  const others = outfit.worn.filter((w) => w.id !== item.id && (!item.slot || w.slot !== item.slot));
  return { cape: outfit.cape, worn: [...others, item] };
}

export type Ownership = 'alles' | 'bezit' | 'te-koop';

export function filterItems(items: Cosmetic[], category: string, ownership: Ownership, search = ''): Cosmetic[] {
  const kept = items.filter(
    (i) =>
      (category === '' || i.category === category) &&
      (ownership === 'alles' || (ownership === 'bezit' ? i.owned : !i.owned && i.price > 0)),
  );
  return searchIn(kept, search, (i) => `${i.name} ${i.category} ${i.creator ?? ''} ${i.collection ?? ''}`);
}

function isItem(value: unknown): value is Cosmetic {
  const v = value as Record<string, unknown> | null;
  return (
    v !== null &&
    typeof v === 'object' &&
    typeof v.id === 'string' &&
    typeof v.name === 'string' &&
    typeof v.category === 'string' &&
    typeof v.price === 'number' &&
    typeof v.owned === 'boolean' &&
    typeof v.equipped === 'boolean'
  );
}

/** The launcher's item list, without anything that is not an item, each id once. */
export function readItems(value: unknown): Cosmetic[] {
  return Array.isArray(value) ? distinct(value.filter(isItem), (i) => i.id) : [];
}

/**
 * The list shown after a buy, an equip or a sync: the launcher's answer may hold more
 * items than the page shows (the local store answers the whole catalogue) and its
 * owned and equipped flags are the new truth for every item it names.
 */
export function mergeItems(shown: Cosmetic[], answer: Cosmetic[]): Cosmetic[] {
  const byId = new Map(answer.map((i) => [i.id, i]));
  return shown.map((i) => byId.get(i.id) ?? i);
}

// ---------------------------------------------------------------------------
// Emote wheel

export const WHEEL_SLOTS = 8;

/** Eight slots as the launcher keeps them: cut to eight, filled with "", a repeat blanked. */
export function normaliseWheel(slots: readonly unknown[]): string[] {
  const out: string[] = [];
  for (let i = 0; i < WHEEL_SLOTS; i++) {
    const id = typeof slots[i] === 'string' ? (slots[i] as string) : '';
    out.push(id !== '' && out.includes(id) ? '' : id);
  }
  return out;
}

/** The emotes the player may put on the wheel, in list order. */
export function wheelChoices(items: Cosmetic[]): Cosmetic[] {
  return items.filter((i) => kindOf(i) === 'emote' && i.owned);
}

/** Ids the player asked for that the launcher did not keep on the wheel. */
export function refusedOnWheel(asked: string[], saved: string[]): string[] {
  return asked.filter((id) => id !== '' && !saved.includes(id));
}

export function sameWheel(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

// ---------------------------------------------------------------------------
// Coin packs: the website's reply is passed on as it came, so every member is read
// with care and a pack without an id (which checkout needs) is left out.

export interface CoinPack {
  id: string;
  name: string;
  coins: number | null;
  bonus: number | null;
  price: string;
}

const euro = new Intl.NumberFormat('nl-NL', { style: 'currency', currency: 'EUR' });

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : null;
}

function priceText(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value) && value >= 0) return euro.format(value);
  return typeof value === 'string' ? value : '';
}

/** The packs of a reply that is a list of packs or an object holding one under `packs`. */
export function readPacks(reply: unknown): CoinPack[] {
  const list = Array.isArray(reply) ? reply : member(reply, 'packs');
  if (!Array.isArray(list)) return [];
  const packs: CoinPack[] = [];
  for (const p of list) {
    const id = textOf(member(p, 'id'));
    if (!id) continue;
    const coins = count(member(p, 'coins'));
    packs.push({
      id,
      name: textOf(member(p, 'name')) || (coins !== null ? `${formatWhole(coins)} TavenCoins` : id),
      coins,
      bonus: count(member(p, 'bonus')) || null,
      price: priceText(member(p, 'price')),
    });
  }
  return distinct(packs, (p) => p.id);
}

/** "1.200 munten + 100 extra"; empty when the website did not say. */
export function packAmount(pack: CoinPack): string {
  const parts = pack.coins !== null ? [`${formatWhole(pack.coins)} munten`] : [];
  if (pack.bonus) parts.push(`${formatWhole(pack.bonus)} extra`);
  return parts.join(' + ');
}
