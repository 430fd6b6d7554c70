// Which outside services the launcher can reach, each part on its own: the website's
// news, update posts, city panel, friends, store, link and Discord link, the mod site,
// the game servers, and the services whose own cards speak for them (the game files, the
// Java service, the sign-in services and the update server on the play and update cards,
// the log upload and the Discord webhook where the player used them).
//
// The launcher tells: every request that names a service ends in a "service-state"
// event (reachable or not, and if not, the kind of failure), sent when that changes and
// each time it does not answer; and the desktop's word on whether this computer has a
// network at all comes as "network-state".
// Nothing else counts: an answer from this computer (the signed-out store and friends,
// the Discord status) is no request, and a command that answered says nothing about the
// service behind it. A failure that names a part that is down gives its text to the
// banner's "Details". The banner names what is down; each card of a part that is down shows one
// quiet line; the banner's retry asks every part that is down again. The banner says the
// rest of the website works only where another part answered after the outage began;
// the parts that answered only before are asked again, once.
//
// The player's own connection is not a service's outage: when the computer has no network,
// or every part that is down failed for want of one (no name resolved, no route) and none
// answered since, the banner says once that the connection is missing and what to check,
// and no card blames a service. When the network comes back and stays a few seconds,
// everything that is down is asked again without the player pressing anything: a route
// that flaps (a weak wifi) asks once it holds, not at every return.
import { derived, writable, type Readable } from 'svelte/store';
import type { CallName, Failure, FailureKind, FailureService, WebsiteArea } from './failure';
import { WEBSITE_AREAS } from './surface';
import { askAllAgain } from './askagain';

/** A part of the website, or a whole other service (the game servers as "servers"). */
export type Part = WebsiteArea | Exclude<FailureService, 'website' | 'game_server'> | 'servers';

interface PartInfo {
  /** What the banner calls it; null where its own card says it (the play and update cards). */
  banner: string | null;
  /** The name takes a plural verb. */
  plural?: boolean;
}

// Every part, in the banner's order. Keyed by the launcher's own names: a service or a
// part of the website it adds has to be placed here before the page type-checks again.
const PARTS: Record<Part, PartInfo> = {
  news: { banner: 'het nieuws' },
  posts: { banner: 'de updateberichten', plural: true },
  panel: { banner: 'de stadsinformatie' },
  friends: { banner: 'vrienden', plural: true },
  store: { banner: 'de winkel' },
  link: { banner: 'koppelen' },
  discord: { banner: 'de Discord-koppeling' },
  mods: { banner: 'Modrinth' },
  servers: { banner: 'de servers', plural: true },
  game_files: { banner: null },
  java: { banner: null },
  signin: { banner: null },
  updates: { banner: null },
  logs: { banner: null },
  webhook: { banner: null },
};
const ORDER = Object.keys(PARTS) as Part[];

function onWebsite(part: Part): part is WebsiteArea {
  return (WEBSITE_AREAS as readonly string[]).includes(part);
}

function bannerName(part: Part): string {
  return PARTS[part].banner ?? part;
}

/** The part a "service-state" event or a failure names: for the website, the part its request named. */
export function partOfState(service: FailureService, area: WebsiteArea | null): Part | null {
  if (service === 'website') return area;
  if (service === 'game_server') return 'servers';
  return service;
}

/** The part a failure comes from, where it names one. */
export function partOf(failure: Pick<Failure, 'service' | 'area'>): Part | null {
  return failure.service ? partOfState(failure.service, failure.area) : null;
}

/**
 * What the rest of the website is known to do beside its parts that are away: it
 * answers ("works": another part answered after the last of them went away), it is away
 * too ("down": no other part answered since, and none is left to ask), or it is being
 * asked ("unknown": a part that answered before is asked again, once).
 */
export type WebsiteRest = 'works' | 'down' | 'unknown';

export interface Reachability {
  /** The parts known to be away, in a fixed order. */
  down: Part[];
  /** What the rest of the website does beside its parts in `down`. */
  rest: WebsiteRest;
  /** The launcher has a website set up (true), none (false), or that is not known yet. */
  website: boolean | null;
  /** The launcher's own texts of the failures behind `down`, for "Details"; none while the connection is lost. */
  texts: string[];
  /** The player's connection is missing: the banner says so, and no card blames a service. */
  connectionLost: boolean;
  /** The desktop's word on whether this computer has a network; null before it spoke. */
  network: boolean | null;
  /** The kind of failure of each part in `down` that the launcher named one for. */
  kinds: Partial<Record<Part, FailureKind>>;
}

// What each part last did: answered (true) or not (false); the failures' texts beside.
const known = new Map<Part, boolean>();
const texts = new Map<Part, string>();
// The kind of each down part's failure as the launcher named it, and when the page heard
// each part's last word, its last answer, and the first failure since that answer, all
// counted in the order the words came.
const kinds = new Map<Part, FailureKind>();
const heardAt = new Map<Part, number>();
const upAt = new Map<Part, number>();
const downSince = new Map<Part, number>();
// When a part that answered before an outage was asked again, and when that ended.
const askedAt = new Map<Part, number>();
const askedEnd = new Map<Part, number>();
let heard = 0;
let lastAnswer = 0;
// The desktop's word on whether this computer has a network at all, and since when not.
let network: boolean | null = null;
let networkLostAt = 0;
let websiteSetUp: boolean | null = null;
const state = writable<Reachability>({ down: [], rest: 'down', website: null, texts: [], connectionLost: false, network: null, kinds: {} });

function isDown(part: Part): boolean {
  return known.get(part) === false;
}

// Whether the missing connection explains what is down: the desktop says there is no
// network, or every part the launcher named a kind for failed for want of one; either way
// with no answer heard since.
function isConnectionLost(down: readonly Part[]): boolean {
  if (network === false && lastAnswer < networkLostAt) return true;
  const told = down.filter((p) => kinds.has(p));
  return (
    told.length > 0 &&
    told.every((p) => kinds.get(p) === 'no_network') &&
    told.every((p) => (heardAt.get(p) ?? 0) > lastAnswer)
  );
}

// The failures' texts outlive a reload of the page (the launcher tells it again what is
// down, but not in its own words), so "Details" still says what happened.
const TEXTS_KEY = 'tm.offline.texts';
try {
  for (const [part, text] of JSON.parse(globalThis.sessionStorage?.getItem(TEXTS_KEY) ?? '[]') as [Part, string][]) texts.set(part, text);
} catch {
  // Nothing kept, or not readable: the next failures fill it again.
}

// When the last of the website's parts that are away went away: only an answer after
// it speaks for the rest of the website now.
function outageBegan(down: readonly Part[]): number {
  return Math.max(0, ...down.filter(onWebsite).map((d) => downSince.get(d) ?? 0));
}

// The website's other parts that answered only before the outage began and can be
// asked again, and have not been since.
function toAskAgain(since: number): Part[] {
  return ORDER.filter(
    (p) => onWebsite(p) && known.get(p) === true && (upAt.get(p) ?? 0) < since && probes.has(p) && !((askedEnd.get(p) ?? 0) > since),
  );
}

function websiteRest(down: readonly Part[]): WebsiteRest {
  const since = outageBegan(down);
  if (ORDER.some((p) => onWebsite(p) && known.get(p) === true && (upAt.get(p) ?? 0) > since)) return 'works';
  return toAskAgain(since).length > 0 ? 'unknown' : 'down';
}

// Asks the parts that answered before the outage began again, once each: what they
// say now tells whether the rest of the website still answers.
function askAgain(): void {
  const down = ORDER.filter(isDown);
  if (isConnectionLost(down)) return;
  const since = outageBegan(down);
  for (const part of toAskAgain(since)) {
    if ((askedAt.get(part) ?? 0) >= since) continue;
    askedAt.set(part, ++heard);
    const probe = probes.get(part);
    // After this word has been handled; the answer's own word comes before it settles.
    void Promise.resolve()
      .then(probe)
      .catch(() => {})
      .then(() => {
        askedEnd.set(part, ++heard);
        publish();
      });
  }
}

function publish(): void {
  globalThis.sessionStorage?.setItem(TEXTS_KEY, JSON.stringify([...texts]));
  const down = ORDER.filter(isDown);
  const connectionLost = isConnectionLost(down);
  // While the player's own connection is what is missing, no service's text is said: each
  // names a service or an address that is not at fault.
  const shown = connectionLost ? [] : down.map((p) => texts.get(p)).filter((t): t is string => !!t);
  state.set({ down, rest: websiteRest(down), website: websiteSetUp, texts: [...new Set(shown)], connectionLost, network, kinds: Object.fromEntries(kinds) });
}

function setPart(part: Part, reachable: boolean): void {
  known.set(part, reachable);
  if (reachable) {
    texts.delete(part);
    kinds.delete(part);
  }
}

/** The launcher's word on one part: it answered, or it did not, and then the kind of failure. */
export function noteState(service: FailureService, area: WebsiteArea | null, reachable: boolean, kind?: FailureKind | null): void {
  const part = partOfState(service, area);
  if (!part) return;
  const wasDown = isDown(part);
  setPart(part, reachable);
  heardAt.set(part, ++heard);
  if (reachable) {
    lastAnswer = heard;
    upAt.set(part, heard);
    downSince.delete(part);
  } else {
    if (!wasDown) downSince.set(part, heard);
    if (kind) kinds.set(part, kind);
    else kinds.delete(part);
  }
  if (service === 'website' && websiteSetUp === null) websiteSetUp = true;
  publish();
  if (!reachable && onWebsite(part)) askAgain();
}

/** How long the network must stay back before everything that is down is asked again. */
export const NETWORK_SETTLE_MS = 3000;
let settling: ReturnType<typeof setTimeout> | null = null;

function stopSettling(): void {
  if (settling !== null) clearTimeout(settling);
  settling = null;
}

/**
 * The desktop's word on the network; once it is back and stays for NETWORK_SETTLE_MS,
 * everything that is down is asked again, once. A loss meanwhile starts the wait anew.
 */
export function noteNetwork(available: boolean): void {
  const before = network;
  network = available;
  if (!available && before !== false) networkLostAt = ++heard;
  publish();
  if (!available) stopSettling();
  else if (before === false) {
    stopSettling();
    settling = setTimeout(() => {
      settling = null;
      retryConnection();
    }, NETWORK_SETTLE_MS);
  }
}

/**
 * Called with every command's outcome. Only what the launcher says counts: the game
 * servers' statuses, whether a website is set up at all, and the text of a failure that
 * comes from a part that is down.
 */
export function noteOutcome(command: CallName, outcome: { value: unknown } | { failure: Failure }): void {
  if (command === 'app_info' && 'value' in outcome) {
    const enabled = (outcome.value as { linkEnabled?: unknown } | null)?.linkEnabled;
    if (typeof enabled === 'boolean') {
      websiteSetUp = enabled;
      publish();
    }
    return;
  }
  if (command === 'servers_status' && 'value' in outcome) {
    // The launcher's own word on each game server: every one of them away is the game
    // servers being unreachable.
    const list = Array.isArray(outcome.value) ? outcome.value : [];
    const online = list.some((s) => (s as { status?: { online?: unknown } })?.status?.online === true);
    setPart('servers', !(list.length > 0 && !online));
    publish();
    return;
  }
  if (!('failure' in outcome)) return;
  const failure = outcome.failure;
  if (failure.reason === 'link_off') {
    websiteSetUp = false;
    publish();
    return;
  }
  const part = partOf(failure);
  if (!part || !isDown(part)) return;
  texts.set(part, failure.text);
  publish();
}

export const reachability: Readable<Reachability> = { subscribe: state.subscribe };

/** Whether one part is away: its card shows the quiet line instead of "nothing yet". */
export function partDown(part: Part): Readable<boolean> {
  return derived(state, (s) => s.down.includes(part));
}

/**
 * The quiet line of a card whose failure the banner already speaks for ("De winkel is
 * even niet bereikbaar."), or null when the failure is the card's own to show.
 */
export function quietLine(failure: Failure, down: readonly Part[], connectionLost = false): string | null {
  if (!fromAway(failure)) return null;
  // The banner says the connection is missing: nothing here blames a service.
  if (connectionLost) return failure.command === 'play' ? PLAY_AWAITS_CONNECTION : AWAITS_CONNECTION;
  const part = partOf(failure);
  if (part === null || !down.includes(part) || PARTS[part].banner === null) return null;
  return `${capital(bannerName(part))} ${PARTS[part].plural ? 'zijn' : 'is'} even niet bereikbaar.`;
}

/**
 * Whether a failure is a service that could not be reached (or had a fault of its own), as
 * the banner speaks for it; while the connection is missing, one that came of that. A
 * download that began and then stalled is not: the service was reached.
 */
export function fromAway(failure: Failure): boolean {
  const away = failure.kind === 'offline' || failure.kind === 'server' || failure.kind === 'no_network';
  return away && failure.reason !== 'stalled' && failure.service !== null;
}

/** A card's one line while the connection is missing: no service is blamed, nothing said twice. */
export const AWAITS_CONNECTION = 'Komt zodra je weer verbinding hebt.';
const PLAY_AWAITS_CONNECTION = 'Spelen lukt weer zodra je verbinding hebt.';

/** Said once, by the banner, while a card of the open page shows what it had before its part went away. */
export const KEPT = 'Hieronder staat wat de launcher het laatst ophaalde.';

/**
 * The quiet line of a card whose part is away while its command still answers (the
 * launcher's stand-in, which says nothing about the player): `subject` names what the
 * card shows ("De vriendenlijst"), `kept` whether the card still shows what it had (the
 * banner says that, once: keepsShown).
 */
export function awayLine(subject: string, kept: boolean, connectionLost: boolean): string {
  if (connectionLost) return kept ? 'Bijwerken lukt weer zodra je verbinding hebt.' : AWAITS_CONNECTION;
  return `${subject} is nu niet bereikbaar.`;
}

// The pages whose cards show what they had before their part went away.
const keeping = writable<ReadonlySet<string>>(new Set());

/**
 * Whether the page `page` shows, below the banner, what the launcher last fetched of a part
 * that is away now; the banner then says so, once for every card. Returns the function
 * that takes it back (the page closes).
 */
export function keepsShown(page: string, kept: boolean): () => void {
  const set = (on: boolean) =>
    keeping.update((pages) => {
      if (pages.has(page) === on) return pages;
      const next = new Set(pages);
      if (on) next.add(page);
      else next.delete(page);
      return next;
    });
  set(kept);
  return () => set(false);
}

/**
 * The banner while the player's connection is missing: what it is and what to check, and,
 * where the desktop tells the network's return, that the launcher then asks again itself.
 */
export function noConnection(watched: boolean): Banner {
  const check = 'Controleer of je wifi aanstaat of je netwerkkabel vastzit';
  return {
    title: 'Geen internetverbinding',
    text: watched ? `${check}. Zodra er weer verbinding is, haalt de launcher alles opnieuw op.` : `${check}, en probeer het dan opnieuw.`,
  };
}

/** What the banner says, or null when every part it speaks for answers. */
export interface Banner {
  title: string;
  text: string;
}

/** `rest`: what the rest of the website does beside its parts in `down`. */
export function bannerFor(down: readonly Part[], rest: WebsiteRest = 'down'): Banner | null {
  const shown = down.filter((p) => PARTS[p].banner !== null);
  // The game servers alone are shown in the server list itself.
  const named = shown.length === 1 && shown[0] === 'servers' ? [] : shown;
  if (named.length === 0) return null;
  const website = named.filter(onWebsite);
  // No other part of the website answered since: it is away as a whole.
  const wholeWebsite = website.length > 0 && rest === 'down';
  if (named.length === 1 && named[0] === 'mods') {
    return { title: 'Modrinth is niet bereikbaar', text: 'Mods zoeken en installeren lukt even niet. Je eigen mods blijven gewoon werken.' };
  }
  if (website.length === named.length) {
    const parts = website.map(bannerName);
    const verb = parts.length > 1 || PARTS[website[0]].plural ? 'zijn' : 'is';
    if (wholeWebsite) return { title: 'De ZELK-website is niet bereikbaar', text: `${capital(sentenceList(parts))} ${verb} even niet bij te werken.` };
    // Said only where another part answered while these were away; else not said at all.
    return { title: `${capital(sentenceList(parts))} ${verb} niet bereikbaar`, text: rest === 'works' ? 'De rest van de ZELK-website werkt gewoon.' : '' };
  }
  const others = named.filter((p) => !onWebsite(p)).map(bannerName);
  const fromWebsite = wholeWebsite ? ['de ZELK-website'] : website.map((p) => `${bannerName(p)} van de website`);
  return { title: 'Niet alles is bereikbaar', text: `${capital(sentenceList([...fromWebsite, ...others]))} zijn even niet bereikbaar.` };
}

function capital(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function sentenceList(parts: string[]): string {
  return parts.length > 1 ? `${parts.slice(0, -1).join(', ')} en ${parts[parts.length - 1]}` : parts[0];
}

export const banner = derived([state, keeping], ([s, kept]) => {
  const b = s.connectionLost ? noConnection(s.network === false) : bannerFor(s.down, s.rest);
  return b && kept.size > 0 ? { ...b, text: b.text ? `${b.text} ${KEPT}` : KEPT } : b;
});

/** Counts retries; the page that is open loads again when it moves. */
export const retryEpoch = writable(0);

const probes = new Map<Part, () => Promise<unknown>>();
/** How the banner's "Opnieuw proberen" asks a part again. */
export function setProbe(part: Part, probe: () => Promise<unknown>): void {
  probes.set(part, probe);
}

/**
 * The banner's retry: the open page loads again, and each part that is down is asked
 * again; a read both ask is asked once.
 */
export function retryConnection(): void {
  askAllAgain(() => {
    retryEpoch.update((n) => n + 1);
    for (const part of ORDER.filter(isDown)) {
      void probes.get(part)?.().catch(() => {});
    }
  });
}

/** For tests: forgets everything seen. */
export function resetReachability(): void {
  stopSettling();
  known.clear();
  texts.clear();
  kinds.clear();
  heardAt.clear();
  upAt.clear();
  downSince.clear();
  askedAt.clear();
  askedEnd.clear();
  probes.clear();
  keeping.set(new Set());
  heard = lastAnswer = networkLostAt = 0;
  network = null;
  websiteSetUp = null;
  publish();
}
