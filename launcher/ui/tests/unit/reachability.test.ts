import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { Failure, type FailureKind } from '../../src/lib/failure';
import { banner, bannerFor, callStarted, noteOutcome, reachability, resetReachability } from '../../src/lib/offline';

// The launcher's answers when its services are away.
const STAND_IN_NEWS = [
  { title: 'Welkom bij de ZELK RP Launcher', date: '', tag: 'Launcher', body: 'Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.', image: '', video: '' },
];
const CITY_DEFAULTS = { names: [], discord: 'https://discord.example/x', version: '', fromPanel: false };
const SERVERS_AWAY = [{ name: 'Stad', address: 'a', selected: true, whitelist: false, status: { online: false, players: 0, max: 0, motd: 'Server niet bereikbaar', pingMs: 0 } }];
const REFUSED = 'Modrinth niet bereikbaar: error sending request for url (https://api.modrinth.test/v2/search): tcp connect error: Connection refused (os error 111)';

type Step = [string, { value: unknown } | { error: string; kind: FailureKind }];

/** Calls that all start before any answers, as a page's first load does. */
function together(...steps: Step[]) {
  const started = steps.map(() => callStarted());
  steps.forEach(([command, outcome], i) =>
    noteOutcome(command, started[i], 'error' in outcome ? { failure: new Failure(outcome.error, outcome.kind, command) } : outcome),
  );
}

beforeEach(() => resetReachability());

describe('which services are down', () => {
  it.each<[string, Step[], string[]]>([
    [
      'no network: the start page answers only stand-ins and one failure',
      [['news', { value: STAND_IN_NEWS }], ['updates', { error: 'Updates niet bereikbaar', kind: 'offline' }], ['city_info', { value: CITY_DEFAULTS }], ['servers_status', { value: SERVERS_AWAY }]],
      ['website', 'servers'],
    ],
    [
      'no website set up: the stand-ins are what the launcher always answers',
      [['news', { value: STAND_IN_NEWS }], ['updates', { error: 'Koppelen staat uit: linkApiUrl is niet ingesteld.', kind: 'not_configured' }], ['city_info', { value: CITY_DEFAULTS }]],
      [],
    ],
    [
      'one broken endpoint beside a working one is no outage',
      [['news', { value: [] }], ['updates', { error: 'Updates niet bereikbaar', kind: 'offline' }]],
      [],
    ],
    ['only the mod site down', [['news', { value: [] }], ['mods_search', { error: REFUSED, kind: 'offline' }]], ['mods']],
    ['a refusal from a service that answered is no outage', [['mods_search', { error: 'Deze mod is op de server niet toegestaan.', kind: 'refused' }]], []],
    ['a fault from a service that answered is no outage', [['mods_search', { error: 'Modrinth niet bereikbaar: status 503', kind: 'server' }]], []],
    ['the store and the friends list answer from this computer: they prove nothing', [['cosmetics_list', { error: REFUSED, kind: 'offline' }], ['friends', { error: REFUSED, kind: 'offline' }]], []],
  ])('%s', (_, steps, down) => {
    together(...steps);
    expect(get(reachability).down).toEqual(down);
  });

  it('a later failure outweighs an earlier answer, and a later answer clears it again', () => {
    together(['news', { value: [] }]);
    together(['social_get', { error: 'Server niet bereikbaar: error sending request', kind: 'offline' }]);
    expect(get(reachability).down).toEqual(['website']);
    expect(get(reachability).texts).toEqual(['Server niet bereikbaar: error sending request']);
    together(['news', { value: [{ title: 'x' }] }]);
    expect(get(reachability).down).toEqual([]);
  });

  it('visiting another page does not clear what is down', () => {
    together(['mods_search', { error: REFUSED, kind: 'offline' }]);
    together(['news', { value: [] }], ['city_info', { value: { ...CITY_DEFAULTS, fromPanel: true } }], ['servers_status', { value: [] }]);
    expect(get(banner)?.title).toBe('Modrinth is niet bereikbaar');
  });
});

describe('the banner', () => {
  it.each<[string[], string | null]>([
    [[], null],
    [['servers'], null],
    [['mods'], 'Modrinth is niet bereikbaar: Mods zoeken en installeren lukt even niet. Je eigen mods blijven gewoon werken.'],
    [['website'], 'De ZELK-website is niet bereikbaar: Nieuws, winkel en vrienden zijn even niet bij te werken.'],
    [['website', 'servers', 'mods'], 'Geen verbinding: Nieuws, winkel, servers en mods zijn even niet bij te werken. Controleer je internetverbinding.'],
    [['website', 'servers'], 'Geen verbinding: Nieuws, winkel en servers zijn even niet bij te werken. Controleer je internetverbinding.'],
  ])('%j', (down, text) => {
    const b = bannerFor(down as never);
    expect(b ? `${b.title}: ${b.text}` : null).toBe(text);
  });
});
