// Which outside services the launcher can reach, each on its own: the community website,
// the game servers and the mod site. The page shows one calm banner that names what is
// down, and the cards of a service that is down show a quiet line instead of red boxes.
//
// Some commands never fail when their service is away: they answer a fixed stand-in (the
// welcome news item, the city panel's defaults, every server offline). Those answers
// count as "not reachable" too, so the banner follows what the services do, not which
// page the player happens to look at.
import { derived, writable, type Readable } from 'svelte/store';
import type { Failure } from './failure';
import { isNewsPlaceholder, readNews } from './news';

export type Service = 'website' | 'servers' | 'mods';

// The commands whose answer tells whether their service is reachable. The store's and
// the friends' commands are left out: signed out they answer from this computer.
const SERVICE_OF: Record<string, Service> = {
  news: 'website',
  updates: 'website',
  city_info: 'website',
  social_get: 'website',
  discord_status: 'website',
  shop_packs: 'website',
  cosmetics_wallet: 'website',
  link_verify: 'website',
  servers_status: 'servers',
  mods_search: 'mods',
  mods_compat: 'mods',
  mods_install: 'mods',
  shader_packs: 'mods',
};

/**
 * "Koppelen staat uit: …": the launcher has no website set up, so nothing of it is down.
 * The kind alone does not tell this: other website commands are "not configured" for
 * reasons of their own (no Discord app).
 */
const WEBSITE_UNSET = /^Koppelen staat uit\b/;

type Evidence = 'up' | 'down' | 'stand-in';
interface Outcome {
  evidence: Evidence;
  started: number;
  answered: number;
  /** The launcher's text of a failure. */
  text?: string;
}

export interface Reachability {
  /** Services that are known to be away, in a fixed order. */
  down: Service[];
  /** The launcher has a website set up (true), none (false), or that is not known yet. */
  website: boolean | null;
  /** The launcher's own texts of the failures behind `down`, for "Details". */
  texts: string[];
}

let clock = 0;
const outcomes = new Map<string, Outcome>();
let websiteSetUp: boolean | null = null;
const state = writable<Reachability>({ down: [], website: null, texts: [] });

/** Marks the start of a call, for telling older answers from newer ones. */
export function callStarted(): number {
  return ++clock;
}

function evidenceOf(command: string, service: Service, value: unknown): Evidence {
  if (service === 'servers') {
    const list = Array.isArray(value) ? value : [];
    const online = list.some((s) => (s as { status?: { online?: unknown } })?.status?.online === true);
    return list.length > 0 && !online ? 'stand-in' : 'up';
  }
  if (command === 'news') return isNewsPlaceholder(readNews(value)) ? 'stand-in' : 'up';
  if (command === 'city_info') return (value as { fromPanel?: unknown } | null)?.fromPanel === true ? 'up' : 'stand-in';
  return 'up';
}

/** A service is down when what it last said came after every sign of life from it. */
function isDown(service: Service): boolean {
  let lastUp = -1;
  let lastDown = -1;
  for (const [command, o] of outcomes) {
    if (SERVICE_OF[command] !== service) continue;
    if (o.evidence === 'up') lastUp = Math.max(lastUp, o.answered);
    // A stand-in is the website's way of being away only where a website is set up;
    // every server offline is what an unreachable game server looks like.
    else if (o.evidence === 'down' || service !== 'website' || websiteSetUp === true) lastDown = Math.max(lastDown, o.started);
  }
  if (service === 'website' && websiteSetUp === false) return false;
  return lastDown > lastUp;
}

function publish(): void {
  const down = (['website', 'servers', 'mods'] as const).filter(isDown);
  const texts = [...outcomes].filter(([c, o]) => o.text && down.includes(SERVICE_OF[c])).map(([, o]) => o.text as string);
  state.set({ down, website: websiteSetUp, texts: [...new Set(texts)] });
}

/** Called with every command's outcome: its value, or its failure. */
export function noteOutcome(command: string, started: number, outcome: { value: unknown } | { failure: Failure }): void {
  const answered = ++clock;
  if (command === 'app_info' && 'value' in outcome) {
    const enabled = (outcome.value as { linkEnabled?: unknown } | null)?.linkEnabled;
    if (typeof enabled === 'boolean') websiteSetUp = enabled;
  }
  const service = SERVICE_OF[command];
  if (!service) {
    if (command === 'app_info') publish();
    return;
  }
  let evidence: Evidence | null;
  if ('failure' in outcome) {
    const { kind, text } = outcome.failure;
    if (service === 'website' && WEBSITE_UNSET.test(text)) {
      websiteSetUp = false;
      evidence = null;
    } else {
      evidence = kind === 'offline' ? 'down' : null;
      // A website that answered at all is set up, even when the answer was a refusal.
      if (service === 'website' && websiteSetUp === null) websiteSetUp = true;
    }
  } else {
    evidence = evidenceOf(command, service, outcome.value);
    if (service === 'website' && evidence === 'up') websiteSetUp = true;
  }
  if (evidence) outcomes.set(command, { evidence, started, answered, text: 'failure' in outcome ? outcome.failure.text : undefined });
  else outcomes.delete(command);
  publish();
}

export const reachability: Readable<Reachability> = { subscribe: state.subscribe };

/** The website is set up but does not answer: its cards say so instead of "nothing yet". */
export const websiteDown = derived(state, (s) => s.down.includes('website'));

/** What the banner says, or null when every service answers. */
export interface Banner {
  title: string;
  text: string;
}

export function bannerFor(down: readonly Service[]): Banner | null {
  // One game server that is away is shown in the server list itself; only beside
  // another service that is away does it point to the connection.
  const named = down.length === 1 && down[0] === 'servers' ? [] : down;
  if (named.length === 0) return null;
  if (named.length > 1) {
    const parts = named.flatMap((s) => ({ website: ['nieuws', 'winkel'], servers: ['servers'], mods: ['mods'] })[s]);
    return { title: 'Geen verbinding', text: `${sentenceList(parts)} zijn even niet bij te werken. Controleer je internetverbinding.` };
  }
  if (named[0] === 'website') return { title: 'De ZELK-website is niet bereikbaar', text: 'Nieuws, winkel en vrienden zijn even niet bij te werken.' };
  return { title: 'Modrinth is niet bereikbaar', text: 'Mods zoeken en installeren lukt even niet. Je eigen mods blijven gewoon werken.' };
}

function capital(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function sentenceList(parts: string[]): string {
  const text = parts.length > 1 ? `${parts.slice(0, -1).join(', ')} en ${parts[parts.length - 1]}` : parts[0];
  return capital(text);
}

export const banner = derived(state, (s) => bannerFor(s.down));

/** Counts retries; the page that is open loads again when it moves. */
export const retryEpoch = writable(0);

const probes = new Map<Service, () => Promise<unknown>>();
/** How the banner's "Opnieuw proberen" asks a service again when the open page does not. */
export function setProbe(service: Service, probe: () => Promise<unknown>): void {
  probes.set(service, probe);
}

/** The banner's retry: the open page loads again, and each service that is down is asked again. */
export function retryConnection(): void {
  retryEpoch.update((n) => n + 1);
  for (const service of (['website', 'servers', 'mods'] as const).filter(isDown)) {
    void probes.get(service)?.().catch(() => {});
  }
}

/** For tests: forgets everything seen. */
export function resetReachability(): void {
  outcomes.clear();
  websiteSetUp = null;
  clock = 0;
  publish();
}
