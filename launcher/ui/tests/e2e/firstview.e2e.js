import assert from 'node:assert/strict';
import { defaultSettings, NOT_LOGGED_IN } from './fixtures.js';

// The page area of the real window at its minimum size, and a large screen.
export const SMALLEST = { width: 1068, height: 688 };
export const LARGE = { width: 1920, height: 1080 };

/** Fails unless the element lies wholly inside the first view of the page. */
export async function assertInFirstView(page, locator, what) {
  await locator.waitFor();
  const box = await locator.boundingBox();
  const view = page.viewportSize();
  assert.ok(box, `${what}: not drawn`);
  assert.ok(box.y >= 0 && box.y + box.height <= view.height, `${what} at y ${box.y}..${box.y + box.height} of ${view.height}`);
  assert.ok(box.x >= 0 && box.x + box.width <= view.width, `${what} at x ${box.x}..${box.x + box.width} of ${view.width}`);
}

export const firstViewTests = [
  [
    'at a wide window the hero shows the city, drawn by the page, and the stand-in figure has a face; at the smallest the city makes room',
    async (t) => {
      const page = await t.open('index.html', { replies: { current_profile: { ok: null }, start_state: { ok: { loggedIn: false, ms: null, link: { uuid: null, name: null } } } }, viewport: LARGE });
      const hero = page.getByTestId('play-hero');
      const city = hero.getByTestId('city-picture');
      await city.waitFor();
      // Painted: some of its pixels are lit windows, the golden tower's top among them.
      const lit = await city.evaluate((c) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let gold = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 150 && d[i + 2] < 140 && d[i + 3] > 0) gold++;
        return gold;
      });
      assert.ok(lit > 50, `${lit} lit pixels`);
      // It fills the right of the hero, not a corner far from it.
      const [box, main] = [await city.boundingBox(), await hero.locator('.main').boundingBox()];
      assert.ok(box.x >= main.x + main.width - 1, 'the city overlaps the hero text');
      assert.equal(await hero.getByTestId('skin-placeholder').locator('rect[fill="#e8ecff"]').count(), 2);
      await t.settled();
      await t.shot('start-breed-met-stad');
      await page.setViewportSize(SMALLEST);
      await city.waitFor({ state: 'hidden' });
    },
  ],
  [
    'the play button, its server line and the account sit in the first view: signed in, signed out and on a first run',
    async (t) => {
      const cases = [
        ['ingelogd', {}, 'Spelen'],
        ['niet-ingelogd', NOT_LOGGED_IN, 'Inloggen om te spelen'],
        ['eerste-keer', { get_settings: { ok: defaultSettings({ welcomed: false }) } }, 'Spelen'],
        ['eerste-keer-niet-ingelogd', { ...NOT_LOGGED_IN, get_settings: { ok: defaultSettings({ welcomed: false }) } }, 'Inloggen om te spelen'],
      ];
      for (const [name, replies, label] of cases) {
        const page = await t.open('index.html', { replies, viewport: SMALLEST });
        await page.getByTestId('servers').waitFor();
        await t.settled();
        await assertInFirstView(page, page.getByRole('button', { name: label, exact: true }), `${name}: ${label}`);
        if (label === 'Spelen') {
          await assertInFirstView(page, page.getByTestId('hero-server').getByText('ZELK Stad · 87/200 online'), `${name}: server line`);
          await assertInFirstView(page, page.getByText('Ingelogd als'), `${name}: account`);
        }
        if (name.startsWith('eerste-keer')) await page.getByTestId('welcome').waitFor();
        // "Spelen" stands once on the page: on the button.
        const words = await page.locator('main').evaluate((m) => (m.innerText.match(/\bSpelen\b/g) ?? []).length);
        assert.equal(words, label === 'Spelen' ? 1 : 0, `${name}: the word Spelen ${words} times`);
        await t.assertNoSidewaysScroll();
        await t.shot(`start-eerste-blik-${name}`);
        await t.axe(`start page, ${name}`);
        await page.close();
      }
    },
  ],
  [
    'signed out, the big button leads to signing in',
    async (t) => {
      const page = await t.open('index.html', { replies: NOT_LOGGED_IN, viewport: SMALLEST });
      await page.getByRole('button', { name: 'Inloggen om te spelen' }).click();
      await page.locator('main[data-page="account"]').waitFor();
    },
  ],
];
