import assert from 'node:assert/strict';
import { FRIENDS, GALLERY, STORE_ITEMS } from './fixtures.js';
import { INSTALLED_MODS } from './mods-fixtures.js';
import { SMALLEST } from './firstview.e2e.js';

const N = 10_000;
const many = (list, make) => Array.from({ length: N }, (_, i) => make(list[i % list.length], i));

// Time from the list's answer to its first items, and elements on the page, at
// most. The aim is well under a second on an idle machine; the bound is what a
// suite running several browsers at once on a busy machine can keep, and it is
// still far below what drawing all 10,000 items took (23 s to 5 minutes).
const FIRST_ITEMS_MS = 5000;
const MAX_ELEMENTS = 3000;

const CASES = [
  ['winkel', 'store-grid', { cosmetics_list: { ok: many(STORE_ITEMS, (it, i) => ({ ...it, id: `${it.id}_${i}`, name: `${it.name} ${i}` })) } }, null],
  ['galerij', 'gallery-grid', { gallery_list: { ok: many(GALLERY, (it, i) => ({ ...it, path: `${it.path}.${i}`, name: `${i}-${it.name}` })) } }, null],
  ['community', 'friends-list', { friends: { ok: many(FRIENDS, (it, i) => ({ ...it, id: `f${i}`, name: `Speler${i}` })) } }, null],
  ['mods', 'installed-list', { mods_installed: { ok: many(INSTALLED_MODS, (it, i) => ({ ...it, projectId: `p${i}`, title: `Mod ${i}`, fileName: `mod-${i}.jar` })) } }, 'Geïnstalleerd'],
];

export const longListTests = CASES.map(([id, testid, replies, tab]) => [
  `${id}: 10.000 items show their first ones at once and keep the page small`,
  async (t) => {
    const page = await t.open(`index.html#/${id}`, { replies, viewport: SMALLEST });
    if (tab) {
      // The tab switch itself, from the press to its first items drawn.
      await page.getByRole('tab', { name: new RegExp(`^${tab}`) }).waitFor();
      const switched = await page.evaluate(
        ([name, sel]) =>
          new Promise((done) => {
            const start = Date.now();
            [...document.querySelectorAll('[role="tab"]')].find((el) => el.textContent.trim().startsWith(name)).click();
            const check = () => {
              const li = document.querySelector(`[data-testid="${sel}"] > li`);
              if (li && li.offsetParent !== null) done(Date.now() - start);
              else requestAnimationFrame(check);
            };
            check();
          }),
        [tab, testid],
      );
      assert.ok(switched < FIRST_ITEMS_MS, `tab switch took ${switched} ms`);
    }
    await page.getByTestId(testid).locator('li').first().waitFor();
    const list = page.getByTestId(testid);
    // From the list's answer to its first items on the page (the time the launcher
    // itself takes to answer is not the page's).
    const ms = await page.evaluate(
      ([sel, cmd]) =>
        new Promise((done) => {
          const check = () => {
            const call = window.__fake.calls.find((c) => c.cmd === cmd);
            if (call?.answeredAt && document.querySelector(`[data-testid="${sel}"] > li`)) done(Date.now() - call.answeredAt);
            else requestAnimationFrame(check);
          };
          check();
        }),
      [testid, Object.keys(replies)[0]],
    );
    assert.ok(ms < FIRST_ITEMS_MS, `first items ${Math.round(ms)} ms after the answer`);
    const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
    assert.ok(elements < MAX_ELEMENTS, `${elements} elements on the page`);
    // The rest comes a part at a time.
    const more = list.locator('xpath=following-sibling::*[@data-testid="show-more"][1]');
    await more.getByText(/van 10\.000/).waitFor();
    const before = await list.locator(':scope > li').count();
    await more.getByRole('button', { name: 'Meer tonen' }).click();
    await page.waitForFunction(([sel, n]) => document.querySelectorAll(`[data-testid="${sel}"] > li`).length > n, [testid, before]);
    if (id === 'galerij') {
      // Only tiles near the view asked for their picture.
      const asked = (await t.calls('gallery_thumb')).length;
      assert.ok(asked > 0 && asked < before, `${asked} pictures asked for ${before} tiles`);
    }
    await t.shot(`lange-lijst-${id}`);
    await t.axe(`${id} with 10.000 items`);
  },
]);

longListTests.push([
  'mods: Geïnstalleerd searches all 10.000 mods by name',
  async (t) => {
    const [, , replies] = CASES[3];
    const page = await t.open('index.html#/mods', { replies, viewport: SMALLEST });
    await page.getByRole('tab', { name: /^Geïnstalleerd/ }).click();
    await page.getByLabel('Zoeken in je mods').fill('Mod 9999');
    await page.getByTestId('installed-list').getByText('Mod 9999', { exact: true }).waitFor();
    assert.equal(await page.getByTestId('installed-mod').count(), 1);
    await page.getByLabel('Zoeken in je mods').fill('bestaat niet');
    await page.getByText('Geen mod gevonden met „bestaat niet”.').waitFor();
  },
]);
