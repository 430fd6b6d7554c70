import assert from 'node:assert/strict';
import { run } from './harness.mjs';

const MODE = (mode, preview = null, extra = {}) => ({ ok: { mode, preview, version: '0.3.39', installed: false, ...extra } });
const bridge = (mode, preview, more = {}) => ({ mode: MODE(mode, preview), quit: { ok: null }, ...more });
const heading = (page) => page.locator('h1').textContent();

const tests = [
  [
    'without the setup program the query chooses the preview and the version is 0.0.0',
    async (t) => {
      const page = await t.open('?mode=uninstall&preview=bezig');
      assert.equal(await heading(page), 'ZELK RP Launcher verwijderen');
      assert.equal(await page.locator('#ver').textContent(), 'Versie 0.0.0');
      assert.equal(await page.locator('#tag').textContent(), 'VERWIJDEREN');
      assert.deepEqual(await t.progress(), {
        width: (await t.progress()).width, style: '32.5%', pct: '33%', label: 'Bestanden verwijderen…',
        marks: ['done', 'cur', 'plain', 'plain'],
      });
      await t.shot('geen-brug-verwijderen-bezig');
      // A flow without preview cannot follow a job: it stays on its progress screen.
      const plain = await t.open('');
      assert.equal(await heading(plain), 'ZELK installeren');
      assert.equal((await t.progress()).pct, '');
    },
  ],
  [
    'each preview shows its fixed screen and starts no job',
    async (t) => {
      const cases = [
        ['setup', 'klaar', 'Klaar om de stad in te gaan', null],
        ['setup', 'fout', 'ZELK installeren', { style: '35%', pct: '35%', label: 'ZELK RP Launcher installeren…', marks: ['done', 'cur', 'plain', 'plain'] }],
        ['setup', 'uitpakken', 'ZELK installeren', { style: '16%', pct: '16%', label: 'Installatiebestand uitpakken…', marks: ['cur', 'plain', 'plain', 'plain'] }],
        ['setup', 'instellen', 'ZELK installeren', { style: '62.5%', pct: '63%', label: 'Snelkoppelingen en deïnstallatie instellen…', marks: ['done', 'done', 'cur', 'plain'] }],
        ['setup', 'vraag-data', 'ZELK installeren', { style: '39.5%', pct: '40%', label: 'ZELK RP Launcher installeren…', marks: ['done', 'cur', 'plain', 'plain'] }],
        ['uninstall', 'vraag-data', 'ZELK RP Launcher verwijderen?', null],
        ['uninstall', 'bezig', 'ZELK RP Launcher verwijderen', { style: '32.5%', pct: '33%', label: 'Bestanden verwijderen…', marks: ['done', 'cur', 'plain', 'plain'] }],
        ['uninstall', 'klaar', 'ZELK is verwijderd', null],
        ['uninstall', 'fout', 'ZELK RP Launcher verwijderen?', null],
      ];
      for (const [mode, preview, title, progress] of cases) {
        const page = await t.open('', bridge(mode, preview));
        await page.locator('h1').waitFor();
        assert.equal(await heading(page), title, `${mode} ${preview}`);
        if (progress) {
          const got = await t.progress();
          delete got.width;
          assert.deepEqual(got, progress, `${mode} ${preview}`);
        }
        assert.equal(await page.locator('#ver').textContent(), 'Versie 0.3.39');
        await t.shot(`voorbeeld-${mode}-${preview}`);
        assert.deepEqual((await t.calls()).map((c) => c.cmd), ['mode'], `${mode} ${preview}`);
        await page.close();
      }
    },
  ],
  [
    'preview fout: the error area with the package message, only Sluiten works',
    async (t) => {
      const page = await t.open('', bridge('setup', 'fout'));
      await page.getByRole('alert').getByText('De installatie is mislukt: sluit de ZELK RP Launcher (ook in het systeemvak) en probeer het opnieuw.').waitFor();
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      assert.deepEqual((await t.calls()).map((c) => c.cmd), ['mode']);
      await page.locator('button.btn', { hasText: 'Sluiten' }).click();
      await t.waitForCall('quit');
    },
  ],
  [
    'a normal install follows the step events and ends on setup done',
    async (t) => {
      // The program's first step event comes as the call arrives: the page listens already.
      const first = ['step', { step: 1, pct: 0, label: 'Installatiebestand uitpakken' }];
      const page = await t.open('', bridge('setup', '', { install: { hold: true, events: [first] }, launch: { ok: null } }));
      await t.waitForCall('install');
      await page.getByText('Installatiebestand uitpakken…').waitFor();
      assert.equal((await t.progress()).pct, '0%');
      await t.emit('step', { step: 1, pct: 2.1123201485225103, label: 'Installatiebestand uitpakken' });
      assert.equal((await t.progress()).pct, '1%');
      await t.emit('step', { step: 1, pct: 100, label: 'Installatiebestand uitpakken' });
      assert.equal((await t.progress()).pct, '25%');
      await t.emit('step', { step: 2, pct: 47.5, label: 'ZELK RP Launcher installeren' });
      assert.deepEqual((await t.progress()).marks, ['done', 'cur', 'plain', 'plain']);
      await t.shot('installeren-bezig');
      await t.emit('step', { step: 3, pct: 0, label: 'Snelkoppelingen en deïnstallatie instellen' });
      await t.emit('step', { step: 4, pct: 100, label: 'Klaar' });
      const last = await t.progress();
      assert.equal(last.pct, '100%');
      assert.equal(last.label, 'Klaar');
      assert.deepEqual(last.marks, ['done', 'done', 'done', 'done']);
      await t.release('install', { ok: null });
      await page.getByText('Klaar om de stad in te gaan').waitFor();
      // The subscription ended with the job: a late step moves nothing.
      await t.emit('step', { step: 2, pct: 10, label: 'ZELK RP Launcher installeren' });
      assert.deepEqual(await page.locator('#steps span').evaluateAll((s) => s.map((x) => x.className)), ['done', 'done', 'done', 'done']);
      await page.getByRole('button', { name: '▶\u00a0 ZELK RP Launcher starten' }).click();
      await t.waitForCall('launch');
    },
  ],
  [
    'a refused launch is said in the window with the system\'s words under Details; the start button has the focus and works again',
    async (t) => {
      const refused = 'De launcher starten lukt niet: hij staat niet meer in de installatiemap. Sluit Setup en start hem opnieuw om de launcher te installeren.';
      const said = '/home/speler/.local/share/TavenMoor Launcher/tavenmoor-launcher: bestand of map niet gevonden (os error 2)';
      const page = await t.open('', bridge('setup', 'klaar', { launch: [{ err: refused, kind: 'not_found', details: said }, { err: 'geen details', kind: 'other' }, { hold: true }] }));
      const start = page.getByRole('button', { name: /ZELK RP Launcher starten/ });
      await start.click();
      await t.waitForCall('launch');
      await page.getByRole('alert').getByText(refused, { exact: true }).waitFor();
      assert.equal(await heading(page), 'Klaar om de stad in te gaan');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), '▶\u00a0 ZELK RP Launcher starten');
      assert.equal(await page.getByText(said).isVisible(), false, 'folded away at first');
      await page.getByRole('button', { name: 'Details' }).click();
      await page.getByText(said).waitFor();
      await t.shot('starten-mislukt-details');
      // Pressed again: the old message and its Details go while the launcher is asked once
      // more; a refusal without details offers none.
      await start.click();
      await t.waitForCall('launch', 2);
      await page.getByRole('alert').getByText('geen details').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Details' }).count(), 0);
      await start.click();
      await t.waitForCall('launch', 3);
      assert.equal(await page.getByRole('alert').count(), 0);
    },
  ],
  [
    'a failed install shows the text with the package\'s words under Details; Opnieuw proberen starts a fresh install at once',
    async (t) => {
      const page = await t.open('', bridge('setup', null, { install: { hold: true } }));
      await t.waitForCall('install');
      await t.emit('step', { step: 2, pct: 50, label: 'ZELK RP Launcher installeren' });
      const said = 'De map /home/speler/.local/share/TavenMoor Launcher kan niet worden gemaakt: is geen map';
      await t.release('install', {
        err: 'De installatie is mislukt (foutcode 3). Sluit de launcher en probeer het opnieuw.',
        details: `${said}\n${'een lange regel van het installatieprogramma '.repeat(2)}\nHet programma is gestopt door signaal 9 (Killed).`,
      });
      assert.equal(await page.getByRole('alert').textContent(), 'De installatie is mislukt (foutcode 3). Sluit de launcher en probeer het opnieuw.');
      // The next step has the keyboard.
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Opnieuw proberen');
      const words = page.locator('.err pre');
      const toggle = page.getByRole('button', { name: 'Details' });
      assert.equal(await words.isVisible(), false, 'folded away at first');
      assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
      await t.shot('installeren-mislukt');
      await toggle.click();
      await words.getByText(said).waitFor();
      assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
      // Opened, what a package says shows whole, without a scroll bar of its own; words
      // beyond the window's room scroll in their box. Either way the buttons stay whole in
      // the window, above the footer.
      const shown = () => page.evaluate(() => {
        const footer = document.querySelector('footer').getBoundingClientRect();
        const pre = document.querySelector('.err pre');
        return {
          inWindow: [...document.querySelectorAll('.err, .err pre, #error button')].map((n) => {
            const r = n.getBoundingClientRect();
            return r.top >= 0 && r.left >= 0 && r.right <= innerWidth && r.bottom <= footer.top;
          }),
          whole: pre.scrollHeight <= pre.clientHeight,
        };
      });
      assert.deepEqual(await shown(), { inWindow: [true, true, true, true, true], whole: true });
      await t.shot('installeren-mislukt-details');
      await words.evaluate((pre) => (pre.textContent += '\nen nog een regel'.repeat(20)));
      assert.deepEqual(await shown(), { inWindow: [true, true, true, true, true], whole: false });
      await t.emit('step', { step: 3, pct: 10, label: 'Snelkoppelingen en deïnstallatie instellen' });
      assert.equal((await t.progress()).pct, '38%', 'the bar stays where the last event left it');
      await t.set('install', { hold: true, events: [['step', { step: 1, pct: 20, label: 'Installatiebestand uitpakken' }]] });
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await t.waitForCall('install', 2);
      assert.equal((await t.progress()).pct, '5%', 'the fresh install listens from its start');
      assert.equal(await page.locator('#body > p').isVisible(), true, 'the intro is back');
      await page.locator('#x').click();
      await t.waitForCall('quit');
    },
  ],
  [
    'uninstall with the box ticked removes the data and shows 71% for the data step',
    async (t) => {
      const first = ['step', { step: 1, pct: 40, label: 'Launcher sluiten' }];
      const page = await t.open('', bridge('uninstall', null, { uninstall: { hold: true, events: [first] } }));
      await page.getByText('Launchergegevens ook verwijderen').click();
      await page.getByRole('button', { name: 'Verwijderen' }).click();
      const call = await t.waitForCall('uninstall');
      assert.deepEqual(call.args, { removeData: true });
      assert.equal((await t.progress()).pct, '10%', 'subscribed before the job starts');
      await t.emit('step', { step: 3, pct: 85, label: 'Launchergegevens verwijderen' });
      assert.deepEqual(await t.progress().then((p) => [p.pct, p.label]), ['71%', 'Launchergegevens verwijderen…']);
      // The close button works while the job runs.
      await page.locator('#x').click();
      await t.waitForCall('quit');
      await t.release('uninstall', { ok: null });
      await page.getByText('ZELK is verwijderd').waitFor();
      await page.locator('button.btn', { hasText: 'Sluiten' }).click();
      await t.waitForCall('quit', 2);
    },
  ],
  [
    'a failed uninstall returns to the question with the box empty and starts nothing',
    async (t) => {
      const page = await t.open('', bridge('uninstall', 'vraag-data', { uninstall: { err: 'Verwijderen is mislukt (foutcode 2). Sluit de launcher en probeer het opnieuw.' } }));
      assert.equal(await page.locator('#data').isChecked(), true);
      await page.getByRole('button', { name: 'Verwijderen' }).click();
      assert.deepEqual((await t.waitForCall('uninstall')).args, { removeData: true });
      await page.getByRole('alert').getByText('Verwijderen is mislukt (foutcode 2). Sluit de launcher en probeer het opnieuw.').waitFor();
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      assert.equal(await heading(page), 'ZELK RP Launcher verwijderen?');
      assert.equal(await page.locator('#data').isChecked(), false);
      assert.equal((await t.calls('uninstall')).length, 1);
      await page.getByRole('button', { name: 'Annuleren' }).click();
      await t.waitForCall('quit');
    },
  ],
  [
    'the data note names the real data folder',
    async (t) => {
      const replies = bridge('uninstall', null);
      replies.mode = MODE('uninstall', null, { dataDir: '/home/speler/.local/share' });
      const page = await t.open('', replies);
      await page.getByText('Instellingen en inloggegevens in /home/speler/.local/share/ZELK RP. Je werelden en screenshots in /home/speler/.local/share/.zelk blijven staan.').waitFor();
    },
  ],
  [
    'only the frame and the free brand row move the window; no context menu',
    async (t) => {
      const page = await t.open('', bridge('uninstall', null, { 'plugin:window|start_dragging': { ok: null } }));
      await page.locator('h1').waitFor();
      await page.mouse.move(8, 150);  // the frame's own margin
      await page.mouse.down();
      await page.mouse.up();
      await t.waitForCall('plugin:window|start_dragging');
      for (const target of ['h1', '.word', '#tag', '#body', 'footer']) {
        await page.locator(target).first().dispatchEvent('mousedown', { button: 0 });
      }
      assert.equal((await t.calls('plugin:window|start_dragging')).length, 1);
      const prevented = await page.evaluate(() => !document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
      assert.equal(prevented, true);
    },
  ],
  [
    'a refused mode call draws no screen',
    async (t) => {
      const page = await t.open('', { mode: { err: 'kapot' }, quit: { ok: null } });
      await t.waitForCall('mode');
      assert.equal(await page.locator('#body').innerHTML(), '');
      assert.equal(await page.locator('#ver').textContent(), '');
      await page.locator('#x').click();
      await t.waitForCall('quit');
    },
  ],
];

process.exit((await run(tests)) ? 0 : 1);
