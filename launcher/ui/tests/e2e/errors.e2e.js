import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SMALLEST } from './firstview.e2e.js';

const SURFACE = JSON.parse(readFileSync(new URL('../../src/lib/command-surface.json', import.meta.url), 'utf8'));

// What HTTP clients and the operating system write, with and without the launcher's Dutch lead.
const CLIENT_TEXTS = [
  'error sending request for url (https://api.zelk.test/api/launcher/news?x=%5B%5B%5D%5D): error trying to connect: tcp connect error: Connection refused (os error 111)',
  'Download request failed with status: 404 Not Found (https://cdn.zelk.test/client.jar)',
  'Modrinth niet bereikbaar: error sending request for url (https://api.modrinth.test/v2/search?facets=%5B%5B%22categories%22%5D%5D) (os error 111)',
  'Permission denied (os error 13)',
  'No space left on device (os error 28)',
];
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
          SURFACE.commands.map((c, i) => [c.name, { err: CLIENT_TEXTS[(i + offset) % CLIENT_TEXTS.length] }]),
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
        // Behind "Details" the launcher's text stays, selectable for support.
        const details = page.locator('details').first();
        if (await details.count()) {
          await details.locator('summary').click();
          const raw = details.getByTestId('error-details');
          assert.ok(CLIENT_TEXTS.includes(await raw.innerText()), await raw.innerText());
          assert.equal(await raw.evaluate((el) => getComputedStyle(el).userSelect), 'text');
        }
        await t.axe(`every command failing (${label})`);
        await page.close();
      }
    },
  ],
  [
    'without a connection: one calm banner with one retry, quiet cards, and the retry loads again',
    async (t) => {
      const refused = { err: CLIENT_TEXTS[0] };
      const page = await t.open('index.html', {
        replies: { news: [refused, { ok: [] }], updates: refused, city_info: refused, servers_status: [refused, { ok: [] }] },
        viewport: SMALLEST,
      });
      const banner = page.getByTestId('offline-banner');
      await banner.getByText('Geen verbinding — nieuws, servers en winkel zijn even niet bij te werken').waitFor();
      await t.settled();
      assert.equal(await page.getByRole('alert').count(), 0, 'red boxes beside the banner');
      assert.equal(await page.getByRole('button', { name: 'Opnieuw proberen' }).count(), 1);
      await t.shot('start-geen-verbinding');
      await t.axe('start page without a connection');
      const before = (await t.calls('news')).length;
      await banner.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await t.waitForCall('news', { count: before + 1 });
      await page.getByText('Nog geen nieuws.').waitFor();
    },
  ],
];
