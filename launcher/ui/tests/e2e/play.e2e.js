import assert from 'node:assert/strict';
import { LINK_OFF, NOT_LOGGED_IN, SERVERS, defaultReplies, defaultSettings, unanswered } from './fixtures.js';

const OFFICIAL = (kind) => ({
  mode: 'official-launcher',
  launcher: { kind, path: kind === 'none' ? null : '/opt/minecraft-launcher/minecraft-launcher', downloadUrl: 'https://example.test/download' },
  profileFiles: ['/home/speler/.minecraft/launcher_profiles.json'],
});

export const playTests = [
  [
    'Spelen shows one bar over all stages in players\' words, the launcher\'s figure and what has come, then the start; "Klaar om te spelen" only after it',
    async (t) => {
      const MB = 1048576;
      const page = await t.open('index.html', {
        replies: { play: { hold: true }, prefetch_status: { ok: { state: 'ready', percent: 100, label: 'Klaar om te spelen' } } },
      });
      const box = page.getByTestId('prefetch');
      await box.getByText('Klaar om te spelen').waitFor();
      const button = page.getByRole('button', { name: 'Spelen', exact: true });
      await button.click();
      await t.waitForCall('play');
      assert.equal(await button.getAttribute('aria-busy'), 'true');
      const stage = page.getByTestId('play-stage');
      const bar = page.getByRole('progressbar', { name: 'Voortgang van de start' });
      // An earlier pass made the files ready; this start has still to fetch some: not ready.
      await box.getByText('De start werkt het spel nu zelf bij.').waitFor();
      assert.equal(await box.getByText('Klaar om te spelen').count(), 0);
      // Waiting for the background pass: its work in the start's bar, and what the start waits for.
      const waits = 'Spelen wacht tot het bijwerken op de achtergrond klaar is; daarna start het spel.';
      await t.emit('install-progress', { stage: 'auth', done: 0, total: 1, label: 'Sessie controleren', percent: 0 });
      await t.emit('install-progress', { stage: 'mods', done: 0, total: 1, label: 'ZELK-mods en pack', bytesDone: 0.5 * MB, bytesTotal: 50 * MB, percent: 1, waiting: true });
      await stage.getByText('Stap 6 van 9 · ZELK-mods en pack · 512 kB van 50,0 MB · 1 %').waitFor();
      // One voice: what the start waits for, and no second way to update meanwhile.
      await box.getByText(waits).waitFor();
      assert.equal(await page.getByText('De start werkt het spel nu zelf bij.').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Nu bijwerken' }).count(), 0);
      await t.emit('install-progress', { stage: 'manifest', done: 0, total: 1, label: 'Manifest ophalen', percent: 2 });
      await stage.getByText('Stap 2 van 9 · Updates zoeken · 2 %').waitFor();
      await box.getByText('De start werkt het spel nu zelf bij.').waitFor();
      assert.equal(await page.getByText(waits).count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Nu bijwerken' }).count(), 0);
      await t.emit('install-progress', { stage: 'meta', done: 0, total: 1, label: 'Fabric-profiel ophalen', percent: 4 });
      await stage.getByText('Stap 3 van 9 · Spel bijwerken · 4 %').waitFor();
      assert.equal(await stage.getByText(/Manifest|Fabric-profiel/).count(), 0);
      // The bar and the text follow the bytes as the launcher weighs them. The start fetches
      // the file anew: its bytes show once they pass the 512 kB the pass had shown, so what
      // has come never goes back.
      for (const [bytesDone, came, percent] of [[0, null, 5], [2.6 * MB, '2,6 MB', 9], [26 * MB, '26,0 MB', 30], [50 * MB, '50,0 MB', 52]]) {
        await t.emit('install-progress', { stage: 'mods', done: bytesDone === 50 * MB ? 1 : 0, total: 1, label: 'ZELK-mods en pack', bytesDone, bytesTotal: 50 * MB, percent });
        await stage.getByText(came ? `Stap 6 van 9 · ZELK-mods en pack · ${came} van 50,0 MB · ${percent} %` : `Stap 6 van 9 · ZELK-mods en pack · ${percent} %`, { exact: true }).waitFor();
        assert.equal(await bar.getAttribute('aria-valuenow'), String(percent));
      }
      // The launcher's own label names the Java version.
      await t.emit('install-progress', { stage: 'java', done: 0, total: 1, label: 'Java 21 downloaden', bytesDone: 30 * MB, bytesTotal: 60 * MB, percent: 75 });
      await stage.getByText('Stap 8 van 9 · Java 21 downloaden · 30,0 MB van 60,0 MB · 75 %').waitFor();
      // Ready is said by the background pass's record, which the launcher sends once the files
      // are in: still not under the bar while the start runs.
      await t.emit('prefetch-progress', { state: 'ready', percent: 100, label: 'Klaar om te spelen' });
      await t.shot('start-spelen-voortgang');
      await t.axe('start page while installing');
      assert.equal(await box.getByText('Klaar om te spelen').count(), 0);
      await t.emit('install-progress', { stage: 'launch', done: 1, total: 1, label: 'Minecraft starten', percent: 100 });
      await stage.getByText('Stap 9 van 9 · Minecraft starten · 100 %').waitFor();
      assert.equal(await box.getByText('Klaar om te spelen').count(), 0);
      await t.release('play', { ok: { mode: 'own-azure', launcher: null, profileFiles: [] } });
      await stage.getByText('Minecraft is gestart.').waitFor();
      await box.getByText('Klaar om te spelen').waitFor();
    },
  ],
  [
    'the game\'s end clears the start\'s line from the hero, after a start of its own and after one it only heard of',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { prefetch_status: { ok: { state: 'ready', percent: 100, label: 'Klaar om te spelen' } } },
      });
      const stage = page.getByTestId('play-stage');
      const spelen = page.getByRole('button', { name: 'Spelen', exact: true });
      await spelen.click();
      await t.emit('game-state', { running: true, mode: 'tray' });
      await stage.getByText('Minecraft is gestart.').waitFor();
      await t.emit('game-state', { running: false, mode: '' });
      await spelen.waitFor();
      assert.equal(await stage.getByText('Minecraft is gestart.').count(), 0);
      await page.getByTestId('prefetch').getByText('Klaar om te spelen').waitFor();

      // A page loaded again while a start runs hears its last progress (the launcher sends it
      // on the ready call): the start shows, and pressing Spelen asks for no second one.
      await t.emit('install-progress', { stage: 'assets', done: 10, total: 20, label: 'Geluiden en textures', bytesDone: 5242880, bytesTotal: 10485760, percent: 50 });
      await stage.getByText('Stap 5 van 9 · Geluiden en textures · 5,0 MB van 10,0 MB · 50 %').waitFor();
      assert.equal(await page.getByRole('progressbar', { name: 'Voortgang van de start' }).getAttribute('aria-valuenow'), '50');
      assert.equal(await spelen.getAttribute('aria-busy'), 'true');
      // Pressed anyway (a busy button takes no pointer, so the press is sent straight to it).
      await spelen.dispatchEvent('click');
      await t.emit('game-state', { running: true, mode: 'tray' });
      await stage.getByText('Minecraft is gestart.').waitFor();
      assert.equal((await t.calls('play')).length, 1);
      await t.emit('game-state', { running: false, mode: '' });
      await spelen.waitFor();
      assert.equal(await stage.getByText('Minecraft is gestart.').count(), 0);
      assert.notEqual(await spelen.getAttribute('aria-busy'), 'true');
    },
  ],
  [
    'a failed start shows the error once, with nothing ready under it; a refusal without events and an error from a command-line start show too',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          play: [{ hold: true }, { err: 'Er loopt al een start.', kind: 'busy' }],
          prefetch_status: { ok: { state: 'ready', percent: 100, label: 'Klaar om te spelen' } },
        },
      });
      await page.getByTestId('prefetch').getByText('Klaar om te spelen').waitFor();
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      await t.emit('install-progress', { stage: 'auth', done: 0, total: 1, label: 'Sessie controleren' });
      await t.emit('install-progress', { stage: 'error', done: 0, total: 0, label: 'Fout: Geen refresh token. Log opnieuw in.', failure: { message: 'Geen refresh token. Log opnieuw in.', kind: 'refused' } });
      await t.release('play', { err: 'Geen refresh token. Log opnieuw in.', kind: 'refused' });
      const alert = page.getByRole('alert');
      await alert.getByText('Je bent niet (meer) ingelogd. Log opnieuw in en druk dan op Spelen.', { exact: true }).waitFor();
      assert.equal(await alert.count(), 1);
      // The call's own failure, not the event's copy with its lead.
      assert.equal(await alert.getByTestId('error-details').textContent(), 'Geen refresh token. Log opnieuw in.');
      assert.equal(await page.getByText('Klaar om te spelen').count(), 0);
      // The focus stays on the button through the start and its failure.
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Spelen');
      await t.shot('start-spelen-fout');
      await t.axe('start page with a play error');
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      await page.getByRole('alert').getByText('De launcher is hier al mee bezig.', { exact: false }).waitFor();
      // A start from the command line: only the events arrive.
      await t.emit('install-progress', { stage: 'manifest', done: 0, total: 1, label: 'Manifest ophalen', percent: 2 });
      await page.getByTestId('play-stage').getByText('Stap 2 van 9 · Updates zoeken · 2 %').waitFor();
      // The launcher's text for unreachable game files asks the player something they
      // cannot know and ends in advice; the page says it in its own words from the kind and
      // service the event names, and the text waits behind "Details" (without the
      // progress line's "Fout: ").
      const unreachable = 'De ZELK-bestanden zijn niet te downloaden (error sending request for url (https://zelk.test/manifest.json)). Staat de server aan? Probeer het zo opnieuw.';
      const failure = { message: unreachable, kind: 'offline', service: 'game_files' };
      await t.emit('install-progress', { stage: 'error', done: 0, total: 0, label: `Fout: ${unreachable}`, failure });
      const failed = page.getByRole('alert');
      await failed.getByText('De server met de spelbestanden is niet bereikbaar, dus het spel kon niet worden bijgewerkt. Controleer je internetverbinding en druk opnieuw op Spelen.').waitFor();
      assert.doesNotMatch(await failed.innerText(), /Staat de server aan|Probeer het zo opnieuw/);
      await failed.locator('summary').click();
      assert.equal(await failed.getByTestId('error-details').innerText(), unreachable);
    },
  ],
  [
    'the line of the background pass has words in every state or is not there, and offers "Nu bijwerken" only where it helps',
    async (t) => {
      const READY = { ok: { state: 'ready', percent: 100, label: 'Klaar om te spelen' } };
      const passFailed = (failure) => ({ ok: { state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw', failure } });
      const stalled = { message: 'De download van zelk.jar stokt', kind: 'offline', service: 'game_files', reason: 'stalled' };
      const folder = 'De ZELK-map /home/speler is of bevat een persoonlijke map (zoals je thuismap, een map met je instellingen of gegevens, of de map van de launcher); daarin schrijft en verwijdert de launcher niets. Kies bij Instellingen › Opslag een andere map.';
      const quitAtOnce = { err: 'Het spel stopte meteen na het starten (afsluitcode 1). Kijk in de spel-logs.', kind: 'other' };
      const cases = [
        // A game that quit at once, and a start that waited for the pass and ended in its
        // failure: the red box says it; no line of the pass stays without words below it.
        ['a game that quit at once', { play: quitAtOnce, prefetch_status: READY }, null],
        ['a start that ended in the pass\'s failure', { play: { err: stalled.message, kind: 'offline', service: 'game_files', reason: 'stalled' }, prefetch_status: passFailed(stalled) }, null],
        // Only another folder helps: said, and no update offered.
        ['a refused game folder', { prefetch_status: passFailed({ message: folder, kind: 'no_access', reason: 'game_folder' }) }, [folder, false, false]],
        // Ready in green only while the game server can be played on.
        ['ready, the server up', { prefetch_status: READY }, ['Klaar om te spelen', true, true]],
        ['ready, the server offline', { prefetch_status: READY, servers_status: { ok: SERVERS.map((s) => ({ ...s, status: { ...s.status, online: false } })) } }, ['Het spel is bijgewerkt.', true, false]],
      ];
      for (const [name, replies, want] of cases) {
        const page = await t.open('index.html', { replies });
        await page.getByTestId('hero-server').locator('.status-dot').waitFor();
        if (replies.play) {
          await page.getByRole('button', { name: 'Spelen', exact: true }).click();
          await page.getByTestId('play-hero').getByRole('alert').waitFor();
        } else {
          await page.getByTestId('prefetch').getByText(want[0], { exact: true }).waitFor();
        }
        await t.settled();
        const box = page.getByTestId('prefetch');
        if (want === null) {
          assert.equal(await box.count(), 0, name);
        } else {
          assert.equal(await box.getByRole('button', { name: 'Nu bijwerken' }).count(), want[1] ? 1 : 0, name);
          const colour = await box.getByText(want[0], { exact: true }).evaluate((el) => getComputedStyle(el).color);
          const green = await page.evaluate(() => {
            const probe = document.body.appendChild(document.createElement('span'));
            probe.style.color = 'var(--ok)';
            const c = getComputedStyle(probe).color;
            probe.remove();
            return c;
          });
          assert.equal(colour === green, want[2], `${name}: ${colour}`);
        }
        // every group the page shows has words
        for (const group of await page.getByRole('group').all()) assert.notEqual((await group.innerText()).trim(), '', name);
        await page.close();
      }
    },
  ],
  [
    'official-launcher mode: opened, reopened, or not found with its download page',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          play: [{ ok: OFFICIAL('exe') }, { ok: OFFICIAL('none') }],
          open_official_launcher: { err: 'Minecraft Launcher niet gevonden', kind: 'not_found' },
        },
      });
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      const result = page.getByTestId('official-result');
      await result.getByText('De Minecraft Launcher is geopend.', { exact: false }).waitFor();
      await result.getByText('/home/speler/.minecraft/launcher_profiles.json').waitFor();
      await t.axe('official launcher opened');
      await result.getByRole('button', { name: 'Minecraft Launcher opnieuw openen' }).click();
      await t.waitForCall('open_official_launcher');
      await page.getByRole('alert').getByText('De Minecraft Launcher is niet (meer) gevonden.', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      await result.getByText('Minecraft Launcher niet gevonden.', { exact: false }).waitFor();
      await result.getByRole('button', { name: 'Downloadpagina openen' }).click();
      assert.deepEqual((await t.waitForCall('open_url')).args, { url: 'https://example.test/download' });
    },
  ],
  [
    'background pass: status on arrival, its progress and error, and an extra pass on request',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { prefetch_status: { ok: { state: 'ready', percent: 100, label: 'Klaar om te spelen' } } },
      });
      const box = page.getByTestId('prefetch');
      await box.getByText('Klaar om te spelen').waitFor();
      // From the keyboard: the button gives way to the progress, and the focus stays with
      // the pass rather than jumping to the top of the page.
      await box.getByRole('button', { name: 'Nu bijwerken' }).focus();
      await page.keyboard.press('Enter');
      await t.waitForCall('prefetch_start');
      await t.emit('prefetch-progress', { state: 'running', percent: 40, label: 'Bijwerken… 40%' });
      await box.getByText('Spel bijwerken · 40 %').waitFor();
      assert.equal(await box.getByRole('progressbar').getAttribute('aria-valuenow'), '40');
      // By bytes, as a start shows them.
      await t.emit('prefetch-progress', { state: 'running', percent: 41, label: 'Bijwerken… 41%', stage: 'java', bytesDone: 6291456, bytesTotal: 12582912 });
      await box.getByText('Spel bijwerken · Java · 6,0 MB van 12,0 MB · 41 %').waitFor();
      assert.equal(await box.getByRole('progressbar').getAttribute('aria-valuenow'), '41');
      assert.equal(await box.getByRole('button', { name: 'Nu bijwerken' }).count(), 0);
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'prefetch');
      await t.emit('prefetch-progress', { state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw' });
      await box.getByText('Bijwerken lukte niet. Spelen probeert het opnieuw.').waitFor();
      await box.getByRole('button', { name: 'Nu bijwerken' }).waitFor();
      // A failure that says why is told by its kind.
      const failure = { message: 'schijf vol', kind: 'disk_full' };
      await t.emit('prefetch-progress', { state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw', failure });
      await box.getByText('De schijf is vol. Maak ruimte vrij en probeer het opnieuw.').waitFor();
    },
  ],
  [
    'news, update posts and the city are text only; a failing updates call says so and retries',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { updates: [unanswered('website', 'posts', 'Updates niet bereikbaar'), { ok: { posts: [{ title: 'Versie 2.4', date: '2026-03-08', body: 'Nieuwe <img src=x> voertuigen.' }] } }] },
      });
      const news = page.getByTestId('news');
      await news.getByText('Nieuwe wijk geopend').waitFor();
      await news.getByText('De haven is <script>alert(1)</script> open.').waitFor();
      assert.equal(await news.locator('script').count(), 0);
      await page.getByTestId('city-names').getByText('Agent <b>Pieter</b>').waitFor();
      await page.getByText('1.21.4').waitFor();
      await page.getByText('De updateberichten zijn nu niet bereikbaar.').waitFor();
      // Only the updates: the rest of the website answered.
      await page.getByTestId('offline-banner').getByText('De updateberichten zijn niet bereikbaar').waitFor();
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      const posts = page.getByTestId('update-posts');
      await posts.getByText('Nieuwe <img src=x> voertuigen.').waitFor();
      assert.equal(await posts.locator('img').count(), 0);
      await page.getByRole('button', { name: 'Naar de Discord' }).click();
      assert.deepEqual((await t.waitForCall('open_url')).args, { url: 'https://discord.example.test/zelk' });
      await t.settled();
      await t.shot('start-nieuws');
      await t.axe('start page with news');
    },
  ],
  [
    'the city panel unreachable, no news and a launcher without news or website: plain texts, no configuration keys',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          news: { ok: [] },
          // The panel did not answer: the launcher says so, and answers with the names it has.
          city_info: {
            ok: { names: [], discord: '', version: '', fromPanel: false },
            events: [['service-state', { service: 'website', area: 'panel', reachable: false }]],
          },
        },
      });
      await page.getByText('Nog geen nieuws.').waitFor();
      await page.getByText('De stadsinformatie is nu niet bereikbaar.').waitFor();

      // The launcher's stand-in item for a missing news address, and no website for update posts.
      const unset = await t.open('index.html', {
        replies: {
          news: { ok: [{ title: 'Welkom bij de ZELK RP Launcher', date: '', tag: 'Launcher', body: 'Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.', image: '', video: '' }] },
          updates: LINK_OFF,
        },
      });
      await unset.getByText('Nog geen nieuws.').waitFor();
      await unset.getByText('Nog geen updates.').waitFor();
      const text = await unset.locator('main').innerText();
      assert.ok(!/newsUrl|linkApiUrl|launcher\.json/.test(text), text);
      assert.equal(await unset.getByRole('alert').count(), 0);
    },
  ],
  [
    'keyboard walk: Spelen, the background pass, the servers and the Discord link in reading order; Enter plays',
    async (t) => {
      const page = await t.open('index.html');
      await page.getByTestId('news').waitFor();
      await page.getByTestId('servers').waitFor();
      const seen = [];
      for (let i = 0; i < 60 && !seen.includes('Naar de Discord'); i++) {
        await page.keyboard.press('Tab');
        const name = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || el === document.body) return '';
          const r = el.getBoundingClientRect();
          if (r.width === 0 || r.height === 0) return '(onzichtbaar)';
          return el.getAttribute('aria-label') || el.textContent.trim();
        });
        seen.push(name);
      }
      const at = (n) => seen.indexOf(n);
      assert.ok(!seen.includes('(onzichtbaar)'), `focus on a hidden element: ${seen.join(' | ')}`);
      assert.ok(at('Spelen') >= 0 && at('Spelen') < at('Nu bijwerken'), seen.join(' | '));
      assert.ok(at('Nu bijwerken') < at('Serverstatus vernieuwen'), seen.join(' | '));
      assert.ok(at('Serverstatus vernieuwen') < at('Naar de Discord'), seen.join(' | '));
      // The page's last stop: the next Tab goes round to the first, never to nothing.
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Naar de inhoud');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Naar de Discord');
      await page.getByRole('button', { name: 'Spelen', exact: true }).focus();
      await page.keyboard.press('Enter');
      await t.waitForCall('play');
    },
  ],
  [
    'a missing file on the server with the game files is said once, by its one name, and nothing says that server is away',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          play: {
            err: 'Manifest niet op te halen: niet gevonden op cdn.zelk.test (HTTP 404)',
            kind: 'not_found',
            service: 'game_files',
            events: [['server-offline', true], ['service-state', { service: 'game_files', area: '', reachable: true }]],
          },
          prefetch_status: { ok: { state: 'error', percent: 0, label: 'Bijwerken lukte niet, Spelen probeert het opnieuw' } },
        },
      });
      await page.getByRole('button', { name: 'Spelen', exact: true }).click();
      const hero = page.getByTestId('play-hero');
      await hero.getByRole('alert').getByText('De server met de spelbestanden heeft ze nu niet klaarstaan.', { exact: false }).waitFor();
      await t.settled();
      const text = await hero.innerText();
      assert.doesNotMatch(text, /niet bereikbaar|updateserver|Bijwerken lukte niet/, text);
      assert.equal(await hero.getByRole('alert').count(), 1);
    },
  ],
  [
    'a refused sign-in at Spelen is said once, as the expired sign-in with its way back, and the keyboard stays at the hero',
    async (t) => {
      const page = await t.open('index.html');
      const spelen = page.getByRole('button', { name: 'Spelen', exact: true });
      await page.getByTestId('player-name').waitFor();
      const signedOut = { ...NOT_LOGGED_IN, app_info: { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: '' } } } };
      await t.set('play', {
        err: 'Vernieuwen geweigerd: invalid_grant',
        kind: 'refused',
        service: 'signin',
        events: [['signin-expired', null]],
      });
      for (const [cmd, reply] of Object.entries(signedOut)) await t.set(cmd, reply);
      await spelen.focus();
      await page.keyboard.press('Enter');
      const note = page.getByTestId('signin-expired');
      await note.getByText('Je aanmelding bij Microsoft is verlopen.', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Inloggen om te spelen' }).waitFor();
      await t.settled();
      assert.equal(await page.getByRole('alert').count(), 0, 'a red box beside the note');
      assert.equal((await page.locator('main').innerText()).match(/verlopen|niet binnen/g)?.length, 1);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Inloggen om te spelen');
    },
  ],
  [
    'signed out, Start asks for the ways of signing in this launcher offers, in the hero and the welcome alike',
    async (t) => {
      const base = defaultReplies(t.skin);
      const cases = [
        [true, true, 'Log in met Microsoft of koppel je website-account.'],
        [true, false, 'Log in met je Microsoft-account.'],
        [false, true, 'Koppel je website-account.'],
        [false, false, 'Inloggen is in deze launcher nog niet ingesteld. Vraag de beheerders ernaar.'],
      ];
      for (const [microsoft, website, sentence] of cases) {
        const page = await t.open('index.html', {
          replies: {
            ...NOT_LOGGED_IN,
            get_settings: { ok: defaultSettings({ welcomed: false }) },
            app_links: { ok: { ...base.app_links.ok, azureConfigured: microsoft } },
            app_info: { ok: { ...base.app_info.ok, authMode: 'official-launcher', linkEnabled: website } },
          },
        });
        await page.getByTestId('play-stage').getByText(sentence, { exact: true }).waitFor();
        assert.equal(await page.getByTestId('welcome').locator('li').first().innerText(), `1\n${sentence}`, sentence);
        await page.close();
      }
    },
  ],
  [
    '"Nu bijwerken" is offered only where a pass would run; where not, a sentence says why',
    async (t) => {
      const cases = [
        [{ get_settings: { ok: defaultSettings({ backgroundDownload: false }) }, prefetch_status: { ok: { state: 'off', percent: 0, label: '' } } }, 'Downloaden op de achtergrond staat uit (Instellingen › Launcher).'],
        [{ ...NOT_LOGGED_IN, app_links: { ok: { ...defaultReplies(t.skin).app_links.ok, officialLauncher: false } } }, 'Bijwerken begint zodra je met Microsoft bent ingelogd.'],
        // Made ready by a start while the background pass is off: ready, and why there is no button.
        [{ get_settings: { ok: defaultSettings({ backgroundDownload: false }) }, prefetch_status: { ok: { state: 'ready', percent: 100, label: '' } } }, 'Klaar om te spelen'],
      ];
      for (const [replies, sentence] of cases) {
        const page = await t.open('index.html', { replies });
        const box = page.getByTestId('prefetch');
        await box.getByText(sentence, { exact: false }).waitFor();
        await t.settled();
        assert.equal(await box.getByRole('button', { name: 'Nu bijwerken' }).count(), 0, sentence);
        await page.close();
      }
    },
  ],
];
