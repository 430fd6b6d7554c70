import assert from 'node:assert/strict';
import { defaultSettings } from './fixtures.js';

const OFFER = { version: '0.3.40', currentVersion: '0.3.39', notes: 'Sneller opstarten.\nNieuwe instellingen.' };

export const aboutTests = [
  [
    'version, update offer, download progress and the hand-over to the installer',
    async (t) => {
      const page = await t.open('index.html#/over', { replies: { update_check: { ok: OFFER } } });
      await page.getByTestId('version').getByText('Versie 0.3.39').waitFor();
      await page.getByRole('button', { name: 'Zoeken naar updates' }).click();
      await page.getByTestId('update-offer').getByText('Versie 0.3.40 is beschikbaar').waitFor();
      await page.getByText('Nieuwe instellingen.').waitFor();
      await page.getByRole('button', { name: 'Nu installeren' }).click();
      await t.waitForCall('update_install');
      await t.emit('update-progress', { downloaded: 5242880, total: 10485760, done: false });
      await page.getByText('5,0 MB van 10,0 MB gedownload').waitFor();
      const now = await page.getByRole('progressbar', { name: 'Update downloaden' }).getAttribute('aria-valuenow');
      assert.equal(now, '50');
      await t.shot('over-update-downloaden');
      await t.emit('update-progress', { downloaded: 0, total: null, done: true });
      await page.getByText('Installeren… de launcher sluit zo meteen').waitFor();
    },
  ],
  [
    'no update, a failing check and a failing install are each told plainly',
    async (t) => {
      const page = await t.open('index.html#/over', {
        replies: {
          update_check: [{ ok: null }, { err: 'update-url moet https zijn (http alleen voor localhost)', kind: 'invalid' }, { ok: OFFER }],
          update_install: { err: 'Download request failed with status: 404 Not Found', kind: 'not_found' },
        },
      });
      await page.getByRole('button', { name: 'Zoeken naar updates' }).click();
      await page.getByText('Je hebt de nieuwste versie.').waitFor();
      await page.getByRole('button', { name: 'Opnieuw zoeken' }).click();
      await page.getByRole('alert').getByText('Het updateadres van deze launcher is niet goed ingesteld. Meld het bij de beheerders.').waitFor();
      await page.getByRole('button', { name: 'Opnieuw zoeken' }).click();
      await page.getByRole('button', { name: 'Nu installeren' }).click();
      await page.getByRole('alert').getByText('De nieuwe versie staat niet (meer) klaar op de updateserver.', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Opnieuw zoeken' }).waitFor();
    },
  ],
  [
    'with automatic updates on, the launcher looks by itself and marks the About item',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { get_settings: { ok: defaultSettings({ autoUpdate: true }) }, update_check: { ok: OFFER } },
      });
      await t.waitForCall('update_check');
      await page.getByRole('link', { name: 'Over' }).locator('.dot').waitFor();
      await page.getByRole('link', { name: 'Over' }).click();
      await page.getByTestId('update-offer').waitFor();
    },
  ],
  [
    'with automatic updates off, nothing is checked until asked',
    async (t) => {
      const page = await t.open('index.html', { clock: 'running' });
      await t.waitForCall('main_ready');
      // Ten minutes of page time: no timer of the page checks either.
      await page.clock.runFor(600_000);
      assert.equal((await t.calls('update_check')).length, 0);
    },
  ],
  [
    'official launcher: found, or a link to its download page',
    async (t) => {
      const page = await t.open('index.html#/over');
      await page.getByRole('button', { name: 'Downloadpagina openen' }).click();
      assert.deepEqual((await t.waitForCall('open_url')).args, { url: 'https://example.test/download' });
      await t.set('app_info', { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'exe', path: 'C:\\MinecraftLauncher.exe', downloadUrl: 'x' } } });
      await page.keyboard.press('Control+1');
      await page.keyboard.press('Control+8');
      await page.getByText('Gevonden op deze computer.').waitFor();
    },
  ],
  [
    'help links open in the browser; a refused link is shown',
    async (t) => {
      const page = await t.open('index.html#/over', { replies: { open_url: [{ ok: null }, { err: 'Alleen web-links', kind: 'invalid' }] } });
      await page.getByRole('button', { name: /Hulp van het team/ }).click();
      assert.deepEqual((await t.waitForCall('open_url')).args, { url: 'https://discord.example.test/zelk' });
      await page.getByRole('button', { name: /Voorwaarden/ }).click();
      assert.deepEqual((await t.waitForCall('open_url', { count: 2 })).args, { url: 'https://zelk.example.test/voorwaarden' });
      await page.getByRole('alert').getByText('Iets hieraan is niet zoals het hoort.', { exact: false }).waitFor();
    },
  ],
  [
    'the version failing to load is shown',
    async (t) => {
      const page = await t.open('index.html#/over', { replies: { app_version: { err: 'Geen toegang tot de configuratie', kind: 'no_access' } } });
      await page.getByRole('alert').getByText('De launcher mag hier niet lezen of schrijven.', { exact: false }).waitFor();
      await page.getByRole('alert').getByTestId('error-details').getByText('Geen toegang tot de configuratie', { exact: true }).waitFor({ state: 'attached' });
    },
  ],
];
