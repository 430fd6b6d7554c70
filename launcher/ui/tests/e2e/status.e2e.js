import assert from 'node:assert/strict';
import { defaultSettings } from './fixtures.js';

export const statusTests = [
  [
    'start page lists every server with players and ping; the message of the day is text',
    async (t) => {
      const page = await t.open('index.html');
      const list = page.getByTestId('servers');
      await list.waitFor();
      await list.getByText('87 / 200 spelers').waitFor();
      await list.getByText('23 ms').waitFor();
      await list.getByText('Jouw server').waitFor();
      await list.getByText('Offline').waitFor();
      await list.getByText('Welkom in <i>ZELK</i> Stad').waitFor();
      assert.equal(await list.locator('i').count(), 0);
      await t.settled();
      await t.shot('start-servers');
      await t.axe('start page');
    },
  ],
  [
    'server-offline shows the notice at once and hides it again; a failed ping round shows its text',
    async (t) => {
      const page = await t.open('index.html', { replies: { servers_status: { err: 'Geen servers bereikbaar.', kind: 'offline' } } });
      // The page's own sentence for the kind; the launcher's text only under Details.
      await page.getByRole('alert').getByText('Er is geen verbinding.', { exact: false }).waitFor();
      assert.equal(await page.getByTestId('error-details').textContent(), 'Geen servers bereikbaar.');
      await t.waitForCall('server_offline');
      await t.emit('server-offline', true);
      // The server with the game files answered (the flag alone): nothing says it is away.
      await t.emit('service-state', { service: 'game_files', area: '', reachable: true });
      await t.settled();
      const notice = page.getByText('De server met de spelbestanden is nu niet bereikbaar', { exact: false });
      assert.equal(await notice.count(), 0);
      await t.emit('service-state', { service: 'game_files', area: '', reachable: false, kind: 'offline' });
      await notice.waitFor();
      await t.emit('server-offline', false);
      await notice.waitFor({ state: 'detached' });
      await t.set('servers_status', { ok: [] });
      await page.getByRole('button', { name: 'Serverstatus vernieuwen' }).click();
      await page.getByText('Er zijn geen servers ingesteld.').waitFor();
    },
  ],
  [
    'compact game window: only the small card, which brings the launcher back',
    async (t) => {
      const page = await t.open('index.html', { viewport: { width: 360, height: 112 } });
      await t.waitForCall('main_ready');
      await t.emit('game-state', { running: true, mode: 'compact' });
      const card = page.getByTestId('compact-card');
      await card.waitFor();
      assert.equal(await page.getByTestId('sidebar').count(), 0);
      const fits = await page.evaluate(() => {
        const d = document.documentElement;
        return d.scrollWidth <= d.clientWidth && d.scrollHeight <= d.clientHeight;
      });
      assert.ok(fits, 'the card does not fit 360 × 112');
      await t.shot('compact-card');
      await t.axe('compact card');
      await card.getByRole('button', { name: 'Openen' }).click();
      await t.waitForCall('show_launcher');
      await t.emit('game-state', { running: false, mode: '' });
      await page.getByTestId('sidebar').waitFor();
    },
  ],
  [
    'a running game is shown on the start page, from the count at load and from game-state',
    async (t) => {
      let page = await t.open('index.html', { replies: { games_running: { ok: 1 } } });
      await page.getByText('ZELK RP draait.', { exact: false }).waitFor();
      page = await t.open('index.html');
      await t.waitForCall('games_running');
      await page.getByTestId('servers').waitFor();
      assert.equal(await page.getByText('ZELK RP draait.', { exact: false }).count(), 0);
      await t.emit('game-state', { running: true, mode: 'tray' });
      await page.getByText('ZELK RP draait.', { exact: false }).waitFor();
      await t.emit('game-state', { running: false, mode: '' });
      await page.getByText('ZELK RP draait.', { exact: false }).waitFor({ state: 'detached' });
    },
  ],
  [
    'hidden game window ("tray") keeps the full page; a failed show_launcher says why',
    async (t) => {
      const page = await t.open('index.html', { replies: { show_launcher: { err: 'Venster niet gevonden.', kind: 'not_found' } } });
      await t.waitForCall('main_ready');
      await t.emit('game-state', { running: true, mode: 'tray' });
      await page.getByTestId('sidebar').waitFor();
      await t.emit('game-state', { running: true, mode: 'compact' });
      await page.getByTestId('compact-card').getByRole('button', { name: 'Openen' }).click();
      await page.getByTestId('compact-card').getByText('Dit is er niet (meer).').waitFor();
      assert.equal(await page.getByTestId('compact-card').getByRole('alert').getAttribute('title'), 'Venster niet gevonden.');
    },
  ],
  [
    'compact card: a long client error shows its whole first sentence within 360 × 112, nothing cut off',
    async (t) => {
      const page = await t.open('index.html', {
        viewport: { width: 360, height: 112 },
        replies: { show_launcher: { err: 'Venster niet gevonden: error sending request for url (https://x.test/%5B) (os error 111)', kind: 'other' } },
      });
      await t.waitForCall('main_ready');
      await t.emit('game-state', { running: true, mode: 'compact' });
      const card = page.getByTestId('compact-card');
      await card.getByRole('button', { name: 'Openen' }).click();
      const error = card.getByRole('alert');
      await error.getByText('Dat lukte niet.', { exact: true }).waitFor();
      const shown = await error.evaluate((el) => ({
        cut: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight || getComputedStyle(el).textOverflow === 'ellipsis',
        lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
      }));
      assert.ok(!shown.cut && shown.lines <= 2, JSON.stringify(shown));
      const fits = await page.evaluate(() => document.documentElement.scrollHeight <= document.documentElement.clientHeight);
      assert.ok(fits, 'the card does not fit 360 × 112');
      await t.shot('compact-card-fout');
    },
  ],
  [
    'skip link comes first and moves to the content; page changes are announced and titled',
    async (t) => {
      const page = await t.open('index.html');
      await t.waitForCall('main_ready');
      await page.keyboard.press('Tab');
      const first = await page.evaluate(() => document.activeElement?.textContent?.trim());
      assert.equal(first, 'Naar de inhoud');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'content');
      assert.equal(await page.title(), 'Start · ZELK RP Launcher');
      await page.keyboard.press('Control+4');
      await page.getByTestId('page-announcer').getByText('Pagina Galerij').waitFor();
      assert.equal(await page.title(), 'Galerij · ZELK RP Launcher');
    },
  ],
  [
    'first run shows one welcome only',
    async (t) => {
      const page = await t.open('index.html', { replies: { get_settings: { ok: defaultSettings({ welcomed: false }) } } });
      await page.getByTestId('welcome').waitFor();
      await page.getByTestId('player-name').waitFor();
      assert.equal(await page.getByText('Welkom terug').count(), 0);
      // Signed in, the welcome's first step is ticked off rather than asked again.
      await page.getByTestId('welcome-signed-in').getByText('je speelt als Speler_Jan', { exact: false }).waitFor();
      assert.equal(await page.getByTestId('welcome').getByText('Log in', { exact: true }).count(), 0);
      await t.settled();
      await t.axe('first run');
    },
  ],
  [
    'error notices stay until closed; Escape closes the newest',
    async (t) => {
      const page = await t.open('index.html', {
        clock: 'running',
        replies: { 'plugin:window|minimize': { err: 'Venster niet gevonden.', kind: 'not_found' } },
      });
      await t.waitForCall('main_ready');
      await page.getByRole('button', { name: 'Minimaliseren' }).click();
      await page.getByRole('button', { name: 'Minimaliseren' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 2);
      await page.clock.runFor(60_000);
      assert.equal(await page.getByTestId('toast').count(), 2, 'an error notice went by itself');
      const box = await page.getByRole('button', { name: 'Melding sluiten' }).first().boundingBox();
      assert.ok(box.width >= 24 && box.height >= 24, 'close button too small');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 1);
      await page.getByRole('button', { name: 'Melding sluiten' }).click();
      await page.getByTestId('toast').waitFor({ state: 'detached' });
    },
  ],
  [
    'axe finds nothing serious on any page',
    async (t) => {
      const page = await t.open('index.html');
      await t.waitForCall('main_ready');
      const found = [];
      for (const id of ['start', 'galerij', 'account', 'instellingen', 'over']) {
        await page.evaluate((h) => (location.hash = `#/${h}`), id);
        await page.locator(`main[data-page="${id}"]`).waitFor();
        await t.settled();
        try {
          await t.axe(id);
        } catch (e) {
          found.push(e.message);
        }
      }
      assert.deepEqual(found, []);
    },
  ],
];
