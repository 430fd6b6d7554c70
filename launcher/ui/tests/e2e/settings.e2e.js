import assert from 'node:assert/strict';
import { defaultSettings, SETTINGS_KEYS } from './fixtures.js';

// Instellingen comes in parts; `part` is the one the address opens.
async function openSettings(t, replies = {}, part = 'spel') {
  const page = await t.open(`index.html#/instellingen/${part}`, { replies });
  await page.locator(`#settings-panel-${part}`).waitFor();
  await t.waitForCall('system_info');
  return page;
}

// A switch brought out from under the sticky save bar first, as a player scrolls it.
async function flip(page, name, on) {
  const sw = page.getByRole('switch', { name });
  await sw.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  await (on ? sw.check({ force: true }) : sw.uncheck({ force: true }));
}

const showPart = (page, name) => page.getByRole('tablist', { name: 'Onderdelen van Instellingen' }).getByRole('tab', { name, exact: true }).click();

export const settingsTests = [
  [
    'Instellingen comes in parts: each a short page, named in the address, and a visit comes back to the last one',
    async (t) => {
      const page = await openSettings(t, {}, 'spel');
      const parts = [['Spel', 'spel', 'Geheugen'], ['In het spel', 'in-het-spel', 'Camera bij emotes'], ['Launcher', 'launcher', 'Ruimte voor tijdelijke bestanden'], ['Opslag', 'opslag', 'Cache legen'], ['Hulp', 'hulp', 'Log uploaden']];
      await page.setViewportSize({ width: 1068, height: 688 });
      for (const [name, id, inside] of parts) {
        await showPart(page, name);
        await page.locator(`#settings-panel-${id}`).getByText(inside, { exact: true }).first().waitFor();
        assert.equal(await page.evaluate(() => location.hash), `#/instellingen/${id}`);
        assert.equal(await page.locator('main [role="tabpanel"]:not([hidden])').count(), 1);
        await t.settled();
        const screens = await page.evaluate(() => document.querySelector('main').scrollHeight / document.querySelector('main').clientHeight);
        assert.ok(screens < 2.6, `${name} is ${screens.toFixed(1)} screens tall`);
        await t.shot(`instellingen-${id}`);
        await t.axe(`settings part ${name}`);
      }
      await page.keyboard.press('Control+1');
      await page.locator('main[data-page="start"]').waitFor();
      await page.keyboard.press('Control+6');
      await page.locator('#settings-panel-hulp').getByText('Log uploaden', { exact: true }).waitFor();
      assert.equal(await page.getByRole('tab', { name: 'Hulp' }).getAttribute('aria-selected'), 'true');
    },
  ],
  [
    'changes are collected, saved in one record, and the bar reports it',
    async (t) => {
      const page = await openSettings(t);
      assert.equal(await page.getByTestId('savebar').count(), 0);
      await page.getByRole('button', { name: 'Advies gebruiken' }).click();
      await page.getByRole('radiogroup', { name: 'Kwaliteit' }).getByRole('radio', { name: 'Hoog' }).check();
      await page.getByLabel('Bij het starten van het spel').selectOption('compact');
      await page.getByLabel('Voorinstelling venstergrootte').selectOption('1920x1080');
      await flip(page, 'Volledig scherm', true);
      await showPart(page, 'In het spel');
      await flip(page, 'Discord-status', false);
      await page.getByRole('radiogroup', { name: 'Camera bij emotes' }).getByRole('radio', { name: 'Voor' }).check();
      await page.getByRole('radiogroup', { name: 'Vrij rondkijken' }).getByRole('radio', { name: 'Altijd' }).check();
      // The list's servers by name, or another address.
      const server = page.getByLabel('Server', { exact: true });
      assert.equal(await server.evaluate((el) => el.selectedOptions[0].textContent), 'ZELK Stad');
      await server.selectOption({ label: 'Ander adres…' });
      await page.getByLabel('Adres van de server').fill('andere.server.test:25566');
      const slider = page.getByLabel('Snelheid van emotes');
      await slider.focus();
      await page.keyboard.press('ArrowRight');
      await showPart(page, 'Launcher');
      await page.getByLabel('Ruimte voor tijdelijke bestanden').selectOption('2048');
      await flip(page, 'Voertuigen vooraf downloaden', false);
      await flip(page, 'Downloaden op de achtergrond', false);
      await flip(page, 'Rustige weergave', true);
      await flip(page, 'Automatisch naar updates zoeken', true);
      await page.getByTestId('savebar').getByText('Je hebt wijzigingen die nog niet zijn opgeslagen.').waitFor();
      await t.shot('instellingen-niet-opgeslagen');
      assert.equal((await t.calls('save_settings')).length, 0, 'saved before the player asked');
      await page.getByRole('button', { name: 'Opslaan' }).click();
      const call = await t.waitForCall('save_settings');
      const s = call.args.settings;
      assert.deepEqual(Object.keys(s).sort(), [...SETTINGS_KEYS].sort());
      assert.deepEqual(
        {
          ramMb: s.ramMb, tier: s.tier, onPlay: s.onPlay, width: s.width, height: s.height, fullscreen: s.fullscreen,
          discordRpc: s.discordRpc, emoteCamera: s.emoteCamera, freeLook: s.freeLook, server: s.server,
          maxCacheMb: s.maxCacheMb, preloadVehicles: s.preloadVehicles, backgroundDownload: s.backgroundDownload,
          perfMode: s.perfMode, autoUpdate: s.autoUpdate, emoteSpeed: s.emoteSpeed,
        },
        {
          ramMb: 6144, tier: 'hoog', onPlay: 'compact', width: 1920, height: 1080, fullscreen: true,
          discordRpc: false, emoteCamera: 'front', freeLook: 'always', server: 'andere.server.test:25566',
          maxCacheMb: 2048, preloadVehicles: false, backgroundDownload: false, perfMode: true, autoUpdate: true,
          emoteSpeed: 1.05,
        },
      );
      await t.notice('savebar', 'Instellingen opgeslagen.');
      // performance mode is applied to the page at once
      assert.equal(await page.locator('.app.perf').count(), 1);
    },
  ],
  [
    'a refused save shows the launcher text and keeps the changes',
    async (t) => {
      const page = await openSettings(t, { save_settings: { err: 'Kan settings.json niet schrijven (os error 13)', kind: 'no_access' } });
      await page.getByRole('switch', { name: 'Volledig scherm' }).check({ force: true });
      await page.getByRole('button', { name: 'Opslaan' }).click();
      await page.getByTestId('savebar').getByRole('alert').getByText('De launcher mag hier niet lezen of schrijven.', { exact: false }).waitFor();
      await t.shot('instellingen-fout-bij-opslaan');
      assert.equal(await page.getByRole('switch', { name: 'Volledig scherm' }).isChecked(), true);
      await t.set('save_settings', { ok: null });
      await page.getByRole('button', { name: 'Opslaan' }).click();
      await t.notice('savebar', 'Instellingen opgeslagen.');
    },
  ],
  [
    'unsaved changes survive a walk to another page; Ongedaan maken drops them',
    async (t) => {
      const page = await openSettings(t);
      await page.getByRole('switch', { name: 'Volledig scherm' }).check({ force: true });
      await page.keyboard.press('Control+1');
      await page.locator('main[data-page="start"]').waitFor();
      await page.keyboard.press('Control+6');
      await page.getByTestId('savebar').waitFor();
      assert.equal(await page.getByRole('switch', { name: 'Volledig scherm' }).isChecked(), true);
      await page.getByRole('button', { name: 'Ongedaan maken', exact: true }).click();
      await page.getByTestId('savebar').waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('switch', { name: 'Volledig scherm' }).isChecked(), false);
    },
  ],
  [
    'a window size that is not a whole number cannot be saved',
    async (t) => {
      const page = await openSettings(t);
      await page.getByLabel('Breedte').fill('');
      // the error sits at the field, is announced, and the field points to it
      await page.locator('#size-error[role="alert"]').getByText('Vul voor de venstergrootte hele getallen in.').waitFor();
      assert.equal(await page.getByLabel('Breedte').getAttribute('aria-describedby'), 'size-error');
      assert.equal(await page.getByLabel('Breedte').getAttribute('aria-invalid'), 'true');
      assert.equal(await page.getByRole('button', { name: 'Opslaan' }).isDisabled(), true);
    },
  ],
  [
    'memory advice and the warning for too much memory follow the hardware',
    async (t) => {
      const page = await openSettings(t, {
        get_settings: { ok: defaultSettings({ ramMb: 14336 }) },
      });
      await page.getByText('meer dan driekwart van het geheugen').waitFor();
      await page.getByText('6.144 MB (6 GB)').waitFor();
      await page.getByText('Advies voor deze computer: Hoog.').waitFor();
    },
  ],
  [
    'own Java: choose a folder, pick a found Java, download Java 25',
    async (t) => {
      const page = await openSettings(t, {
        download_java: { hold: true },
      });
      await page.getByRole('switch', { name: 'Java door de launcher laten kiezen' }).uncheck({ force: true });
      await page.getByRole('button', { name: 'Bladeren…' }).click();
      const pick = await t.waitForCall('pick_folder');
      assert.deepEqual(pick.args, { title: 'Kies de map van je Java-installatie' });
      await page.waitForFunction(() => document.querySelector('#javaPath')?.value === '/opt/jdk-21/bin/java');
      await page.getByRole('button', { name: '/usr/lib/jvm/java-21-openjdk-amd64/bin/java' }).click();
      assert.equal(await page.locator('#javaPath').inputValue(), '/usr/lib/jvm/java-21-openjdk-amd64/bin/java');
      await page.getByRole('button', { name: 'Downloaden' }).click();
      await page.getByRole('progressbar', { name: 'Java downloaden' }).waitFor();
      await t.shot('instellingen-java-downloaden');
      const systemCalls = (await t.calls('system_info')).length;
      await t.release('download_java', { ok: '/data/.zelk/runtime/java-25/bin/java' });
      await page.getByText('Java staat klaar: /data/.zelk/runtime/java-25/bin/java').waitFor();
      assert.equal(await page.locator('#javaPath').inputValue(), '/data/.zelk/runtime/java-25/bin/java');
      await t.waitForCall('system_info', { count: systemCalls + 1 });
    },
  ],
  [
    'Java download and folder picker errors are shown',
    async (t) => {
      const page = await openSettings(t, {
        download_java: { err: 'Checksum van de Java-download klopt niet.', kind: 'server' },
        pick_folder: { err: 'zenity niet gevonden', kind: 'not_found' },
      });
      await page.getByRole('button', { name: 'Downloaden' }).click();
      await page.getByRole('alert').getByText('Er kwam een fout of een antwoord dat de launcher niet kon lezen.', { exact: false }).waitFor();
      await page.getByRole('switch', { name: 'Java door de launcher laten kiezen' }).uncheck({ force: true });
      await page.getByRole('button', { name: 'Bladeren…' }).click();
      await page.getByRole('alert').getByText('Dit is er niet (meer).', { exact: false }).waitFor();
      await page.getByRole('alert').getByTestId('error-details').getByText('zenity niet gevonden', { exact: true }).waitFor({ state: 'attached' });
    },
  ],
  [
    'storage: a bar of what takes the space, and clearing the cache',
    async (t) => {
      const page = await openSettings(t, { clear_cache: { hold: true } }, 'opslag');
      await page.getByTestId('storage-total').getByText('1.545,8 MB').waitFor();
      assert.equal(await page.getByTestId('storage-bar').locator('.seg').count(), 8);
      // what the launcher says it can clear, and then frees: not the logs it keeps
      assert.equal(await page.getByTestId('storage-clearable').innerText(), 'Cache, oude logs en skins: 53,8 MB. Ze worden vanzelf opnieuw gemaakt.');
      await page.locator('#storage').scrollIntoViewIfNeeded();
      await t.shot('instellingen-opslag');
      await page.getByRole('button', { name: 'Cache legen' }).focus();
      await page.keyboard.press('Enter');
      await t.waitForCall('clear_cache');
      // busy, it keeps the focus and ignores a second press
      assert.equal(await page.getByRole('button', { name: 'Cache legen' }).getAttribute('aria-busy'), 'true');
      await page.keyboard.press('Enter');
      assert.equal((await t.calls('clear_cache')).length, 1);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Cache legen');
      const defaults = (await import('./fixtures.js')).defaultReplies(null);
      await t.release('clear_cache', defaults.clear_cache);
      await page.getByText('Cache geleegd: 53,8 MB vrijgemaakt.').waitFor();
      await page.getByTestId('storage-total').getByText('1.492,0 MB').waitFor();
      assert.equal(await page.getByTestId('storage-bar').locator('.seg').count(), 6);
      assert.equal(await page.getByRole('status').filter({ hasText: 'niets opgeruimd' }).count(), 0);
      assert.equal(await page.getByTestId('storage-clearable').innerText(), 'Cache, oude logs en skins: 0,0 MB. Ze worden vanzelf opnieuw gemaakt.');
    },
  ],
  [
    'storage: a fresh install, whose data folder is there, says the game is not yet',
    async (t) => {
      const defaults = (await import('./fixtures.js')).defaultReplies(null);
      const fresh = Object.fromEntries(Object.entries(defaults.storage_info.ok).map(([k, v]) => [k, typeof v === 'number' && k !== 'maxCacheMb' ? 0 : v]));
      const page = await openSettings(t, { storage_info: { ok: fresh } }, 'opslag');
      await page.getByTestId('storage-total').getByText('Minder dan 0,1 MB: het spel staat nog niet op deze computer.').waitFor();
      assert.doesNotMatch(await page.locator('#storage').innerText(), /nog niets van de launcher/);
    },
  ],
  [
    'storage: what clearing left alone, and where set-aside mods are kept, is said',
    async (t) => {
      const defaults = (await import('./fixtures.js')).defaultReplies(null);
      const why =
        'In /home/speler/Spellen heeft de launcher niets opgeruimd: die map heeft de launcher niet zelf gemaakt, ' +
        'dus de logs, crashrapporten en natives daarin kunnen van jou zijn. Ruim ze zelf op als je ze niet meer nodig hebt.';
      const kept =
        'Oude mods die niet meer bij de server horen, heeft de launcher uit het spel gehaald en bewaard in ' +
        '/home/speler/Spellen/mods-weggezet. Gooi ze weg als je ze niet meer nodig hebt.';
      const page = await openSettings(
        t,
        {
          storage_info: { ok: { ...defaults.storage_info.ok, setAside: kept } },
          clear_cache: { ok: { ...defaults.clear_cache.ok, leftAlone: why } },
        },
        'opslag',
      );
      await page.getByRole('status').getByText(kept, { exact: true }).waitFor();
      await page.getByRole('button', { name: 'Cache legen' }).click();
      await page.getByRole('status').getByText(why, { exact: true }).waitFor();
    },
  ],
  [
    'folders open with the right names; a failure is shown',
    async (t) => {
      const page = await openSettings(t, { open_logs: { err: 'xdg-open niet gevonden', kind: 'not_found' } }, 'opslag');
      await page.getByRole('button', { name: 'Datamap' }).click();
      await page.getByRole('button', { name: 'Spelmap' }).click();
      await page.getByRole('button', { name: 'Launcher-logs' }).click();
      await page.getByRole('alert').getByText('Dit is er niet (meer).', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Spel-logs' }).click();
      const dirs = (await t.calls('open_dir')).map((c) => c.args);
      const logs = (await t.calls('open_logs')).map((c) => c.args);
      assert.deepEqual(dirs, [{ which: 'data' }, { which: 'game' }]);
      await t.waitForCall('open_logs', { count: 2 });
      assert.deepEqual((await t.calls('open_logs')).map((c) => c.args), [{ kind: 'launcher' }, { kind: 'game' }]);
      assert.ok(logs.length >= 1);
    },
  ],
  [
    'log upload shows the address to share, or the reason it failed',
    async (t) => {
      const page = await openSettings(t, {
        upload_log: [{ err: 'logs uploaden staat uit (logUploadUrl is leeg)', kind: 'not_configured' }, { ok: 'https://logs.example.test/abc123' }],
      }, 'hulp');
      await page.getByRole('button', { name: 'Log uploaden' }).click();
      await page.getByRole('alert').getByText('Dit onderdeel is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.').waitFor();
      await page.getByRole('button', { name: 'Log uploaden' }).click();
      await page.getByTestId('log-link').waitFor();
      assert.equal(await page.locator('#log-url').inputValue(), 'https://logs.example.test/abc123');
      await page.getByTestId('log-link').getByRole('button', { name: 'Openen' }).click();
      assert.deepEqual((await t.waitForCall('open_url')).args, { url: 'https://logs.example.test/abc123' });
    },
  ],
  [
    'system information failure is shown and can be retried',
    async (t) => {
      const page = await t.open('index.html#/instellingen/hulp', { replies: { system_info: [{ err: 'Geheugen onleesbaar', kind: 'other' }, { ok: (await import('./fixtures.js')).defaultReplies(null).system_info.ok }] } });
      await page.getByRole('alert').getByText('Dat lukte niet.', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Systeeminformatie verversen' }).click();
      await page.getByTestId('system-facts').getByText('NVIDIA GeForce RTX 3060').waitFor();
    },
  ],
  [
    'game folder: pick, confirm with or without the files, and the new place is shown; refusals keep the old one',
    async (t) => {
      const NOT_EMPTY = 'De gekozen map is niet leeg. Kies een lege map om je ZELK-map te verplaatsen.';
      const page = await openSettings(t, {
        pick_folder: [{ ok: null }, { ok: '/mnt/spellen/.zelk' }],
        set_game_dir: [{ err: NOT_EMPTY, kind: 'invalid', reason: 'game_folder' }],
      }, 'opslag');
      const box = page.getByTestId('game-folder');
      await box.scrollIntoViewIfNeeded();
      // a cancelled folder choice changes nothing
      await box.getByRole('button', { name: 'Andere map kiezen…' }).click();
      await t.waitForCall('pick_folder');
      assert.equal(await box.getByRole('group').count(), 0);
      await box.getByRole('button', { name: 'Andere map kiezen…' }).click();
      const confirm = box.getByRole('group', { name: 'Spelmap verplaatsen bevestigen' });
      await confirm.getByText('/mnt/spellen/.zelk').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Annuleren');
      await t.axe('game folder confirmation');
      await t.shot('instellingen-spelmap');
      await confirm.getByRole('button', { name: 'Verplaatsen' }).click();
      assert.deepEqual((await t.waitForCall('set_game_dir')).args, { path: '/mnt/spellen/.zelk', moveFiles: true });
      // the launcher's refusal names what to do: it is the sentence, with nothing behind "Details"
      await box.getByRole('alert').getByText(NOT_EMPTY, { exact: true }).waitFor();
      assert.equal(await box.getByRole('alert').getByTestId('error-details').count(), 0);
      await page.getByText('/home/speler/.local/share/.zelk').first().waitFor();

      await t.set('set_game_dir', (await import('./fixtures.js')).defaultReplies(null).set_game_dir);
      await confirm.getByRole('switch', { name: 'Bestanden meeverhuizen' }).uncheck({ force: true });
      await confirm.getByText('Alleen overschakelen', { exact: false }).waitFor();
      const settingsLoads = (await t.calls('get_settings')).length;
      await confirm.getByRole('button', { name: 'Verplaatsen' }).click();
      assert.deepEqual((await t.waitForCall('set_game_dir', { count: 2 })).args, { path: '/mnt/spellen/.zelk', moveFiles: false });
      await box.getByText('Je spelmap staat nu in /mnt/spellen/.zelk.').waitFor();
      await t.waitForCall('get_settings', { count: settingsLoads + 1 });
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Andere map kiezen…');

      // the default place, and Escape closes the question
      await box.getByRole('button', { name: 'Standaardmap gebruiken' }).click();
      await confirm.getByText('de standaardmap', { exact: false }).waitFor();
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'detached' });
    },
  ],
];
