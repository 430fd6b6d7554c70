import assert from 'node:assert/strict';
import { FRIENDS, SOCIAL } from './fixtures.js';
import { SMALLEST } from './firstview.e2e.js';

async function openCommunity(t, replies = {}) {
  const page = await t.open('index.html#/community', { replies });
  await page.locator('main[data-page="community"]').waitFor();
  return page;
}

export const communityTests = [
  [
    'shows friends, requests, the play group and the Discord state, names as text only',
    async (t) => {
      const page = await openCommunity(t);
      const friends = page.getByTestId('friend');
      await page.getByTestId('friends-list').waitFor();
      assert.equal(await friends.count(), 3);
      // in the city first, offline last; a name from outside stays text
      assert.match(await friends.nth(0).innerText(), /Stadsbewoner[\s\S]*In de stad · Rijdt taxi/);
      await friends.nth(1).getByText('<b>Markeer</b>').waitFor();
      assert.equal(await page.locator('[data-testid="friend"] b').count(), 0);
      assert.match(await friends.nth(2).innerText(), /Slaapkop\s+Offline/);
      await page.getByTestId('requests').getByText('Nieuweling').waitFor();
      await page.getByTestId('party-invite').getByText('Feestganger').waitFor();
      await page.getByTestId('party').getByText('Leider').waitFor();
      await page.getByTestId('discord-state').getByText('Niet gekoppeld.').waitFor();
      // faces from the players' skins, each name asked once, letters only where no skin came
      await friends.nth(0).getByTestId('player-head').waitFor();
      await page.getByTestId('requests').getByTestId('player-head').waitFor();
      await page.getByTestId('party').getByTestId('player-head').first().waitFor();
      const asked = (await t.calls('skin_of')).map((c) => c.args.name);
      assert.ok(asked.includes('Stadsbewoner') && asked.includes('Nieuweling'), asked.join(', '));
      assert.equal(new Set(asked).size, asked.length, `asked twice: ${asked.join(', ')}`);
      assert.equal(await page.title(), 'Community · ZELK RP Launcher');
      await t.settled();
      await t.shot('community');
      await t.axe('community');
      await t.assertNoSidewaysScroll();
    },
  ],
  [
    'each action posts its path and body, and the state is read again',
    async (t) => {
      const page = await openCommunity(t);
      await page.getByTestId('friends-list').waitFor();
      await page.getByLabel('Vriend toevoegen').fill('  Nieuwe_Vriend ');
      await page.getByRole('button', { name: 'Verzoek sturen' }).click();
      assert.deepEqual((await t.waitForCall('social_action')).args, { path: '/friend/request', body: { name: 'Nieuwe_Vriend' } });
      await t.notice('toast', 'Vriendschapsverzoek verstuurd naar Nieuwe_Vriend.');
      await t.waitForCall('social_get', { count: 2 });

      const steps = [
        ['Verzoek van Nieuweling accepteren', { path: '/friend/accept', body: { uuid: 'r1' } }],
        ['Uitnodiging van Feestganger weigeren', { path: '/party/decline', body: { uuid: 'i1' } }],
        ['Stadsbewoner uit de speelgroep zetten', { path: '/party/kick', body: { uuid: 'f1' } }],
        ['Stadsbewoner uitnodigen voor je speelgroep', { path: '/party/invite', body: { uuid: 'f1' } }],
        ['Speelgroep verlaten', { path: '/party/leave', body: {} }],
      ];
      for (const [i, [name, args]] of steps.entries()) {
        await page.getByRole('button', { name, exact: true }).click();
        assert.deepEqual((await t.waitForCall('social_action', { count: i + 2 })).args, args);
      }
      // an offline friend cannot be invited or joined
      assert.equal(await page.getByRole('button', { name: 'Slaapkop uitnodigen voor je speelgroep' }).count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Meedoen met Slaapkop' }).count(), 0);
    },
  ],
  [
    'removing a friend asks first; Escape keeps the friend, Ja removes',
    async (t) => {
      const page = await openCommunity(t);
      const del = page.getByRole('button', { name: 'Slaapkop verwijderen', exact: true });
      await del.click();
      await page.getByRole('group', { name: 'Slaapkop verwijderen bevestigen' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Nee');
      await t.axe('community remove confirmation');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Slaapkop verwijderen');
      assert.equal((await t.calls('social_action')).length, 0);
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Ja' }).click();
      assert.deepEqual((await t.waitForCall('social_action')).args, { path: '/friend/remove', body: { uuid: 'f3' } });
    },
  ],
  [
    'Meedoen picks the friend\'s server as configured and goes to Start',
    async (t) => {
      const page = await openCommunity(t);
      await page.getByRole('button', { name: 'Meedoen met <b>Markeer</b>' }).click();
      assert.deepEqual((await t.waitForCall('friend_join_target')).args, { server: 'PLAY.zelk.example.test:25565' });
      const saved = await t.waitForCall('save_settings');
      assert.equal(saved.args.settings.server, 'play.zelk.example.test');
      await page.locator('main[data-page="start"]').waitFor();

      const other = await openCommunity(t, { friend_join_target: { ok: null } });
      await other.getByRole('button', { name: 'Meedoen met Stadsbewoner' }).click();
      await other.getByTestId('toast').getByText('Stadsbewoner speelt op een server die niet in de launcher staat.').waitFor();
    },
  ],
  [
    'errors from the website are shown; without a link the lists stay empty',
    async (t) => {
      const text = 'Koppel eerst je account om vrienden te gebruiken.';
      let page = await openCommunity(t, { social_get: { err: text, kind: 'refused' }, friends: { ok: [] } });
      // Without a linked account: one calm way to link, nothing red, nothing to send.
      await page.getByTestId('community-link').getByRole('button', { name: 'Website-account koppelen' }).waitFor();
      await page.getByTestId('friends-empty').getByText('Je vrienden verschijnen hier zodra je website-account gekoppeld is.').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await page.getByLabel('Vriend toevoegen').count(), 0);
      await t.shot('community-niet-gekoppeld');
      await t.axe('community without a link');
      await page.getByRole('button', { name: 'Website-account koppelen' }).click();
      await page.locator('main[data-page="account"]').waitFor();

      // The page goes by what the launcher names, not by its words: the launcher's own
      // refusal (no service) in other words still offers the link; a refusal by the
      // website is said as a failure, without the offer.
      page = await openCommunity(t, { social_get: { err: 'Andere woorden.', kind: 'refused' }, friends: { ok: [] } });
      await page.getByTestId('community-link').getByRole('button', { name: 'Website-account koppelen' }).waitFor();
      page = await openCommunity(t, {
        social_get: { err: text, kind: 'refused', service: 'website' },
        friends: { ok: [] },
      });
      await page.getByRole('alert').first().waitFor();
      assert.equal(await page.getByTestId('community-link').count(), 0);

      page = await openCommunity(t, { social_action: { err: 'Die speler bestaat niet.', kind: 'not_found' } });
      await page.getByLabel('Vriend toevoegen').fill('Niemand');
      await page.keyboard.press('Enter');
      await page.getByRole('alert').getByText('Die speler is niet gevonden.', { exact: false }).waitFor();
      assert.equal(await page.getByLabel('Vriend toevoegen').inputValue(), 'Niemand');
    },
  ],
  [
    'at the smallest window: a kick button and the Discord tick stay on their line; a server not in the list is not shown as an address',
    async (t) => {
      const elsewhere = '127.0.0.1:33797';
      const social = {
        ...SOCIAL,
        friends: [{ uuid: 'f9', name: 'Zwerver', online: true, server: elsewhere, activity: 'Bouwt' }],
        party: { leader: 'me', members: [{ uuid: 'me', name: 'Speler_Jan' }, { uuid: 'f9', name: 'Rijschoolhouder1' }] },
      };
      const page = await t.open('index.html#/community', {
        replies: {
          social_get: { ok: social },
          friends: { ok: [{ id: 'f9', name: 'Zwerver', status: 'online', activity: `Bouwt op ${elsewhere}` }] },
          discord_status: { ok: { linked: true, username: 'burgemeester.jan', configured: true, avatar: null } },
        },
        viewport: SMALLEST,
      });
      const friend = page.getByTestId('friend');
      await friend.getByText('Online · Bouwt op een andere server', { exact: true }).waitFor();
      assert.doesNotMatch(await page.locator('main').innerText(), /127\.0\.0\.1/);

      /** Whether two boxes share a line: each one's middle lies within the other's height. */
      const sameLine = async (a, b) => {
        const [x, y] = [await a.boundingBox(), await b.boundingBox()];
        const within = (p, q) => p.y + p.height / 2 > q.y && p.y + p.height / 2 < q.y + q.height;
        return within(x, y) && within(y, x);
      };
      const member = page.getByTestId('party').locator('li').filter({ hasText: 'Rijschoolhouder1' });
      const kick = member.getByRole('button', { name: 'Rijschoolhouder1 uit de speelgroep zetten' });
      const name = member.getByText('Rijschoolhouder1', { exact: true });
      assert.ok(await sameLine(name, kick), 'the kick button wrapped');
      assert.ok(await name.evaluate((e) => e.scrollWidth <= e.clientWidth), 'the name is cut off');
      const discord = page.getByTestId('discord-state');
      await discord.getByText('burgemeester.jan').waitFor();
      assert.ok(await sameLine(discord.locator('svg'), discord.locator('strong')), 'the tick stands alone');
      await t.shot('community-kleinste-venster');
    },
  ],
  [
    'Discord: link shows the name as text, unlink returns to the link button, a failed link says why',
    async (t) => {
      let page = await openCommunity(t);
      await page.getByRole('button', { name: 'Discord koppelen' }).click();
      await t.waitForCall('discord_link');
      await page.getByTestId('discord-state').getByText('<i>Jan</i>#0001').waitFor();
      assert.equal(await page.locator('[data-testid="discord-state"] i').count(), 0);
      // the words keep their spaces, on screen and for a screen reader
      assert.match(await page.getByTestId('discord-state').innerText(), /Gekoppeld als <i>Jan<\/i>#0001/);
      assert.match(await page.getByTestId('discord-state').ariaSnapshot(), /Gekoppeld als\n\s*- strong: <i>Jan<\/i>#0001/);
      await t.axe('community discord linked');
      await page.getByRole('button', { name: 'Discord ontkoppelen' }).click();
      await t.waitForCall('discord_unlink');
      await page.getByRole('button', { name: 'Discord koppelen' }).waitFor();

      page = await openCommunity(t, { discord_link: { err: 'Geen antwoord van Discord binnen 5 minuten.', kind: 'offline' } });
      await page.getByRole('button', { name: 'Discord koppelen' }).click();
      await page.getByRole('alert').getByText('Discord gaf binnen de tijd geen antwoord.', { exact: false }).waitFor();

      page = await openCommunity(t, { discord_status: { ok: { linked: false, username: null, configured: false, avatar: null } } });
      await page.getByText('Discord koppelen is in deze launcher niet ingesteld.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Discord koppelen' }).count(), 0);
    },
  ],
  [
    'friends and Discord away: each card says its part is away and keeps what it last knew; back, all of it works again',
    async (t) => {
      const state = (area, reachable) => ['service-state', { service: 'website', area, reachable, ...(reachable ? {} : { kind: 'server' }) }];
      // What the launcher answers while the website's friends and Discord parts are away:
      // its stand-ins (no friends, Discord not linked), the social state a failure.
      const AWAY = {
        friends: { ok: [], events: [state('friends', false)] },
        social_get: { err: 'Server gaf HTTP 503 Service Unavailable', kind: 'server', service: 'website', area: 'friends', events: [state('friends', false)] },
        discord_status: { ok: { linked: false, username: null, configured: false, avatar: null }, events: [state('discord', false)] },
      };
      const LINKED = { linked: true, username: 'burgemeester.jan', configured: false, avatar: null };
      const friendsLine = 'De vriendenlijst is nu niet bereikbaar.';
      const partyLine = 'Je speelgroep is nu niet bereikbaar.';
      const discordLine = 'De Discord-koppeling is nu niet bereikbaar.';
      const kept = 'Hieronder staat wat de launcher het laatst ophaalde.';
      const stands = /Nog geen vrienden|Niet gekoppeld|niet ingesteld|Je vrienden verschijnen/;

      // Away from the first: each card says so alone, with no stand-in read as a state.
      let page = await openCommunity(t, AWAY);
      await page.locator('#friends').getByText(friendsLine, { exact: true }).waitFor();
      await page.locator('#party').getByText(partyLine, { exact: true }).waitFor();
      await page.locator('#discord').getByText(discordLine, { exact: true }).waitFor();
      await page.getByTestId('offline-banner').getByText('Vrienden en de Discord-koppeling', { exact: false }).waitFor();
      await t.settled();
      assert.doesNotMatch(await page.locator('main').innerText(), stands);
      // nothing known from before, so nothing said to be
      assert.doesNotMatch(await page.locator('main').innerText(), /het laatst ophaalde/);
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await page.getByLabel('Vriend toevoegen').count(), 0);
      await page.close();

      // Known a moment ago, then away: the cards keep it, say it is from before, and offer
      // nothing that needs the website.
      page = await openCommunity(t, { discord_status: { ok: LINKED } });
      await page.getByTestId('friends-list').waitFor();
      await page.getByTestId('discord-state').getByText('burgemeester.jan').waitFor();
      for (const [cmd, reply] of Object.entries(AWAY)) await t.set(cmd, reply);
      await page.evaluate(() => (location.hash = '#/start'));
      await page.locator('main[data-page="start"]').waitFor();
      await page.evaluate(() => (location.hash = '#/community'));
      await page.locator('#friends').getByText(friendsLine, { exact: true }).waitFor();
      await page.locator('#party').getByText(partyLine, { exact: true }).waitFor();
      await page.locator('#discord').getByText(discordLine, { exact: true }).waitFor();
      // That they show what they had is said once, by the banner above them.
      await page.getByTestId('offline-banner').getByText(kept, { exact: false }).waitFor();
      await t.settled();
      assert.equal((await page.locator('main').innerText()).split(kept).length - 1, 1);
      assert.equal(await page.getByTestId('friend').count(), 3);
      await page.getByTestId('party').getByText('Leider').waitFor();
      await page.getByTestId('discord-state').getByText('burgemeester.jan').waitFor();
      const main = page.locator('main');
      assert.doesNotMatch(await main.innerText(), stands);
      assert.equal(await page.getByRole('alert').count(), 0);
      for (const gone of ['Vriend toevoegen', 'Meedoen met Stadsbewoner', 'Slaapkop verwijderen', 'Verzoek van Nieuweling accepteren', 'Speelgroep verlaten', 'Discord ontkoppelen']) {
        assert.equal(await main.getByRole('button', { name: gone }).count() + (await main.getByLabel(gone).count()), 0, gone);
      }
      await t.shot('community-vrienden-discord-weg');
      await t.axe('community with friends and Discord away');

      // Back: the banner's retry asks again, and the cards are whole again.
      await t.set('friends', { ok: FRIENDS, events: [state('friends', true)] });
      await t.set('social_get', { ok: SOCIAL, events: [state('friends', true)] });
      await t.set('discord_status', { ok: LINKED, events: [state('discord', true)] });
      await page.getByTestId('offline-banner').getByRole('button', { name: 'Opnieuw proberen' }).click();
      await page.getByRole('button', { name: 'Discord ontkoppelen' }).waitFor();
      await page.getByRole('button', { name: 'Meedoen met Stadsbewoner' }).waitFor();
      await page.getByTestId('offline-banner').waitFor({ state: 'detached' });
      assert.doesNotMatch(await main.innerText(), /niet bereikbaar|het laatst ophaalde/);
    },
  ],
  [
    'keyboard: Tab reaches every control of the page in order, each with a visible focus',
    async (t) => {
      const page = await openCommunity(t);
      await page.getByTestId('friends-list').waitFor();
      await page.getByRole('button', { name: 'Discord koppelen' }).waitFor();
      await page.locator('main').focus();
      const seen = [];
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        const info = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || !document.querySelector('main').contains(el)) return null;
          const s = getComputedStyle(el);
          return { name: el.getAttribute('aria-label') || el.textContent.trim() || el.id, ring: s.outlineStyle !== 'none' || s.boxShadow !== 'none' };
        });
        if (!info) break;
        assert.ok(info.ring, `no focus ring on ${info.name}`);
        seen.push(info.name);
      }
      for (const name of ['Vernieuwen', 'friend-name', 'Meedoen met Stadsbewoner', 'Slaapkop verwijderen', 'Verzoek van Nieuweling accepteren', 'Speelgroep verlaten', 'Discord koppelen']) {
        assert.ok(seen.includes(name), `${name} not reached by Tab: ${seen.join(', ')}`);
      }
      assert.equal(seen.at(-1), 'Discord koppelen');
    },
  ],
];
