import assert from 'node:assert/strict';
import { defaultSettings, SETTINGS_KEYS } from './fixtures.js';

// The page area of the real window at its minimum size, and a large screen.
const SIZES = [
  { width: 1068, height: 688 },
  { width: 1920, height: 1080 },
];

export const tests = [
  [
    'a page visited again shows what it had at once and asks for fresh data behind it',
    async (t) => {
      const page = await t.open('index.html');
      await t.waitForCall('main_ready');
      const visit = async (id) => {
        await page.evaluate((h) => (location.hash = `#/${h}`), id);
        await page.locator(`main[data-page="${id}"]`).waitFor();
      };
      for (const [id, command, shown] of [
        ['galerij', 'gallery_list', '[data-testid="gallery-item"]'],
        ['winkel', 'cosmetics_list', '[data-testid="store-grid"] > li'],
        ['community', 'friends', '[data-testid="friend"]'],
        ['mods', 'mods_installed', '#mods-tab-geinstalleerd .count'],
      ]) {
        await visit(id);
        await page.locator(shown).first().waitFor();
        const asked = (await t.calls(command)).length;
        await visit('start');
        await t.set(command, { hold: true });
        await visit(id);
        await t.waitForCall(command, { count: asked + 1 });
        // the fresh answer is still out: what shows is what the page had
        assert.ok((await page.locator(shown).count()) > 0, `${id} came back empty`);
        await t.release(command, (await import('./fixtures.js')).defaultReplies(null)[command] ?? { ok: [] });
        await t.settled();
      }
    },
  ],
  [
    'splash plays, then tells the launcher it is done',
    async (t) => {
      const page = await t.open('splash.html', { viewport: { width: 460, height: 280 }, clock: 'paused' });
      await page.clock.runFor(1999);
      assert.equal((await t.calls('splash_done')).length, 0, 'splash_done came before the intro played');
      await t.shot('splash');
      await page.clock.runFor(1);
      await t.waitForCall('splash_done');
      await page.clock.runFor(10); // the fake bridge answers on a timer of its own
      await page.getByText('Klaar').waitFor();
    },
  ],
  [
    'splash shows the launcher error when splash_done fails',
    async (t) => {
      const page = await t.open('splash.html', {
        viewport: { width: 460, height: 280 },
        replies: { splash_done: { err: 'Venster niet gevonden', kind: 'not_found' } },
        clock: 'running',
      });
      await page.clock.runFor(2000); // the intro
      await page.getByText('Venster niet gevonden').waitFor();
    },
  ],
  [
    'main page loads settings first, draws, then reports main_ready once',
    async (t) => {
      const page = await t.open('index.html', { clock: 'running' });
      await t.waitForCall('main_ready');
      const calls = await t.calls();
      const names = calls.map((c) => c.cmd);
      assert.ok(names.indexOf('get_settings') < names.indexOf('main_ready'));
      assert.equal(names.filter((n) => n === 'main_ready').length, 1);
      assert.ok(await page.locator('#app nav').isVisible(), 'launcher not drawn at main_ready');
      // A minute of page time later it has still been sent once.
      await page.clock.runFor(60_000);
      assert.equal((await t.calls('main_ready')).length, 1);
    },
  ],
  [
    'main_ready still comes when the settings never answer',
    async (t) => {
      const page = await t.open('index.html', { replies: { get_settings: { hold: true } }, clock: 'running' });
      await t.waitForCall('get_settings');
      await page.clock.runFor(2500); // the page's wait for the settings
      await t.waitForCall('main_ready');
      assert.ok(await page.locator('#app nav').isVisible());
    },
  ],
  [
    'window buttons and the drag bar use the window actions',
    async (t) => {
      const page = await t.open('index.html');
      await t.waitForCall('main_ready');
      await page.getByRole('button', { name: 'Minimaliseren' }).click();
      await page.getByRole('button', { name: 'Maximaliseren of herstellen' }).click();
      await page.getByRole('button', { name: 'Sluiten', exact: true }).click();
      const bar = page.getByTestId('titlebar');
      const box = await bar.boundingBox();
      await page.mouse.move(box.x + 300, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      await t.waitForCall('plugin:window|start_dragging');
      // a press on a button never starts a drag
      assert.equal((await t.calls('plugin:window|start_dragging')).length, 1);
      assert.equal((await t.calls('plugin:window|minimize')).length, 1);
      assert.equal((await t.calls('plugin:window|close')).length, 1);
      await bar.dblclick({ position: { x: 300, y: 10 } });
      await t.waitForCall('plugin:window|toggle_maximize', { count: 2 });
    },
  ],
  [
    'a refused window action is shown to the player',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { 'plugin:window|minimize': { err: 'Minimaliseren mag niet', kind: 'refused' } },
      });
      await t.waitForCall('main_ready');
      await page.getByRole('button', { name: 'Minimaliseren' }).click();
      await page.getByTestId('toast').getByText('Minimaliseren mag niet').waitFor();
    },
  ],
  [
    'side bar folds in and the whole settings record is saved with it',
    async (t) => {
      const page = await t.open('index.html', { replies: { get_settings: { ok: defaultSettings({ ramMb: 5120 }) } } });
      await t.waitForCall('main_ready');
      const nav = page.getByTestId('sidebar');
      const wide = (await nav.boundingBox()).width;
      await page.getByTestId('sidebar-toggle').click();
      const call = await t.waitForCall('save_settings');
      assert.deepEqual(Object.keys(call.args.settings).sort(), [...SETTINGS_KEYS].sort());
      assert.equal(call.args.settings.sidebarCollapsed, true);
      assert.equal(call.args.settings.ramMb, 5120, 'other settings must be sent unchanged');
      await t.settled();
      assert.ok((await nav.boundingBox()).width < wide / 2);
      await t.shot('start-zijbalk-ingeklapt');
    },
  ],
  [
    'side bar starts folded when the setting says so, and a failed save is shown',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          get_settings: { ok: defaultSettings({ sidebarCollapsed: true }) },
          save_settings: { err: 'Toegang geweigerd (os error 13)', kind: 'no_access' },
        },
      });
      await t.waitForCall('main_ready');
      assert.ok((await page.getByTestId('sidebar').boundingBox()).width < 100);
      await page.getByTestId('sidebar-toggle').click();
      await page.getByTestId('toast').getByText('De launcher mag hier niet lezen of schrijven. Kies een andere map', { exact: false }).waitFor();
    },
  ],
  [
    'keyboard: Ctrl+number and Tab reach every page',
    async (t) => {
      const page = await t.open('index.html');
      await t.waitForCall('main_ready');
      // In the side bar's order: the five pages players use most, then the three at its foot.
      const order = ['start', 'mods', 'winkel', 'galerij', 'community', 'instellingen', 'account', 'over'];
      for (const [i, id] of order.entries()) {
        await page.keyboard.press(`Control+${i + 1}`);
        await page.locator(`main[data-page="${id}"]`).waitFor();
      }
      const labels = await page.getByTestId('sidebar').locator('a').allInnerTexts();
      assert.deepEqual(labels.map((l) => l.trim()), ['Start', 'Mods', 'Winkel', 'Galerij', 'Community', 'Instellingen', 'Account', 'Over']);
      // The last three stand at the foot, beside Inklappen.
      const over = await page.getByRole('link', { name: 'Instellingen' }).boundingBox();
      const fold = await page.getByTestId('sidebar-toggle').boundingBox();
      assert.ok(fold.y - over.y < 200, `Instellingen at ${over.y}, Inklappen at ${fold.y}`);
      await page.getByRole('link', { name: 'Account' }).focus();
      await page.keyboard.press('Enter');
      await page.locator('main[data-page="account"]').waitFor();
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.notEqual(outline, 'none', 'focused item has no visible focus ring');
    },
  ],
  [
    'every page fits the smallest and the usual window without sideways scrolling',
    async (t) => {
      for (const size of SIZES) {
        const page = await t.open('index.html', {
          viewport: size,
          replies: { get_settings: { ok: defaultSettings({ welcomed: false }) } },
        });
        await t.waitForCall('main_ready');
        for (const id of ['start', 'mods', 'winkel', 'galerij', 'community', 'instellingen', 'account', 'over']) {
          await page.evaluate((h) => (location.hash = `#/${h}`), id);
          await page.locator(`main[data-page="${id}"]`).waitFor();
          await t.settled();
          await t.assertNoSidewaysScroll();
          await t.shot(`${id}-${size.width}x${size.height}`);
          await t.axe(`${id} at ${size.width} × ${size.height}`);
        }
        await page.close();
      }
    },
  ],
];
