import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Failure, type FailureKind, type FailureService, type WebsiteArea } from '../../src/lib/failure';
import { AWAITS_CONNECTION, awayLine, banner, bannerFor, keepsShown, KEPT, NETWORK_SETTLE_MS, noteNetwork, noteOutcome, noteState, quietLine, reachability, resetReachability, retryConnection, setProbe, type Part, type WebsiteRest } from '../../src/lib/offline';

const SERVERS_AWAY = [{ name: 'Stad', address: 'a', selected: true, whitelist: false, status: { online: false, players: 0, max: 0, motd: 'Server niet bereikbaar', pingMs: 0 } }];
const SERVERS_UP = [{ ...SERVERS_AWAY[0], status: { ...SERVERS_AWAY[0].status, online: true } }];
const REFUSED = 'tcp connect error: Connection refused (os error 111)';

// As the events come: a name this page does not know is possible on the wire.
type State = [service: string, area: string, reachable: boolean];
const tell = (...states: State[]) => states.forEach(([s, a, r]) => noteState(s as FailureService, (a || null) as WebsiteArea | null, r));
const down = () => get(reachability).down;

beforeEach(() => resetReachability());

describe('each part from its own last answer', () => {
  it.each<[string, State[], Part[]]>([
    ['the news alone', [['website', 'news', false], ['website', 'store', true], ['website', 'friends', true]], ['news']],
    ['the store alone, while news and friends answer', [['website', 'store', false], ['website', 'news', true], ['website', 'friends', true]], ['store']],
    ['the mod site alone', [['mods', '', false], ['website', 'news', true]], ['mods']],
    ['the Java service: for the play card, not the banner', [['java', '', false]], ['java']],
    ['a part that came back', [['website', 'store', false], ['website', 'store', true]], []],
    ['parts the page does not know are left out', [['website', 'elsewhere', false], ['nowhere', '', false]], []],
  ])('%s', (_, states, parts) => {
    tell(...states);
    expect(down()).toEqual(parts);
  });

  it('a command that answered is no evidence: the signed-out store and friends answer from this computer', () => {
    tell(['website', 'store', false], ['website', 'friends', false]);
    noteOutcome('cosmetics_list', { value: [] });
    noteOutcome('friends', { value: [] });
    noteOutcome('discord_status', { value: { configured: true, linked: false } });
    expect(down()).toEqual(['friends', 'store']);
  });

  it("a failure's text goes to the details only when its part is down", () => {
    const failure = new Failure(REFUSED, 'offline', 'shop_packs', 'website', null, 'store');
    noteOutcome('shop_packs', { failure });
    expect(get(reachability)).toMatchObject({ down: [], texts: [] });
    tell(['website', 'store', false]);
    noteOutcome('shop_packs', { failure });
    expect(get(reachability)).toMatchObject({ down: ['store'], texts: [REFUSED] });
    tell(['website', 'store', true]);
    expect(get(reachability)).toMatchObject({ down: [], texts: [] });
  });

  it('a failure of the website speaks for the part its request named, whatever the command', () => {
    tell(['website', 'store', false]);
    for (const command of ['cosmetics_list', 'shop_packs', 'wheel_set', 'accounts_list'] as const) {
      expect(quietLine(new Failure(REFUSED, 'server', command, 'website', null, 'store'), down()), command).toBe('De winkel is even niet bereikbaar.');
    }
    expect(quietLine(new Failure(REFUSED, 'server', 'shop_packs', 'website'), down())).toBeNull();
  });

  it('every game server away is the game servers down; one answering clears it', () => {
    noteOutcome('servers_status', { value: SERVERS_AWAY });
    expect(down()).toEqual(['servers']);
    noteOutcome('servers_status', { value: SERVERS_UP });
    expect(down()).toEqual([]);
  });

  it('a website that is not set up is known from the reason, not the text', () => {
    noteOutcome('updates', { failure: new Failure('Koppelen staat uit: x', 'not_configured', 'updates', 'website') });
    expect(get(reachability).website).toBeNull();
    noteOutcome('updates', { failure: new Failure('x', 'not_configured', 'updates', 'website', 'link_off') });
    expect(get(reachability).website).toBe(false);
  });
});

describe('the banner', () => {
  it.each<[Part[], WebsiteRest, string | null]>([
    [[], 'down', null],
    [['servers'], 'down', null],
    [['java', 'game_files', 'logs', 'webhook'], 'down', null],
    [['mods'], 'works', 'Modrinth is niet bereikbaar: Mods zoeken en installeren lukt even niet. Je eigen mods blijven gewoon werken.'],
    [['store'], 'works', 'De winkel is niet bereikbaar: De rest van de ZELK-website werkt gewoon.'],
    [['posts'], 'works', 'De updateberichten zijn niet bereikbaar: De rest van de ZELK-website werkt gewoon.'],
    // the rest not known: nothing said of it
    [['news'], 'unknown', 'Het nieuws is niet bereikbaar: '],
    [['friends'], 'down', 'De ZELK-website is niet bereikbaar: Vrienden zijn even niet bij te werken.'],
    [['news', 'store', 'friends'], 'down', 'De ZELK-website is niet bereikbaar: Het nieuws, de winkel en vrienden zijn even niet bij te werken.'],
    [['store', 'mods', 'servers'], 'works', 'Niet alles is bereikbaar: De winkel van de website, Modrinth en de servers zijn even niet bereikbaar.'],
    [['news', 'posts', 'panel', 'servers'], 'down', 'Niet alles is bereikbaar: De ZELK-website en de servers zijn even niet bereikbaar.'],
  ])('%j beside a rest that is %s', (parts, rest, text) => {
    const b = bannerFor(parts, rest);
    expect(b ? `${b.title}: ${b.text}` : null).toBe(text);
  });

  // What the rest of the website does, from the order the launcher's words came in.
  it.each<[string, State[], string]>([
    ['a part answers after another went away', [['website', 'news', true], ['website', 'news', false], ['website', 'panel', true]], 'Het nieuws is niet bereikbaar: De rest van de ZELK-website werkt gewoon.'],
    // The link answered at the start and cannot be asked again here; everything asked since fails.
    ['an answer from before the outage, with nothing left to ask', [['website', 'link', true], ['website', 'news', true], ['website', 'friends', true], ['website', 'news', false], ['website', 'friends', false]], 'De ZELK-website is niet bereikbaar: Het nieuws en vrienden zijn even niet bij te werken.'],
    ['nothing of the website answered', [['website', 'news', false], ['mods', '', true]], 'De ZELK-website is niet bereikbaar: Het nieuws is even niet bij te werken.'],
    ['the part that went away comes back', [['website', 'news', true], ['website', 'news', false], ['website', 'panel', true], ['website', 'news', true]], 'none'],
  ])('%s', (_, states, text) => {
    tell(...states);
    const b = get(banner);
    expect(b ? `${b.title}: ${b.text}` : 'none').toBe(text);
  });

  // A part that answered before the outage began is asked again, once: its new word says
  // whether the rest of the website still answers.
  const settled = () => new Promise((r) => setTimeout(r, 0));
  const shown = () => {
    const b = get(banner);
    return b ? `${b.title}: ${b.text}` : 'none';
  };
  it.each<[string, State[], string]>([
    ['it answers: the rest works', [['website', 'panel', true]], 'Het nieuws is niet bereikbaar: De rest van de ZELK-website werkt gewoon.'],
    ['it fails too: the website is away', [['website', 'panel', false]], 'De ZELK-website is niet bereikbaar: Het nieuws en de stadsinformatie zijn even niet bij te werken.'],
    ['it brings no word: nothing speaks for the rest', [], 'De ZELK-website is niet bereikbaar: Het nieuws is even niet bij te werken.'],
  ])('asked again, %s', async (_, word, text) => {
    let asked = 0;
    setProbe('panel', async () => {
      asked += 1;
      tell(...word);
    });
    tell(['website', 'news', true], ['website', 'panel', true], ['website', 'news', false]);
    expect(shown()).toBe('Het nieuws is niet bereikbaar: ');
    tell(['website', 'news', false]);
    await settled();
    expect(shown()).toBe(text);
    expect(asked).toBe(1);
  });

  it('follows the launcher, not the page looked at', () => {
    tell(['website', 'store', false], ['website', 'news', true]);
    expect(get(banner)?.title).toBe('De winkel is niet bereikbaar');
    // the start page's answers do not clear the store
    noteOutcome('news', { value: [] });
    noteOutcome('city_info', { value: { fromPanel: true } });
    expect(get(banner)?.title).toBe('De winkel is niet bereikbaar');
  });

  it('says once that the cards below show what the launcher last fetched, however many do', () => {
    tell(['website', 'friends', false], ['website', 'discord', false], ['website', 'news', true]);
    const stop = keepsShown('community', true);
    keepsShown('community', true);
    expect(get(banner)?.text).toBe(`De rest van de ZELK-website werkt gewoon. ${KEPT}`);
    const lines = [awayLine('De vriendenlijst', true, false), awayLine('Je speelgroep', true, false), awayLine('De Discord-koppeling', true, false)];
    expect(lines).toEqual(['De vriendenlijst is nu niet bereikbaar.', 'Je speelgroep is nu niet bereikbaar.', 'De Discord-koppeling is nu niet bereikbaar.']);
    // the page closes: nothing of it is below the banner any more
    stop();
    expect(get(banner)?.text).toBe('De rest van de ZELK-website werkt gewoon.');
  });

  it('its retry asks every part that is down again, and only those', () => {
    const asked: string[] = [];
    for (const part of ['news', 'store', 'mods', 'friends'] as Part[]) setProbe(part, async () => asked.push(part));
    tell(['website', 'news', false], ['mods', '', false], ['website', 'friends', true]);
    retryConnection();
    expect(asked).toEqual(['news', 'mods']);
  });
});

describe("a card's failure the banner speaks for", () => {
  it.each<[Failure, Part[], string | null]>([
    [new Failure(REFUSED, 'offline', 'shop_packs', 'website', null, 'store'), ['store'], 'De winkel is even niet bereikbaar.'],
    [new Failure(REFUSED, 'server', 'mods_search', 'mods'), ['mods'], 'Modrinth is even niet bereikbaar.'],
    // another part down does not quiet this card
    [new Failure(REFUSED, 'offline', 'shop_packs', 'website', null, 'store'), ['news'], null],
    // a 404 or a refusal is the card's own to say
    [new Failure(REFUSED, 'not_found', 'mods_install', 'mods'), ['mods'], null],
    // a failure that names no service is never the banner's
    [new Failure(REFUSED, 'offline', 'shop_packs'), ['store'], null],
    // nor a download that began and then stalled: the card says it stalls
    [new Failure(REFUSED, 'offline', 'mods_install', 'mods', 'stalled'), ['mods'], null],
  ])('%s', (failure, parts, line) => {
    expect(quietLine(failure, parts)).toBe(line);
  });
});

describe("the player's own connection", () => {
  type Word = ['state', string, string, boolean, string?] | ['network', boolean];
  const hear = (words: Word[]) =>
    words.forEach((w) =>
      w[0] === 'network' ? noteNetwork(w[1]) : noteState(w[1] as FailureService, (w[2] || null) as WebsiteArea | null, w[3], w[4] as FailureKind | undefined),
    );
  const NO_NETWORK = 'Geen internetverbinding';

  it.each<[string, Word[], string | null]>([
    ['every part failed for want of a network', [['state', 'website', 'news', false, 'no_network'], ['state', 'mods', '', false, 'no_network']], NO_NETWORK],
    ['the desktop says there is none, whatever the parts failed with', [['network', false], ['state', 'website', 'news', false, 'offline']], NO_NETWORK],
    ['the desktop says so before anything was asked', [['network', false]], NO_NETWORK],
    // a part that answers after the network went proves there is one: its name alone did not resolve
    ['one name did not resolve while another part answers', [['state', 'website', 'news', false, 'no_network'], ['state', 'mods', '', true]], 'De ZELK-website is niet bereikbaar'],
    ['the desktop says none, but a part answers since', [['network', false], ['state', 'mods', '', true]], null],
    ['a server that refuses is the server', [['state', 'website', 'news', false, 'offline'], ['state', 'website', 'store', false, 'no_network']], 'De ZELK-website is niet bereikbaar'],
    ['the network came back and the parts answer', [['network', false], ['state', 'website', 'news', false, 'no_network'], ['network', true], ['state', 'website', 'news', true]], null],
  ])('%s', (_, words, title) => {
    hear(words);
    expect(get(banner)?.title ?? null).toBe(title);
    expect(get(reachability).connectionLost).toBe(title === NO_NETWORK);
  });

  it('says what to check, and that the launcher asks again only where the desktop tells the return', () => {
    hear([['state', 'website', 'news', false, 'no_network']]);
    expect(get(banner)?.text).toBe('Controleer of je wifi aanstaat of je netwerkkabel vastzit, en probeer het dan opnieuw.');
    hear([['network', false]]);
    expect(get(banner)?.text).toBe('Controleer of je wifi aanstaat of je netwerkkabel vastzit. Zodra er weer verbinding is, haalt de launcher alles opnieuw op.');
  });

  it('no Details name a service or an address meanwhile', () => {
    hear([['state', 'game_files', '', false, 'offline'], ['state', 'website', 'posts', false, 'offline']]);
    noteOutcome('updates', { failure: new Failure('Updates niet bereikbaar', 'offline', 'updates', 'website', null, 'posts') });
    noteOutcome('play', { failure: new Failure('De ZELK-bestanden zijn niet te downloaden (http://127.0.0.1:9/manifest.json)', 'offline', 'play', 'game_files') });
    expect(get(reachability).texts).toHaveLength(2);
    hear([['network', false]]);
    expect(get(reachability)).toMatchObject({ connectionLost: true, texts: [] });
    // once a part answers again, what is still down is said with its text
    hear([['network', true], ['state', 'website', 'news', true]]);
    expect(get(reachability).texts).toEqual(['Updates niet bereikbaar', 'De ZELK-bestanden zijn niet te downloaden (http://127.0.0.1:9/manifest.json)']);
  });

  it('no card blames a service meanwhile, Spelen included', () => {
    hear([['network', false], ['state', 'website', 'store', false, 'no_network'], ['state', 'game_files', '', false, 'no_network']]);
    const { down, connectionLost } = get(reachability);
    expect(quietLine(new Failure(REFUSED, 'no_network', 'shop_packs', 'website'), down, connectionLost)).toBe(AWAITS_CONNECTION);
    expect(quietLine(new Failure(REFUSED, 'no_network', 'play', 'game_files'), down, connectionLost)).toBe('Spelen lukt weer zodra je verbinding hebt.');
    // what is this computer's own stays the card's to say
    expect(quietLine(new Failure('vol', 'disk_full', 'play'), down, connectionLost)).toBeNull();
  });

  describe('the network back', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    const asked: string[] = [];
    const awayWithoutNetwork = () => {
      asked.length = 0;
      for (const part of ['news', 'mods'] as Part[]) setProbe(part, async () => asked.push(part));
      hear([['network', false], ['state', 'website', 'news', false, 'no_network'], ['state', 'mods', '', false, 'no_network'], ['network', false]]);
    };

    it('asks every part that is down again, by itself and once, when it has stayed', () => {
      awayWithoutNetwork();
      hear([['network', true], ['network', true]]);
      vi.advanceTimersByTime(NETWORK_SETTLE_MS - 1);
      expect(asked).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(asked).toEqual(['news', 'mods']);
      vi.advanceTimersByTime(10 * NETWORK_SETTLE_MS);
      expect(asked).toEqual(['news', 'mods']);
    });

    it('a flapping route asks once it holds, not at every return', () => {
      awayWithoutNetwork();
      // 32 returns in 20 s, each gone again before it settled
      for (let flip = 0; flip < 32; flip++) {
        hear([['network', true]]);
        vi.advanceTimersByTime(NETWORK_SETTLE_MS / 3 + (flip % 3) * 100);
        hear([['network', false]]);
        vi.advanceTimersByTime(200);
      }
      expect(asked).toEqual([]);
      hear([['network', true]]);
      vi.advanceTimersByTime(NETWORK_SETTLE_MS);
      expect(asked).toEqual(['news', 'mods']);
      // a later loss and return that holds is a span of its own: asked once more
      hear([['network', false], ['network', true]]);
      vi.advanceTimersByTime(NETWORK_SETTLE_MS);
      expect(asked).toEqual(['news', 'mods', 'news', 'mods']);
    });
  });
});
