// The Community page's logic: the website's social state read defensively (its
// members other than the friends list are the website's own), the friends list as
// the launcher answers it, and the nine actions with the body each one sends.
import type { DiscordStatus } from './surface';
import { distinct, dutchOrder } from './lists';

export type { DiscordStatus };

/** One friend as the launcher answers `friends`; `id` and `name` are copied unchecked. */
export interface FriendEntry {
  id: unknown;
  name: unknown;
  status: string;
  activity: string;
}

export type SocialPath =
  | '/friend/request'
  | '/friend/accept'
  | '/friend/decline'
  | '/friend/remove'
  | '/party/invite'
  | '/party/accept'
  | '/party/decline'
  | '/party/leave'
  | '/party/kick';

export interface Person {
  id: string;
  name: string;
}

export interface Friend extends Person {
  status: 'in-stad' | 'online' | 'offline';
  activity: string;
}

export interface SocialView {
  requests: Person[];
  party: { leader: string; members: Person[] } | null;
  invites: Person[];
}

/** A value from outside as plain text: texts as they are, numbers written out, anything else empty. */
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** A member of a JSON object; undefined for anything that is not an object. */
export function member(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function person(value: unknown): Person | null {
  const id = textOf(member(value, 'uuid'));
  const name = textOf(member(value, 'name'));
  return id || name ? { id, name: name || id } : null;
}

/** The key a person is drawn under: a repeat of it is left out. */
export const personKey = (p: Person): string => p.id || p.name;

function people(value: unknown): Person[] {
  return Array.isArray(value) ? distinct(value.map(person).filter((p): p is Person => p !== null), personKey) : [];
}

/** Friend requests, the party and party invitations from the website's social state. */
export function readSocial(state: unknown): SocialView {
  const party = member(state, 'party');
  const members = people(member(party, 'members'));
  return {
    requests: people(member(state, 'requests')),
    party: members.length > 0 ? { leader: textOf(member(party, 'leader')), members } : null,
    invites: people(member(state, 'partyInvites')),
  };
}

const STATUSES = ['in-stad', 'online', 'offline'] as const;

/**
 * The friends list from `friends`. A configured friends source is answered unchanged
 * and may have any shape; only its elements that look like friends are shown.
 */
export function readFriends(value: unknown): Friend[] {
  if (!Array.isArray(value)) return [];
  const out: Friend[] = [];
  for (const entry of value as FriendEntry[]) {
    const id = textOf(member(entry, 'id'));
    const name = textOf(member(entry, 'name'));
    if (!id && !name) continue;
    const raw = member(entry, 'status');
    const status = STATUSES.find((s) => s === raw) ?? 'offline';
    out.push({ id, name: name || id, status, activity: textOf(member(entry, 'activity')) });
  }
  const rank = { 'in-stad': 0, online: 1, offline: 2 };
  return distinct(out, personKey).sort((a, b) => rank[a.status] - rank[b.status] || dutchOrder.compare(a.name, b.name));
}

/** The server a friend plays on, from the social state's own friend objects. */
export function friendServer(state: unknown, id: string): string {
  const list = member(state, 'friends');
  if (!Array.isArray(list) || !id) return '';
  const friend = list.find((f) => textOf(member(f, 'uuid')) === id);
  return member(friend, 'online') === true ? textOf(member(friend, 'server')) : '';
}

/** The JSON body of an action: a player name for a new request, else the other player's id. */
export function actionBody(path: SocialPath, target: Person | string | null): Record<string, string> {
  if (path === '/party/leave' || target === null) return {};
  if (typeof target === 'string') return { name: target.trim() };
  return { uuid: target.id };
}

export const STATUS_LABEL: Record<Friend['status'], string> = {
  'in-stad': 'In de stad',
  online: 'Online',
  offline: 'Offline',
};
