import assert from 'node:assert/strict';
import { FRIENDS, NEWS, STORE_ITEMS, linkedReplies } from './fixtures.js';
import { SEARCH_HITS } from './mods-fixtures.js';
import { SMALLEST } from './firstview.e2e.js';

const liCount = (page, testid) => page.locator(`[data-testid="${testid}"] > li`).count();

export const pageStateTests = [
  [
    'repeated ids from outside: every list still draws each distinct item once',
    async (t) => {
      const twice = (list) => [...list, ...list];
      const hits = SEARCH_HITS.map((h) => ({ ...h, categories: [...h.categories, ...h.categories] }));
      const replies = {
        ...linkedReplies(t.skin),
        cosmetics_list: { ok: twice(STORE_ITEMS) },
        friends: { ok: [...twice(FRIENDS), { id: null, name: null, status: 'offline', activity: 'Offline' }] },
        mods_search: { ok: { hits: twice(hits), total: 95 } },
      };
      const page = await t.open('index.html#/winkel', { replies, viewport: SMALLEST });
      await page.getByTestId('store-grid').waitFor();
      assert.equal(await liCount(page, 'store-grid'), STORE_ITEMS.length);
      await page.evaluate(() => (location.hash = '#/community'));
      await page.getByTestId('friends-list').waitFor();
      assert.equal(await liCount(page, 'friends-list'), FRIENDS.length);
      await page.evaluate(() => (location.hash = '#/mods'));
      await page.getByTestId('search-hits').waitFor();
      assert.equal(await liCount(page, 'search-hits'), SEARCH_HITS.length);
      const badges = await page.locator('[data-testid="search-hit"]').first().locator('.badge').allInnerTexts();
      assert.equal(new Set(badges).size, badges.length, badges.join(', '));
    },
  ],
  [
    'a news picture that does not load leaves no broken frame; a video keeps its play button',
    async (t) => {
      const news = [
        { ...NEWS[0], image: 'https://127.0.0.1:1/kapot.png' },
        { ...NEWS[1], video: 'https://youtu.be/abcdefghijk', image: 'https://127.0.0.1:1/ook-kapot.png' },
      ];
      t.expectedErrors.push(/Failed to load resource/);
      const page = await t.open('index.html', { replies: { news: { ok: news } }, viewport: SMALLEST });
      const list = page.getByTestId('news');
      await list.getByText('Nieuwe wijk geopend').waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="news"] img').length === 0);
      await list.getByRole('button', { name: 'Video bekijken: Onderhoud' }).waitFor();
      await t.settled();
      await t.shot('start-nieuws-kapotte-afbeelding');
    },
  ],
  [
    '30 news items: the latest three, then more on request, and the start page stays short',
    async (t) => {
      const many = Array.from({ length: 30 }, (_, i) => ({ ...NEWS[i % 2], title: `Bericht ${i + 1}` }));
      const page = await t.open('index.html', { replies: { news: { ok: many } }, viewport: SMALLEST });
      await page.getByTestId('news').getByText('Bericht 1', { exact: true }).waitFor();
      assert.equal(await liCount(page, 'news'), 3);
      const height = await page.locator('main').evaluate((m) => m.scrollHeight);
      assert.ok(height < 2200, `the start page is ${height} px tall`);
      await page.locator('#news').getByText('3 van 30').waitFor();
      await t.settled();
      await t.shot('start-30-berichten');
      await page.getByRole('button', { name: 'Meer nieuws' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="news"] > li').length === 9);
    },
  ],
  [
    'friends in the order a Dutch reader counts: Speler9, Speler101, Speler1001',
    async (t) => {
      const friend = (name) => ({ id: name, name, status: 'online', activity: '' });
      const page = await t.open('index.html#/community', {
        replies: { friends: { ok: [friend('Speler1001'), friend('speler101'), friend('Speler9')] } },
      });
      await page.getByTestId('friends-list').waitFor();
      const names = await page.locator('[data-testid="friend"] .name').allInnerTexts();
      assert.deepEqual(names, ['Speler9', 'speler101', 'Speler1001']);
    },
  ],
  [
    'twenty times "Meer tonen" through 10.000 friends keeps the page small, and the search finds one',
    async (t) => {
      const many = Array.from({ length: 10_000 }, (_, i) => ({ id: `f${i}`, name: `Speler${i}`, status: 'online', activity: 'Bouwt' }));
      const page = await t.open('index.html#/community', { replies: { ...linkedReplies(t.skin), friends: { ok: many } }, viewport: SMALLEST });
      await page.getByTestId('friends-list').waitFor();
      for (let i = 0; i < 20; i++) {
        const more = page.getByTestId('show-more').getByRole('button', { name: 'Meer tonen' });
        await more.click();
        await page.getByTestId('show-more').getByText(`${((i + 2) * 48).toLocaleString('nl-NL')} van 10.000`, { exact: false }).waitFor();
      }
      assert.equal(await liCount(page, 'friends-list'), 96);
      const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
      assert.ok(elements < 3000, `${elements} elements after twenty times Meer tonen`);
      // the first new friend has the focus, so a keyboard player goes on from there
      assert.match(await page.evaluate(() => document.activeElement?.closest('li')?.textContent ?? ''), /Speler960\b/);
      await page.getByRole('button', { name: 'Eerdere tonen' }).waitFor();
      await t.shot('community-meer-tonen-20');
      await page.getByLabel('Zoeken in je vrienden').fill('Speler9999');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="friends-list"] > li').length === 1);
      await page.getByTestId('friends-list').getByText('Speler9999', { exact: true }).waitFor();
    },
  ],
];
