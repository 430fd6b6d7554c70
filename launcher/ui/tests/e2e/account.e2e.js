import assert from 'node:assert/strict';
import { defaultReplies, defaultSettings, NOT_LOGGED_IN } from './fixtures.js';

const ms = (name, approved = true) => ({
  identity: { gamertag: `${name}Xbox`, xuid: '1', minecraftApproved: approved },
  profile: { id: 'p1', name, skinUrl: null },
  note: null,
});

// Signed in through the website link only (as Web_Jan), in a launcher that plays through
// the official launcher.
const linked = { loggedIn: true, ms: null, link: { uuid: 'u-77', name: 'Web_Jan' } };
const linkedReplies = {
  start_state: { ok: linked },
  ms_status: { ok: null },
  link_status: { ok: linked.link },
  app_info: { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: '' } } },
};

export const startTests = [
  [
    'signed-in player sees name and skin drawn from the skin texture',
    async (t) => {
      const page = await t.open('index.html');
      await page.getByTestId('player-name').getByText('Speler_Jan').waitFor();
      await page.getByTestId('skin-canvas').waitFor();
      await page.getByTestId('player-head').waitFor();
      // The face pixel of the test skin is skin-coloured, the shirt is amber.
      const colours = await page.evaluate(() => {
        const c = document.querySelector('[data-testid="skin-canvas"]');
        const ctx = c.getContext('2d');
        const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
        const head = document.querySelector('[data-testid="player-head"]').getContext('2d');
        return { face: at(5 * 5 + 3, 5 * 7 + 3), shirt: at(5 * 8, 5 * 12), head: Array.from(head.getImageData(1, 7, 1, 1).data) };
      });
      assert.deepEqual(colours.face, [224, 172, 132, 255]);
      assert.deepEqual(colours.head, [224, 172, 132, 255], 'the small head beside "Ingelogd als"');
      assert.deepEqual(colours.shirt, [246, 185, 69, 255]);
      assert.equal(await page.getByTestId('welcome').count(), 0);
    },
  ],
  [
    'first run: the welcome is shown once and saves that it was seen',
    async (t) => {
      const page = await t.open('index.html', { replies: { get_settings: { ok: defaultSettings({ welcomed: false }) } } });
      await page.getByTestId('welcome').waitFor();
      await page.getByRole('button', { name: 'Begrepen' }).click();
      const call = await t.waitForCall('save_settings');
      assert.equal(call.args.settings.welcomed, true);
      await page.getByTestId('welcome').waitFor({ state: 'detached' });
    },
  ],
  [
    'first run: a failed save keeps the welcome and shows why',
    async (t) => {
      const page = await t.open('index.html', {
        replies: {
          get_settings: { ok: defaultSettings({ welcomed: false }) },
          save_settings: { err: 'Schijf vol (os error 28)', kind: 'disk_full' },
        },
      });
      await page.getByRole('button', { name: 'Begrepen' }).click();
      await page.getByTestId('welcome').getByRole('alert').getByText('De schijf is vol. Maak ruimte vrij en probeer het opnieuw.').waitFor();
    },
  ],
  [
    'without a sign-in the start page leads to the account page',
    async (t) => {
      const page = await t.open('index.html', { replies: NOT_LOGGED_IN });
      await page.getByText('Niet ingelogd').waitFor();
      await page.getByTestId('skin-placeholder').waitFor();
      await t.shot('start-niet-ingelogd');
      await page.getByRole('button', { name: 'Inloggen om te spelen' }).click();
      await page.locator('main[data-page="account"]').waitFor();
    },
  ],
  [
    'a failing sign-in check is shown and can be tried again',
    async (t) => {
      const page = await t.open('index.html', {
        replies: { start_state: [{ err: 'Server niet bereikbaar: verbinding geweigerd', kind: 'offline' }, { ok: NOT_LOGGED_IN.start_state.ok }] },
      });
      await page.getByRole('alert').getByText('Er is geen verbinding. Controleer je internetverbinding en probeer het opnieuw.').waitFor();
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await page.getByRole('button', { name: 'Inloggen om te spelen' }).waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
    },
  ],
  [
    'the account-changed event refreshes the player card',
    async (t) => {
      const page = await t.open('index.html', { replies: NOT_LOGGED_IN });
      await page.getByText('Niet ingelogd').waitFor();
      await t.set('start_state', { ok: { loggedIn: true, ms: ms('Nieuwe_Jan'), link: { uuid: null, name: null } } });
      await t.set('current_profile', { ok: { id: 'p1', name: 'Nieuwe_Jan', skinUrl: null } });
      await t.emit('account-changed', null);
      await page.getByTestId('player-name').getByText('Nieuwe_Jan').waitFor();
    },
  ],
];

// What the launcher answers once it signed the Microsoft account out.
const SIGNED_OUT = {
  ...NOT_LOGGED_IN,
  app_info: { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: '' } } },
};
const EXPIRED = 'Je aanmelding bij Microsoft is verlopen. Log opnieuw in om weer te spelen.';
const EXPIRED_HERE = 'Je aanmelding bij Microsoft is verlopen; log hieronder opnieuw in met ‘Inloggen met Microsoft’.';

export const accountTests = [
  [
    'the launcher says the Microsoft sign-in ran out: one sentence says how to sign in again, and nothing of the account stays shown',
    async (t) => {
      const page = await t.open('index.html');
      await page.getByTestId('player-name').getByText('Speler_Jan').waitFor();
      await page.getByTestId('skin-canvas').waitFor();
      for (const [cmd, reply] of Object.entries(SIGNED_OUT)) await t.set(cmd, reply);
      await t.emit('signin-expired');

      // Start: the sentence with the way back, no name, no skin.
      const notice = page.getByTestId('signin-expired');
      await notice.getByText(EXPIRED, { exact: true }).waitFor();
      await page.getByTestId('play-hero').getByText('Niet ingelogd').waitFor();
      await page.getByTestId('skin-canvas').waitFor({ state: 'detached' });
      assert.equal(await page.getByTestId('player-head').count(), 0);
      assert.equal(await page.getByTestId('player-name').count(), 0);
      await t.shot('start-aanmelding-verlopen');

      // Account: the same sentence above the sign-in, no account marked active.
      await notice.getByRole('button', { name: 'Opnieuw inloggen' }).click();
      await page.locator('main[data-page="account"]').waitFor();
      await page.getByTestId('no-accounts').waitFor();
      assert.equal(await page.getByText('Actief', { exact: true }).count(), 0);
      const card = page.locator('#microsoft');
      await card.getByText(EXPIRED_HERE, { exact: true }).waitFor();
      await t.axe('sign-in ran out');

      // Signing in again ends the notice.
      await t.set('start_state', { ok: defaultReplies(t.skin).start_state.ok });
      await t.set('ms_status', defaultReplies(t.skin).ms_status);
      await card.getByRole('button', { name: 'Inloggen met Microsoft' }).click();
      await page.getByTestId('ms-identity').waitFor();
      assert.equal(await page.getByText(EXPIRED).count(), 0);
    },
  ],
  [
    'a build without its Azure application id offers no Microsoft sign-in',
    async (t) => {
      const links = { support: '', faq: '', privacy: '', terms: '', logUpload: false, azureConfigured: false };
      const page = await t.open('index.html#/account', { replies: { app_links: { ok: links } } });
      await page.getByText('Inloggen met Microsoft is in deze launcher niet ingesteld.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Inloggen met Microsoft' }).count(), 0);
    },
  ],
  [
    'Microsoft sign-in waits for the sign-in window, then shows the account',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: { ...NOT_LOGGED_IN, browser_login: { hold: true } },
      });
      await page.getByRole('button', { name: 'Inloggen met Microsoft' }).click();
      await page.getByText('Er is een venster van Microsoft geopend').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Inloggen met Microsoft' }).getAttribute('aria-busy'), 'true');
      await t.shot('account-wachten-op-microsoft');
      await t.set('ms_status', { ok: ms('Speler_Jan') });
      await t.release('browser_login', { ok: ms('Speler_Jan') });
      await page.getByTestId('ms-identity').getByText('Speler_Jan', { exact: true }).waitFor();
      // the page asks again who is signed in rather than trusting its own guess
      await t.waitForCall('ms_status');
      await t.waitForCall('link_status');
    },
  ],
  [
    'a failed Microsoft sign-in shows the launcher text',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: { ...NOT_LOGGED_IN, browser_login: { err: 'Inloggen geannuleerd.', kind: 'stopped' } },
      });
      await page.getByRole('button', { name: 'Inloggen met Microsoft' }).click();
      await page.getByRole('alert').getByText('Inloggen is afgebroken.').waitFor();
    },
  ],
  [
    'sign out calls logout and shows the signed-out state',
    async (t) => {
      const page = await t.open('index.html#/account');
      await page.getByTestId('ms-identity').waitFor();
      await t.set('ms_status', { ok: null });
      await page.getByRole('button', { name: 'Uitloggen' }).click();
      await t.waitForCall('logout');
      await page.getByRole('button', { name: 'Inloggen met Microsoft' }).waitFor();
    },
  ],
  [
    'website link: code, waiting, confirmation',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: {
          ...NOT_LOGGED_IN,
          link_create: { ok: { code: 'KX7-42P', expiresIn: 600, url: 'https://zelk.example.test/launcher/koppel?state=abc', browserOpened: false } },
          link_poll: { hold: true },
        },
        clock: 'running',
      });
      await page.getByRole('button', { name: 'Koppelen met de website' }).click();
      const create = await t.waitForCall('link_create');
      assert.deepEqual(create.args, { add: false });
      await page.getByTestId('link-code').getByText('KX7-42P').waitFor();
      await page.getByText('De browser ging niet vanzelf open').waitFor();
      await t.shot('account-koppelcode');
      await page.getByRole('button', { name: 'Bevestigingspagina openen' }).click();
      const open = await t.waitForCall('open_url');
      assert.deepEqual(open.args, { url: 'https://zelk.example.test/launcher/koppel?state=abc' });
      // Page time brings each poll at once, two seconds apart.
      await page.clock.runFor(2000);
      await t.release('link_poll', { ok: { uuid: null, name: null } });
      await page.getByTestId('link-code').waitFor();
      await t.set('link_status', { ok: { uuid: 'u-77', name: 'Web_Jan' } });
      await page.clock.runFor(2000);
      await t.release('link_poll', { ok: { uuid: 'u-77', name: 'Web_Jan' } });
      await page.getByText('Gekoppeld als Web_Jan.').waitFor();
      await page.getByTestId('link-identity').getByText('Web_Jan').waitFor();
    },
  ],
  [
    'website link: an expired request is shown with a way to ask a new code',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: {
          ...NOT_LOGGED_IN,
          app_info: { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: '' } } },
          link_poll: { err: 'Het koppelverzoek is verlopen. Probeer opnieuw.', kind: 'stopped' },
        },
        clock: 'running',
      });
      await page.getByRole('button', { name: 'Koppelen met de website' }).click();
      await page.getByTestId('link-code').waitFor();
      await page.clock.runFor(2000); // the first poll
      await page.getByRole('alert').getByText('Het koppelverzoek is verlopen. Begin opnieuw met koppelen.').waitFor();
      await page.getByRole('button', { name: 'Annuleren' }).click();
      await page.getByRole('button', { name: 'Koppelen met de website' }).click();
      await t.waitForCall('link_create', { count: 2 });
    },
  ],
  [
    'a failing sign-in check is shown on the account page too',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: { start_state: { err: 'Server niet bereikbaar: dns', kind: 'offline' } },
      });
      await page.getByRole('alert').getByText('Er is geen verbinding. Controleer je internetverbinding en probeer het opnieuw.').waitFor();
      await t.set('start_state', NOT_LOGGED_IN.start_state);
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await page.getByRole('alert').waitFor({ state: 'detached' });
    },
  ],
  [
    'website link: switched off in this launcher',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: { app_info: { ok: { authMode: 'official-launcher', linkEnabled: false, launcher: { kind: 'none', path: null, downloadUrl: '' } } } },
      });
      await page.getByText('Koppelen met de website staat uit in deze launcher.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Koppelen met de website' }).count(), 0);
    },
  ],
  [
    'linked website account: verify, add another, unlink after confirming',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: {
          ...linkedReplies,
          link_verify: { ok: { uuid: 'u-77', name: 'Web_Jan' } },
          link_unlink: { err: 'Server niet bereikbaar: time-out', kind: 'offline' },
        },
      });
      await page.getByTestId('link-identity').getByText('Web_Jan').waitFor();
      await page.getByRole('button', { name: 'Controleren' }).click();
      await t.waitForCall('link_verify');
      await page.getByRole('button', { name: 'Account toevoegen' }).click();
      assert.deepEqual((await t.waitForCall('link_create')).args, { add: true });
      await page.getByRole('button', { name: 'Annuleren' }).click();
      await page.getByRole('button', { name: 'Ontkoppelen' }).click();
      assert.equal((await t.calls('link_unlink')).length, 0, 'unlinked without confirming');
      await page.getByRole('button', { name: 'Ja, ontkoppelen' }).click();
      await page.getByRole('alert').getByText('Er is geen verbinding. Controleer je internetverbinding en probeer het opnieuw.').waitFor();
    },
  ],
  [
    'stored accounts: choose one, remove one after confirming, errors shown',
    async (t) => {
      const switched = [
        { uuid: '0f0e0d0c0b0a09080706050403020100', name: 'Speler_Jan', active: false },
        { uuid: 'aaaabbbbccccddddeeeeffff00001111', name: 'Tweede_Jan', active: true },
      ];
      const page = await t.open('index.html#/account', {
        replies: {
          accounts_set_active: { ok: switched },
          accounts_remove: { err: 'Dit account is niet meer opgeslagen; log opnieuw in.', kind: 'not_found' },
        },
      });
      const list = page.getByTestId('accounts');
      await list.getByText('Tweede_Jan').waitFor();
      // each saved account with its player's face, never its raw id
      await list.locator('li', { hasText: 'Speler_Jan' }).getByTestId('player-head').waitFor();
      assert.equal(await list.getByText('0f0e0d0c0b0a09080706050403020100').count(), 0);
      await t.set('accounts_list', { ok: switched });
      await list.getByRole('button', { name: 'Gebruiken' }).click();
      const use = await t.waitForCall('accounts_set_active');
      assert.deepEqual(use.args, { uuid: 'aaaabbbbccccddddeeeeffff00001111' });
      await list.locator('li', { hasText: 'Tweede_Jan' }).getByText('Actief').waitFor();
      await list.getByRole('button', { name: 'Speler_Jan verwijderen' }).click();
      await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Nee');
      await list.getByRole('group', { name: 'Speler_Jan verwijderen bevestigen' }).getByText('Speler_Jan verwijderen?').waitFor();
      await page.keyboard.press('Escape');
      await list.getByRole('group', { name: 'Speler_Jan verwijderen bevestigen' }).waitFor({ state: 'detached' });
      // the focus goes back to the button that asked, not to the page
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Speler_Jan verwijderen');
      await list.getByRole('button', { name: 'Speler_Jan verwijderen' }).click();
      await list.getByRole('button', { name: 'Ja', exact: true }).click();
      const rm = await t.waitForCall('accounts_remove');
      assert.deepEqual(rm.args, { uuid: '0f0e0d0c0b0a09080706050403020100' });
      await page.getByRole('alert').getByText('Dit account is niet meer opgeslagen. Log opnieuw in.').waitFor();
    },
  ],
  [
    'one confirmation at a time across the cards; removing the last website account says it unlinks',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: {
          ...linkedReplies,
          accounts_list: { ok: [{ uuid: 'u-77', name: 'Web_Jan', active: true }] },
        },
      });
      const list = page.getByTestId('accounts');
      await page.getByText('Accounts van je website-koppeling').waitFor();
      await list.getByText('Web_Jan').waitFor();
      const unlinkGroup = page.getByRole('group', { name: 'Ontkoppelen bevestigen' });
      const removeGroup = list.getByRole('group', { name: 'Web_Jan verwijderen bevestigen' });
      await page.getByRole('button', { name: 'Ontkoppelen' }).click();
      await unlinkGroup.waitFor();
      await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Nee');
      // asking in the list closes the question in the link card
      await list.getByRole('button', { name: 'Web_Jan verwijderen' }).click();
      await unlinkGroup.waitFor({ state: 'detached' });
      await removeGroup.getByText('Web_Jan verwijderen? Dit ontkoppelt de launcher.').waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[data-testid="accounts"]') && document.activeElement.textContent?.trim() === 'Nee');
      // and the other way round; Escape then gives the focus back to the button that asked
      await page.getByRole('button', { name: 'Ontkoppelen' }).click();
      await removeGroup.waitFor({ state: 'detached' });
      await unlinkGroup.waitFor();
      await page.keyboard.press('Escape');
      await unlinkGroup.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Ontkoppelen');
      assert.equal((await t.calls('link_unlink')).length + (await t.calls('accounts_remove')).length, 0);
    },
  ],
  [
    'a failing account list is shown and can be loaded again',
    async (t) => {
      const page = await t.open('index.html#/account', {
        replies: { accounts_list: [{ err: 'Niet gekoppeld.', kind: 'refused' }, { ok: [] }] },
      });
      await page.getByRole('alert').getByText('Koppel eerst je account.').waitFor();
      await page.getByRole('button', { name: 'Accounts verversen' }).click();
      await page.getByTestId('no-accounts').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
    },
  ],
  [
    'account-changed reloads the account list',
    async (t) => {
      const page = await t.open('index.html#/account');
      await page.getByTestId('accounts').waitFor();
      const before = (await t.calls('accounts_list')).length;
      await t.set('accounts_list', { ok: [] });
      await t.emit('account-changed', null);
      await page.getByTestId('no-accounts').waitFor();
      assert.ok((await t.calls('accounts_list')).length > before);
    },
  ],
  [
    'the sign-in card tells the way this player really signs in and plays here, and offers the official launcher only where it is allowed',
    async (t) => {
      const links = (over) => ({ ok: { ...defaultReplies(t.skin).app_links.ok, ...over } });
      const official = { ok: { authMode: 'official-launcher', linkEnabled: true, launcher: { kind: 'none', path: null, downloadUrl: '' } } };
      const linked = { ok: { loggedIn: true, ms: null, link: { uuid: 'u-77', name: 'Web_Jan' } } };
      const cases = [
        // signed out, unlinked, the official launcher not allowed: only Microsoft plays
        ['unlinked, not allowed', { ...NOT_LOGGED_IN, app_info: official, app_links: links({ officialLauncher: false }) }, 'Microsoft in de launcher', 'Log in met je Microsoft-account; de launcher start het spel dan zelf.', false],
        ['linked, allowed', { start_state: linked, ms_status: { ok: null }, app_info: official }, 'Website en officiële launcher', 'Je account komt van de koppeling met de website; je speelt via de officiële Minecraft Launcher.', true],
        ['unlinked, allowed', { ...NOT_LOGGED_IN, app_info: official }, 'Officiële Minecraft Launcher', 'Je speelt via de officiële Minecraft Launcher, tenzij je hier inlogt met je Microsoft-account.', true],
        ['nothing set up', { ...NOT_LOGGED_IN, app_info: official, app_links: links({ officialLauncher: false, azureConfigured: false }) }, 'Niet ingesteld', 'In deze launcher is nog geen manier van inloggen ingesteld. Vraag de beheerders ernaar.', false],
        ['Microsoft', {}, 'Microsoft in de launcher', 'Je logt in met je Microsoft-account en de launcher start het spel zelf.', true],
      ];
      for (const [name, replies, badge, text, toggle] of cases) {
        const page = await t.open('index.html#/account', { replies });
        const card = page.locator('#mode');
        await card.getByText(text, { exact: true }).waitFor();
        await card.getByText(badge, { exact: true }).waitFor();
        await t.settled();
        assert.equal(await card.getByRole('switch').count(), toggle ? 1 : 0, name);
        await page.close();
      }
    },
  ],
  [
    'play through the official launcher is a setting saved from the account page',
    async (t) => {
      const page = await t.open('index.html#/account');
      await page.getByRole('switch', { name: 'Spelen via de officiële Minecraft Launcher' }).check({ force: true });
      const call = await t.waitForCall('save_settings');
      assert.equal(call.args.settings.playViaOfficial, true);
    },
  ],
];
