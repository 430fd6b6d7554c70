import assert from 'node:assert/strict';
import { FRIENDS, GALLERY, STORE_ITEMS } from './fixtures.js';
import { INSTALLED_MODS } from './mods-fixtures.js';
import { SMALLEST } from './firstview.e2e.js';

const N = 10_000;
const many = (list, make) => Array.from({ length: N }, (_, i) => make(list[i % list.length], i));

// What a long list may put on the page at first. Drawing all 10,000 items is
// what made these lists take 23 s to 5 minutes; how fast the first part shows
// is measured by the benchmarks, not here.
const FIRST_ITEMS_MAX = 500;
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
      await page.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
    }
    await page.getByTestId(testid).locator('li').first().waitFor();
    const list = page.getByTestId(testid);
    const first = await list.locator(':scope > li').count();
    assert.ok(first > 0 && first <= FIRST_ITEMS_MAX, `${first} of 10.000 items drawn at first`);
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
