import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LARGE, SMALLEST } from './firstview.e2e.js';
import { NEWS, NOT_LOGGED_IN, SERVERS, linkedReplies, unanswered } from './fixtures.js';

// What the real launcher answers with no network at all: the news and city calls their
// fixed stand-ins, every server its offline record, the update posts their failure.
const STAND_IN_NEWS = [{ title: 'Welkom bij de ZELK RP Launcher', date: '', tag: 'Launcher', body: 'Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.', image: '', video: '' }];
const AWAY = SERVERS.map((s) => ({ ...s, status: { online: false, players: 0, max: 0, motd: 'Server niet bereikbaar', pingMs: 0 } }));
const OFFLINE = {
  news: { ok: STAND_IN_NEWS },
  updates: { err: 'Updates niet bereikbaar', kind: 'offline' },
  city_info: { ok: { names: [], discord: 'https://discord.example.test/zelk', version: '', fromPanel: false } },
  servers_status: { ok: AWAY },
};

const SURFACE = JSON.parse(readFileSync(new URL('../../src/lib/command-surface.json', import.meta.url), 'utf8'));

// What HTTP clients and the operating system write, with and without the launcher's Dutch
// lead, each with the kind the launcher names beside it.
const CLIENT_FAILURES = [
  ['error sending request for url (https://api.zelk.test/api/launcher/news?x=%5B%5B%5D%5D): error trying to connect: tcp connect error: Connection refused (os error 111)', 'offline'],
  ['Download request failed with status: 404 Not Found (https://cdn.zelk.test/client.jar)', 'not_found'],
  ['Modrinth niet bereikbaar: error sending request for url (https://api.modrinth.test/v2/search?facets=%5B%5B%22categories%22%5D%5D) (os error 111)', 'offline'],
  ['Permission denied (os error 13)', 'no_access'],
  ['No space left on device (os error 28)', 'disk_full'],
  ['Antwoord van de server onleesbaar: expected value at line 1 column 1', 'server'],
];
const CLIENT_TEXTS = CLIENT_FAILURES.map(([text]) => text);
// What a player may not read without opening "Details".
const RAW = /[a-z]+:\/\/|os error|%[0-9A-F]{2}|\b[a-z]+[A-Z]\w*Url\b|launcher\.json/;

const PAGES = ['start', 'mods', 'winkel', 'galerij', 'community', 'instellingen', 'account', 'over'];

// What the launcher sends when a request to a service part ends: it answered or not.
async function tell(t, states) {
  for (const [service, area, reachable] of states) await t.emit('service-state', { service, area, reachable });
}

async function visibleText(page) {
  // innerText leaves out what is not drawn, such as a closed "Details".
  return page.evaluate(() => document.body.innerText);
}

export const errorTests = [
  [
    'every command failing with a client text: no address, error number or percent-encoding before "Details"',
    async (t) => {
      for (const [offset, label] of [[0, 'verbinding'], [3, 'bestanden']]) {
        const replies = Object.fromEntries(
          SURFACE.commands.map((c, i) => {
            const [err, kind] = CLIENT_FAILURES[(i + offset) % CLIENT_FAILURES.length];
            return [c.name, { err, kind }];
          }),
        );
        const page = await t.open('index.html', { replies, viewport: SMALLEST });
        for (const id of PAGES) {
          await page.evaluate((h) => (location.hash = `#/${h}`), id);
          await page.locator(`main[data-page="${id}"]`).waitFor();
          // Every tab of the page, so each one's calls have failed too.
          for (const tab of await page.locator('main [role="tab"]').all()) {
            await tab.click();
            await t.settled();
            const text = await visibleText(page);
            assert.doesNotMatch(text, RAW, `${label}: ${id}, tab ${await tab.innerText()}`);
          }
          await page.waitForFunction(() => !document.querySelector('main [aria-busy="true"]'));
          await t.settled();
          const text = await visibleText(page);
          assert.doesNotMatch(text, RAW, `${label}: ${id}`);
        }
        // A failed start, too.
        await page.evaluate(() => (location.hash = '#/start'));
        const play = page.getByRole('button', { name: 'Spelen', exact: true });
        if ((await play.count()) && (await play.isEnabled())) {
          await play.click();
          await page.getByRole('alert').first().waitFor();
          assert.doesNotMatch(await visibleText(page), RAW, `${label}: play`);
        }
        await t.shot(`fouten-${label}`);
        // Behind "Details" the launcher's texts stay, selectable for support.
        const details = page.locator('details');
        assert.ok((await details.count()) > 0, `${label}: no details`);
        for (const one of await details.all()) {
          await one.locator('summary').click();
          const raw = one.locator('pre');
          for (const line of (await raw.innerText()).split('\n')) assert.ok(CLIENT_TEXTS.includes(line), line);
          assert.equal(await raw.evaluate((el) => getComputedStyle(el).userSelect), 'text');
        }
        await t.axe(`every command failing (${label})`);
        await page.close();
      }
    },
  ],
  [
    'without a connection: the launcher says each part is away; one calm banner with one retry on every page, quiet cards, and the retry asks again',
    async (t) => {
      for (const [name, viewport] of [['', SMALLEST], ['-groot', LARGE]]) {
        const page = await t.open('index.html', { replies: OFFLINE, viewport });
        await page.getByTestId('servers').waitFor();
        await tell(t, [['website', 'news', false], ['website', 'posts', false], ['website', 'panel', false]]);
        const banner = page.getByTestId('offline-banner');
        await banner.getByText('Niet alles is bereikbaar').waitFor();
        await banner.getByText('De ZELK-website en de servers zijn even niet bereikbaar.').waitFor();
        // The news is away, not empty, and no card says it in red.
        await page.locator('#news').getByText('Het nieuws is nu niet bereikbaar.').waitFor();
        await page.locator('#city').getByText('De stadsinformatie is nu niet bereikbaar.').waitFor();
        await page.locator('#update-posts').getByText('De updateberichten zijn nu niet bereikbaar.').waitFor();
        await t.settled();
        assert.equal(await page.getByRole('alert').count(), 0, 'red boxes beside the banner');
        assert.equal(await page.getByRole('button', { name: 'Opnieuw proberen' }).count(), 1);
        await t.shot(`start-geen-verbinding${name}`);
        if (name) continue;
        await t.axe('start page without a connection');
        // The banner follows the launcher, not the page looked at.
        for (const id of ['mods', 'winkel', 'community', 'start']) {
          await page.evaluate((h) => (location.hash = `#/${h}`), id);
          await page.locator(`main[data-page="${id}"]`).waitFor();
          await t.settled();
          await banner.getByText('Niet alles is bereikbaar').waitFor();
        }
        // The connection comes back: the retry asks every part that is down again.
        await t.set('news', { ok: NEWS });
        await t.set('servers_status', { ok: SERVERS });
        const before = { news: (await t.calls('news')).length, city: (await t.calls('city_info')).length, updates: (await t.calls('updates')).length };
        await banner.getByRole('button', { name: 'Opnieuw proberen' }).click();
        await t.waitForCall('news', { count: before.news + 1 });
        await t.waitForCall('city_info', { count: before.city + 1 });
        await t.waitForCall('updates', { count: before.updates + 1 });
        await tell(t, [['website', 'news', true], ['website', 'posts', true], ['website', 'panel', true]]);
        await page.getByTestId('news').getByText('Nieuwe wijk geopend').waitFor();
        await banner.waitFor({ state: 'detached' });
      }
    },
  ],
  [
    'no network at all: the connection is said missing once, with what to check, on every page; nothing blames a service, Spelen included; its return asks again by itself, once, and ends what the outage caused',
    async (t) => {
      const noNetwork = (service, area, err) => ({ err, kind: 'no_network', service, events: [['service-state', { service, area, reachable: false, kind: 'no_network' }]] });
      const filesGone = 'Manifest niet bereikbaar: server niet gevonden (cdn.zelk.test)';
      const page = await t.open('index.html', {
        replies: {
          ...OFFLINE,
          updates: noNetwork('website', 'posts', 'Updates niet bereikbaar: server niet gevonden (zelk.example.test)'),
          play: noNetwork('game_files', '', filesGone),
          // The background pass (updating in the background is on) found no network either.
          prefetch_status: { ok: { state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw', failure: { message: filesGone, kind: 'no_network', service: 'game_files' } } },
        },
        viewport: SMALLEST,
      });
      await t.waitForCall('main_ready');
      await t.emit('network-state', false);
      for (const [service, area] of [['website', 'news'], ['website', 'panel']]) {
        await t.emit('service-state', { service, area, reachable: false, kind: 'no_network' });
      }
      const banner = page.getByTestId('offline-banner');
      await banner.getByText('Geen internetverbinding').waitFor();
      await banner.getByText('Controleer of je wifi aanstaat of je netwerkkabel vastzit.', { exact: false }).waitFor();
      const pass = page.getByTestId('prefetch');
      await pass.getByText('Bijwerken lukt weer zodra je verbinding hebt.', { exact: true }).waitFor();
      assert.equal(await pass.getByRole('button', { name: 'Nu bijwerken' }).count(), 0);
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      await page.getByTestId('play-hero').getByText('Spelen lukt weer zodra je verbinding hebt.').waitFor();
      await t.emit('server-offline', true);
      await t.emit('service-state', { service: 'game_files', area: '', reachable: false, kind: 'no_network' });
      await t.settled();
      // Said once: no red box, no card naming a service or its server, one retry.
      const blames = /niet bereikbaar|heeft het even druk|spelbestanden|updateserver|ZELK-website/;
      for (const id of ['start', 'mods', 'winkel', 'community']) {
        await page.evaluate((h) => (location.hash = `#/${h}`), id);
        await page.locator(`main[data-page="${id}"]`).waitFor();
        await t.settled();
        await banner.getByText('Geen internetverbinding').waitFor();
        const text = await page.locator('main').innerText();
        assert.equal((text.match(/Geen internetverbinding/g) ?? []).length, 1, `${id}: ${JSON.stringify(text)}`);
        assert.doesNotMatch(text, blames, `${id}: ${JSON.stringify(text.match(blames)?.input.slice(Math.max(0, (text.match(blames)?.index ?? 0) - 80), (text.match(blames)?.index ?? 0) + 80))}`);
        assert.equal(await page.getByRole('alert').count(), 0, `a red box on ${id}`);
        assert.equal(await page.getByRole('button', { name: 'Opnieuw proberen' }).count(), 1, id);
        // Nor do the Details: every text there names a service or an address.
        assert.equal(await banner.getByTestId('offline-details').count(), 0, `Details on ${id}`);
      }
      await page.evaluate(() => (location.hash = '#/start'));
      await page.locator('#news').getByText('Komt zodra je weer verbinding hebt.').waitFor();
      // No server is blamed either: a ping that found no network says nothing of it.
      const rows = page.getByTestId('servers').locator('li');
      await rows.first().getByText('Status onbekend').waitFor();
      assert.deepEqual(await rows.evaluateAll((li) => li.map((r) => r.dataset.state)), AWAY.map(() => 'unknown'));
      assert.equal(await page.getByTestId('servers').getByText('Offline').count(), 0);
      await page.getByTestId('hero-server').getByText('ZELK Stad · status onbekend').waitFor();
      // Grey, not the red of a server that is down.
      const red = await page.evaluate(() =>
        [...document.querySelectorAll('.status-dot, .players')].filter((n) => [getComputedStyle(n).color, getComputedStyle(n).backgroundColor].includes('rgb(255, 122, 122)')).length,
      );
      assert.equal(red, 0, 'a server drawn red');
      await t.shot('start-geen-netwerk');
      await t.axe('start page without a network');

      // The network back (and staying a few seconds): the page asks every part that was down
      // again, the servers included, without a press.
      await t.set('news', { ok: NEWS, events: [['service-state', { service: 'website', area: 'news', reachable: true }]] });
      await t.set('servers_status', { ok: SERVERS });
      const asked = async () => Object.fromEntries(await Promise.all(['news', 'city_info', 'updates', 'servers_status'].map(async (c) => [c, (await t.calls(c)).length])));
      const before = await asked();
      await t.emit('network-state', true);
      await t.waitForCall('news', { count: before.news + 1 });
      await t.waitForCall('city_info', { count: before.city_info + 1 });
      await t.waitForCall('updates', { count: before.updates + 1 });
      await page.getByTestId('news').getByText('Nieuwe wijk geopend').waitFor();
      await page.getByTestId('hero-server').getByText('ZELK Stad · 87/200 online').waitFor();
      await page.getByTestId('servers').getByText('87 / 200 spelers').waitFor();
      await banner.getByText('Geen internetverbinding').waitFor({ state: 'detached' });
      // Each asked once: the page loaded again and the banner's retry share one answer.
      assert.deepEqual(await asked(), Object.fromEntries(Object.entries(before).map(([c, n]) => [c, n + 1])));
      // The failed Spelen ended with the outage: no red box telling to check a connection
      // that is back, and Spelen ready; the background pass says it can update again.
      await t.settled();
      const hero = page.getByTestId('play-hero');
      assert.equal(await page.getByRole('alert').count(), 0, 'a red box after the return');
      assert.doesNotMatch(await hero.innerText(), /Controleer|verbinding hebt|niet te vinden/);
      assert.notEqual(await page.getByRole('button', { name: 'Spelen', exact: true }).getAttribute('aria-busy'), 'true');
      await pass.getByText('De verbinding is terug; bijwerken kan weer.', { exact: true }).waitFor();
      await pass.getByRole('button', { name: 'Nu bijwerken' }).waitFor();
    },
  ],
  [
    'one service down at a time: the banner names exactly that one, on every page, until it answers again',
    async (t) => {
      const cases = [
        ['website', 'store', 'De winkel is niet bereikbaar', 'winkel', 'cosmetics_list'],
        ['website', 'news', 'Het nieuws is niet bereikbaar', 'start', 'news'],
        ['mods', '', 'Modrinth is niet bereikbaar', 'mods', 'mods_search'],
      ];
      for (const [service, area, title, home, probe] of cases) {
        const page = await t.open(`index.html#/${home}`, { replies: linkedReplies(t.skin), viewport: SMALLEST });
        await page.locator(`main[data-page="${home}"]`).waitFor();
        // The others answer while it is away.
        const others = [['website', 'news'], ['website', 'store'], ['website', 'friends'], ['mods', '']].filter(([s, a]) => s !== service || a !== area);
        await tell(t, [[service, area, false], ...others.map(([s, a]) => [s, a, true])]);
        const banner = page.getByTestId('offline-banner');
        await banner.getByText(title).waitFor();
        for (const id of ['start', 'winkel', 'community', 'mods']) {
          await page.evaluate((h) => (location.hash = `#/${h}`), id);
          await page.locator(`main[data-page="${id}"]`).waitFor();
          await t.settled();
          const text = await banner.innerText();
          assert.match(text, new RegExp(title), `${title}: ${id}`);
          // nothing else is blamed
          for (const other of ['De ZELK-website is niet bereikbaar', 'Niet alles', 'Modrinth', 'winkel', 'nieuws'].filter((o) => !title.includes(o) && !title.toLowerCase().includes(o))) {
            assert.ok(!text.includes(other), `${title} on ${id}: "${other}" in "${text}"`);
          }
        }
        await t.shot(`een-dienst-weg-${area || service}`);
        const before = (await t.calls(probe)).length;
        await banner.getByRole('button', { name: 'Opnieuw proberen' }).click();
        await t.waitForCall(probe, { count: before + 1 });
        await tell(t, [[service, area, true]]);
        await banner.waitFor({ state: 'detached' });
        await page.close();
      }
    },
  ],
  [
    'the rest of the website is said to work only when it answers now: the parts that answered before are asked again',
    async (t) => {
      const answering = { service: 'website', area: 'panel', reachable: true };
      for (const [panel, title, text] of [
        [unanswered('website', 'panel'), 'De ZELK-website is niet bereikbaar', 'Het nieuws, de updateberichten en de stadsinformatie zijn even niet bij te werken.'],
        [{ ok: { names: [], discord: '', version: '', fromPanel: true }, events: [['service-state', answering]] }, 'Het nieuws en de updateberichten zijn niet bereikbaar', 'De rest van de ZELK-website werkt gewoon.'],
      ]) {
        const page = await t.open('index.html', { replies: linkedReplies(t.skin), viewport: SMALLEST });
        // The start page's parts answer; then the website goes away.
        await page.getByTestId('news').waitFor();
        await page.getByTestId('city-names').waitFor();
        await t.set('updates', unanswered('website', 'posts'));
        await t.set('city_info', panel);
        const asked = { posts: (await t.calls('updates')).length, panel: (await t.calls('city_info')).length };
        await tell(t, [['website', 'news', false]]);
        await t.waitForCall('updates', { count: asked.posts + 1 });
        await t.waitForCall('city_info', { count: asked.panel + 1 });
        const banner = page.getByTestId('offline-banner');
        await banner.getByText(title, { exact: true }).waitFor();
        await banner.getByText(text, { exact: true }).waitFor();
        await t.shot(`website-rest-${panel.ok ? 'werkt' : 'weg'}`);
        await page.close();
      }
    },
  ],
  [
    'a page loaded again hears from the launcher what each service last did, before any new answer',
    async (t) => {
      // Nothing the reloaded page asks is answered: what it shows comes from the ready call.
      const replies = { ...linkedReplies(t.skin), news: { hold: true }, cosmetics_list: { hold: true }, friends: { hold: true } };
      const page = await t.open('index.html', { replies, viewport: SMALLEST });
      await t.waitForCall('main_ready');
      await tell(t, [['website', 'news', true], ['website', 'store', false]]);
      const banner = page.getByTestId('offline-banner');
      await banner.getByText('De winkel is niet bereikbaar').waitFor();
      await page.reload();
      await t.waitForCall('main_ready');
      await banner.getByText('De winkel is niet bereikbaar').waitFor();
      assert.match(await banner.innerText(), /De rest van de ZELK-website werkt gewoon/);
    },
  ],
  [
    'signed out and offline: the store and friends answering from this computer do not make the website reachable',
    async (t) => {
      const page = await t.open('index.html#/winkel', { replies: { ...NOT_LOGGED_IN, ...OFFLINE }, viewport: SMALLEST });
      await page.locator('main[data-page="winkel"]').waitFor();
      await tell(t, [['website', 'news', false], ['website', 'panel', false]]);
      const banner = page.getByTestId('offline-banner');
      await banner.getByText('De ZELK-website is niet bereikbaar').waitFor();
      for (const id of ['community', 'winkel']) {
        await page.evaluate((h) => (location.hash = `#/${h}`), id);
        await page.locator(`main[data-page="${id}"]`).waitFor();
        await t.settled();
        assert.match(await banner.innerText(), /De ZELK-website/, id);
      }
    },
  ],
];
