import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LARGE, SMALLEST } from './firstview.e2e.js';
import { NEWS, SERVERS } from './fixtures.js';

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
    'without a connection: the launcher’s stand-in answers give one calm banner with one retry on every page, quiet cards, and the retry clears it',
    async (t) => {
      for (const [name, viewport] of [['', SMALLEST], ['-groot', LARGE]]) {
        const page = await t.open('index.html', { replies: OFFLINE, viewport });
        const banner = page.getByTestId('offline-banner');
        await banner.getByText('Geen verbinding').waitFor();
        await banner.getByText('Nieuws, winkel en servers zijn even niet bij te werken. Controleer je internetverbinding.').waitFor();
        // The news is away, not empty, and no card says it in red.
        await page.locator('#news').getByText('Het nieuws is nu niet bereikbaar.').waitFor();
        await page.locator('#city').getByText('De stadsinformatie is nu niet bereikbaar.').waitFor();
        await t.settled();
        assert.equal(await page.getByRole('alert').count(), 0, 'red boxes beside the banner');
        assert.equal(await page.getByRole('button', { name: 'Opnieuw proberen' }).count(), 1);
        await t.shot(`start-geen-verbinding${name}`);
        if (name) continue;
        await t.axe('start page without a connection');
        // The banner follows the services, not the page looked at.
        for (const id of ['mods', 'start']) {
          await page.evaluate((h) => (location.hash = `#/${h}`), id);
          await page.locator(`main[data-page="${id}"]`).waitFor();
          await t.settled();
          await banner.getByText('Geen verbinding').waitFor();
        }
        // The connection comes back.
        await t.set('news', { ok: NEWS });
        await t.set('servers_status', { ok: SERVERS });
        const before = (await t.calls('news')).length;
        await banner.getByRole('button', { name: 'Opnieuw proberen' }).click();
        await t.waitForCall('news', { count: before + 1 });
        await page.getByTestId('news').getByText('Nieuwe wijk geopend').waitFor();
        await banner.waitFor({ state: 'detached' });
      }
    },
  ],
  [
    'only the mod site down: the banner names it on every page while the news, servers and store work',
    async (t) => {
      const page = await t.open('index.html#/mods', { replies: { mods_search: { err: CLIENT_TEXTS[2], kind: 'offline' }, mods_compat: { err: CLIENT_TEXTS[2], kind: 'offline' } }, viewport: SMALLEST });
      const banner = page.getByTestId('offline-banner');
      await banner.getByText('Modrinth is niet bereikbaar').waitFor();
      await t.settled();
      await t.shot('mods-modrinth-weg');
      await page.evaluate(() => (location.hash = '#/start'));
      await page.getByTestId('news').getByText('Nieuwe wijk geopend').waitFor();
      await page.getByTestId('servers').getByText('87 / 200 spelers').waitFor();
      await t.settled();
      assert.match(await banner.innerText(), /Modrinth is niet bereikbaar/);
      assert.doesNotMatch(await banner.innerText(), /Geen verbinding|nieuws|winkel/i);
      await t.shot('start-modrinth-weg');
    },
  ],
];
