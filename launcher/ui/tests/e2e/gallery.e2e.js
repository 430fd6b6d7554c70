import assert from 'node:assert/strict';
import { GALLERY } from './fixtures.js';

// The first screenshot as its buttons name it: by when it was taken (in the browser's own
// time zone), never by its file name.
const SHOT = 'Screenshot van 12 maart 2026 om \\d\\d:\\d\\d:\\d\\d';
const named = (who, action) => new RegExp(`^${who} ${action}$`);

async function openGallery(t, replies = {}) {
  const page = await t.open('index.html#/galerij', { replies });
  await page.locator('main[data-page="galerij"]').waitFor();
  await page.getByTestId('gallery-grid').waitFor();
  return page;
}

export const galleryTests = [
  [
    'lists screenshots and clips with previews, names as text, and filters them',
    async (t) => {
      const page = await openGallery(t);
      const tiles = page.getByTestId('gallery-item');
      assert.equal(await tiles.count(), 3);
      // a name from the folder is text, never markup
      await page.getByText('<b>geen-html</b>', { exact: true }).waitFor();
      assert.equal(await page.locator('[data-testid="gallery-item"] b').count(), 0);
      // two previews asked for (the third has none), each once
      await page.locator('[data-testid="gallery-item"] img').nth(1).waitFor();
      assert.deepEqual((await t.calls('gallery_thumb')).map((c) => c.args.path).sort(), [GALLERY[0].path, GALLERY[1].path].sort());
      await tiles.nth(2).getByText('Geen voorbeeld').waitFor();
      assert.equal(await page.title(), 'Galerij · ZELK RP Launcher');
      await t.settled();
      await t.shot('gallery');
      await t.axe('gallery');

      await page.getByRole('radio', { name: 'Clips' }).check({ force: true });
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="gallery-item"]').length === 2);
      await page.getByRole('radio', { name: 'Screenshots' }).check({ force: true });
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="gallery-item"]').length === 1);
      await t.assertNoSidewaysScroll();
    },
  ],
  [
    'the search looks at what the tiles show (title and date), not the file names; a small picture shows its size in kB',
    async (t) => {
      // Copied over in December: taken when its name says, not when the file was written.
      const december = Date.UTC(2026, 11, 15, 12);
      const many = Array.from({ length: 9 }, (_, i) => ({ ...GALLERY[1], path: `/g/rit-${i}.mp4`, name: `rit-${i}.mp4`, modified: Date.UTC(2026, 1, 1 + i, 12) }));
      const small = { ...GALLERY[0], path: '/g/2026-03-05_10.00.00.png', name: '2026-03-05_10.00.00.png', size: 5120, modified: december };
      const page = await openGallery(t, { gallery_list: { ok: [small, ...many] } });
      const tiles = page.getByTestId('gallery-item');
      const search = page.getByLabel('Zoeken in de galerij');
      const found = (n) => page.waitForFunction((count) => document.querySelectorAll('[data-testid="gallery-item"]').length === count, n);

      await search.fill('03-05');
      await page.getByText('Niets gevonden met „03-05”.').waitFor();
      await search.fill('december');
      await page.getByText('Niets gevonden met „december”.').waitFor();
      await search.fill('5 maart');
      await found(1);
      assert.match(await tiles.first().innerText(), /^Screenshot\s+5 maart 2026 om 10:00 · 5 kB/);
      await search.fill('rit-3');
      await found(1);
      await search.fill('februari');
      await found(9);
    },
  ],
  [
    'at 1920 wide a few shots share the whole row, and a size keeps its unit on its line',
    async (t) => {
      const shots = [98 * 1024, 3 * 1048576, 512].map((size, i) => ({ ...GALLERY[0], path: `/g/2026-12-17_21.25.0${i}.png`, name: `2026-12-17_21.25.0${i}.png`, size }));
      const page = await openGallery(t, { gallery_list: { ok: shots } });
      await page.setViewportSize({ width: 1920, height: 1080 });
      await t.settled();
      const grid = await page.getByTestId('gallery-grid').boundingBox();
      const tiles = await page.getByTestId('gallery-item').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
      assert.equal(tiles.length, 3);
      // One row, from the grid's left edge to its right one.
      assert.ok(tiles.every((r) => Math.abs(r.top - tiles[0].top) < 1), JSON.stringify(tiles));
      assert.ok(tiles[0].left - grid.x < 1 && grid.x + grid.width - tiles[2].right < 1, JSON.stringify({ grid, tiles }));
      await page.getByText('17 december 2026 om 21:25', { exact: false }).first().waitFor();
      await t.shot('galerij-breed');
      // A narrow tile wraps the caption between the date and the size, never inside the size.
      let wrapped = 0;
      for (let width = 200; width <= 320; width += 10) {
        const lines = await page.getByTestId('gallery-grid').evaluate((grid, w) => {
          grid.style.width = `${w}px`;
          const tile = grid.querySelector('[data-testid="gallery-item"]');
          const size = tile.querySelector('.size');
          const line = size.getClientRects()[0].height;
          return { size: size.getClientRects().length, caption: Math.round(size.parentElement.getBoundingClientRect().height / line) };
        }, width);
        assert.equal(lines.size, 1, `"98 kB" broken in a tile of ${width} px`);
        if (lines.caption > 1) wrapped += 1;
      }
      assert.ok(wrapped > 0, 'no width wrapped the caption');
    },
  ],
  [
    'a clip plays its preview frames while it has the focus',
    async (t) => {
      const page = await openGallery(t);
      await page.getByRole('button', { name: 'Clip achtervolging openen' }).focus();
      const call = await t.waitForCall('gallery_frames');
      assert.equal(call.args.path, GALLERY[1].path);
      // the picture changes source while the strip plays
      await page.waitForFunction(() => {
        const img = document.querySelectorAll('[data-testid="gallery-item"]')[1].querySelector('img');
        return img && img.src.startsWith('data:image/png');
      });
    },
  ],
  [
    'open, reveal and share pass the item, and a share reports its result',
    async (t) => {
      const page = await openGallery(t);
      await page.getByRole('button', { name: named(SHOT, 'openen') }).click();
      assert.equal((await t.waitForCall('gallery_open')).args.path, GALLERY[0].path);
      await page.getByRole('button', { name: 'Clip achtervolging in map tonen' }).click();
      assert.deepEqual((await t.waitForCall('gallery_reveal')).args, { which: 'clips' });
      await page.getByRole('button', { name: 'Screenshotmap' }).click();
      assert.deepEqual((await t.waitForCall('gallery_reveal', { count: 2 })).args, { which: 'screenshots' });
      await page.getByRole('button', { name: named(SHOT, 'delen op Discord') }).click();
      assert.equal((await t.waitForCall('gallery_share')).args.path, GALLERY[0].path);
      await t.notice('toast', 'Gedeeld op Discord');

      await t.set('gallery_share', { err: 'Stel eerst een Discord-webhook in (Galerij > Webhook).', kind: 'not_configured' });
      await page.getByRole('button', { name: named(SHOT, 'delen op Discord') }).click();
      await page.getByRole('alert').getByText('Er is nog geen Discord-webhook om naar te delen.', { exact: false }).waitFor();
      await t.axe('gallery with an error');
      // without a channel the failed share leads to the setting
      await page.getByRole('alert').getByRole('button', { name: 'Delen instellen' }).click();
      await page.getByRole('dialog', { name: 'Delen op Discord' }).getByLabel('Link van de Discord-webhook').waitFor();
    },
  ],
  [
    'delete asks first; Nee and Escape keep the file and return the focus, Ja removes it',
    async (t) => {
      const page = await openGallery(t);
      const del = page.getByRole('button', { name: named(SHOT, 'verwijderen') });
      await del.click();
      await page.getByRole('group', { name: named(SHOT, 'verwijderen bevestigen') }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Nee');
      await t.axe('gallery delete confirmation');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.endsWith('verwijderen'));
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Nee' }).click();
      assert.equal((await t.calls('gallery_delete')).length, 0);
      await del.click();
      await page.getByRole('button', { name: 'Ja' }).click();
      assert.equal((await t.waitForCall('gallery_delete')).args.path, GALLERY[0].path);
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="gallery-item"]').length === 2);
      // the focus lands on the item that moved up, not on the page body
      assert.equal(
        await page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
        'Clip achtervolging openen',
      );
    },
  ],
  [
    'a refused delete keeps the item and shows why, with a Dutch lead-in for a system text',
    async (t) => {
      const page = await openGallery(t, { gallery_delete: { err: 'Permission denied (os error 13)', kind: 'no_access' } });
      await page.getByRole('button', { name: named(SHOT, 'verwijderen') }).click();
      await page.getByRole('button', { name: 'Ja' }).click();
      await page.getByRole('alert').getByText('De launcher mag hier niet lezen of schrijven.', { exact: false }).waitFor();
      assert.equal(await page.getByTestId('gallery-item').count(), 3);
    },
  ],
  [
    'an empty gallery says so; a failed listing shows the launcher text',
    async (t) => {
      let page = await t.open('index.html#/galerij', { replies: { gallery_list: { ok: [] } } });
      await page.getByTestId('gallery-empty').getByText('Nog niets gemaakt', { exact: false }).waitFor();
      await t.axe('empty gallery');
      page = await t.open('index.html#/galerij', { replies: { gallery_list: { err: 'Galerij kon niet gelezen worden.', kind: 'other' } } });
      await page.getByRole('alert').getByText('Dat lukte niet.', { exact: false }).waitFor();
    },
  ],
  [
    'the webhook is stored, refused with the launcher text, and cleared; its address never comes back',
    async (t) => {
      const page = await openGallery(t);
      // the setting is not part of the gallery's main view
      assert.equal(await page.getByLabel('Link van de Discord-webhook').isVisible(), false);
      await page.getByRole('button', { name: 'Delen instellen' }).click();
      const dialog = page.getByRole('dialog', { name: 'Delen op Discord' });
      await dialog.waitFor();
      await t.axe('gallery share settings');
      await t.shot('galerij-delen-instellen');
      await page.getByTestId('webhook-state').getByText('Geen webhook ingesteld').waitFor();
      const field = page.getByLabel('Link van de Discord-webhook');
      await field.fill('https://example.test/hook');
      await t.set('gallery_set_webhook', { err: 'Dit is geen Discord-webhook (https://discord.com/api/webhooks/...).', kind: 'invalid' });
      await page.getByRole('button', { name: 'Opslaan' }).click();
      await page.getByText('Dit is geen Discord-webhook.', { exact: false }).waitFor();
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
      assert.equal(await field.inputValue(), 'https://example.test/hook', 'a refused address stays in the field');

      await t.set('gallery_set_webhook', { ok: null });
      await t.set('gallery_webhook', { ok: true });
      await field.fill('https://discord.com/api/webhooks/1/abc');
      await field.press('Enter');
      // exact: "Geen webhook ingesteld" holds the same words
      await page.getByTestId('webhook-state').getByText('Webhook ingesteld', { exact: true }).waitFor();
      assert.deepEqual((await t.calls('gallery_set_webhook')).map((c) => c.args.url), [
        'https://example.test/hook',
        'https://discord.com/api/webhooks/1/abc',
      ]);
      assert.equal(await field.inputValue(), '');
      assert.equal(await field.getAttribute('type'), 'password');

      await t.set('gallery_webhook', { ok: false });
      await page.getByRole('button', { name: 'Webhook verwijderen' }).click();
      await page.getByTestId('webhook-state').getByText('Geen webhook ingesteld').waitFor();
      assert.equal((await t.calls('gallery_set_webhook')).at(-1).args.url, '');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden' });
    },
  ],
];
