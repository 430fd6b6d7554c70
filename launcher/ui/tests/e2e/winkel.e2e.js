import assert from 'node:assert/strict';
import { LINK_OFF, SHOP_PACKS, STORE_ITEMS, defaultReplies, linkedReplies, storeItem, unanswered } from './fixtures.js';

async function openStore(t, replies = {}, viewport) {
  const page = await t.open('index.html#/winkel', { replies: { ...linkedReplies(t.skin), ...replies }, viewport });
  await page.locator('main[data-page="winkel"]').waitFor();
  return page;
}

const item = (page, id) => page.locator(`[data-testid="store-item"][data-id="${id}"]`);

/** True once the canvas holds at least one drawn pixel. */
function drawn(page, selector) {
  return page.waitForFunction((sel) => {
    const c = document.querySelector(sel);
    if (!c || c.width === 0) return false;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
    return false;
  }, selector);
}

export const storeTests = [
  [
    'at the smallest page area the catalogue keeps a grid of at least two columns',
    async (t) => {
      const page = await openStore(t, {}, { width: 1068, height: 688 });
      await item(page, STORE_ITEMS[0].id).waitFor();
      const lefts = await page.locator('[data-testid="store-item"]').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
      assert.ok(new Set(lefts).size >= 2, `columns at ${[...new Set(lefts)].join(', ')}`);
      await t.settled();
      await t.shot('winkel-kleinste-venster');
    },
  ],
  [
    'shows the catalogue with rarity, price, owned and equipped state, the coins and the outfit; outside texts stay text',
    async (t) => {
      const page = await openStore(t);
      await page.getByTestId('store-grid').waitFor();
      assert.equal(await page.getByTestId('store-item').count(), STORE_ITEMS.length);
      const states = await page.$$eval('[data-testid="store-item"]', (els) => els.map((e) => [e.dataset.id, e.dataset.state]));
      assert.deepEqual(Object.fromEntries(states), {
        cape_goud: 'for-sale',
        cape_clubnacht: 'equipped',
        cape_oprichter: 'not-for-sale',
        emote_zwaaien: 'equipped',
        emote_gebaar_ja: 'owned',
        emote_shuffle: 'for-sale',
        vleugels_draak_rood: 'for-sale',
        cape_maker_vlam: 'for-sale',
      });
      assert.match(await item(page, 'cape_goud').innerText(), /Legendarisch[\s\S]*Gouden Kluis[\s\S]*1\.200\s+Kopen/);
      assert.match(await item(page, 'cape_oprichter').innerText(), /Niet te koop/);
      assert.match(await item(page, 'emote_zwaaien').innerText(), /Op je wiel\s+Van wiel halen/);
      assert.match(await item(page, 'vleugels_draak_rood').innerText(), /Episch\s+Nieuw/);
      assert.match(await page.getByTestId('wallet').innerText(), /2\.000\s*TavenCoins/);
      assert.equal(await page.getByTestId('store-trial').count(), 0);

      // a creator's texts are shown as they came, never as markup
      const maker = item(page, 'cape_maker_vlam');
      await maker.getByText('<b>Vlammen</b>').waitFor();
      await maker.getByText('<img src=x onerror=alert(1)>').waitFor();
      await maker.getByText('Gemaakt door <i>Maker</i>').waitFor();
      assert.equal(await page.locator('main b, main i, main img[src="x"]').count(), 0);

      // the pictures: the animated cape plays its frames, the wearable's model is drawn
      const clubnacht = '[data-id="cape_clubnacht"] [data-testid="cape-canvas"]';
      await page.waitForFunction((sel) => document.querySelector(sel)?.dataset.frames === '12', clubnacht);
      await page.waitForFunction((sel) => Number(document.querySelector(sel)?.dataset.frame) > 1, clubnacht);
      assert.equal(await page.locator('[data-id="cape_goud"] [data-testid="cape-canvas"]').getAttribute('data-frames'), '1');
      await drawn(page, '[data-id="vleugels_draak_rood"] [data-testid="model-canvas"]');
      await drawn(page, '[data-testid="outfit-figure"] canvas');
      await page.getByRole('img', { name: 'Je speler van voren en van achteren, met de cape Clubnacht' }).waitFor();
      // Each view named beneath it: the front under the left half, the back under the right.
      const views = await page.$eval('[data-testid="outfit-figure"]', (figure) => {
        const c = figure.querySelector('canvas').getBoundingClientRect();
        return [...figure.querySelectorAll('.views span')].map((label) => {
          const r = label.getBoundingClientRect();
          const middle = r.left + r.width / 2;
          return [label.textContent, r.top >= c.bottom, middle < c.left + c.width / 2 ? 'links' : 'rechts'];
        });
      });
      assert.deepEqual(views, [['Voorkant', true, 'links'], ['Achterkant', true, 'rechts']]);
      assert.deepEqual((await t.waitForCall('skin_of')).args, { name: 'Speler_Jan' });

      // coin packs: the one without an id is left out, prices as the website gave them or in euros
      const packs = page.getByTestId('packs').locator('li');
      assert.equal(await packs.count(), 2);
      assert.match(await packs.nth(0).innerText(), /Handvol munten\s+500 munten\s+€\s4,99/);
      await packs.nth(1).getByText('Zak <i>munten</i>').waitFor();
      assert.match(await packs.nth(1).innerText(), /1\.200 munten \+ 100 extra/);

      assert.equal(await page.title(), 'Winkel · ZELK RP Launcher');
      await t.settled();
      await t.shot('winkel');
      await t.axe('store');
      await t.assertNoSidewaysScroll();

      const small = await openStore(t, {}, { width: 1080, height: 700 });
      await small.getByTestId('store-grid').waitFor();
      await t.settled();
      await t.assertNoSidewaysScroll();
      await t.shot('winkel-1080x700');
    },
  ],
  [
    'buying asks first: Escape keeps the coins, Ja buys, the wallet is read again and the focus goes to Aantrekken',
    async (t) => {
      const page = await openStore(t, {
        cosmetics_buy: { ok: STORE_ITEMS.map((i) => (i.id === 'cape_goud' ? { ...i, owned: true } : i)) },
      });
      const buy = page.getByRole('button', { name: 'Gouden Kluis kopen voor 1.200 TavenCoins' });
      await buy.click();
      const ask = page.getByRole('group', { name: 'Gouden Kluis kopen bevestigen' });
      await ask.getByText('Kopen voor 1.200 TavenCoins?').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Nee');
      await t.axe('store buy confirmation');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Gouden Kluis kopen voor 1.200 TavenCoins');
      assert.equal((await t.calls('cosmetics_buy')).length, 0);

      await page.keyboard.press('Enter');
      await ask.getByRole('button', { name: 'Ja, kopen' }).click();
      assert.deepEqual((await t.waitForCall('cosmetics_buy')).args, { id: 'cape_goud' });
      await t.notice('toast', 'Gekocht: Gouden Kluis.');
      await t.waitForCall('cosmetics_wallet', { count: 2 });
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Gouden Kluis: Aantrekken');
      assert.equal(await item(page, 'cape_goud').getAttribute('data-state'), 'owned');
    },
  ],
  [
    'too few coins: the confirmation says how many are missing and leads to the coin packs',
    async (t) => {
      const page = await openStore(t, { cosmetics_wallet: { ok: { balance: 50 } } });
      await page.getByTestId('wallet').getByText('50').waitFor();
      await page.getByRole('button', { name: 'Gouden Kluis kopen voor 1.200 TavenCoins' }).click();
      await page.getByText('Te weinig TavenCoins: je mist er 1.150.').waitFor();
      await page.getByRole('button', { name: 'Munten kopen', exact: true }).click();
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-pack') === 'pack-500');
      assert.equal((await t.calls('cosmetics_buy')).length, 0);
    },
  ],
  [
    'equip takes the answer for the shown items only; an emote reads the wheel again',
    async (t) => {
      const answer = [
        ...STORE_ITEMS.map((i) => (i.id === 'emote_gebaar_ja' ? { ...i, equipped: true } : i)),
        { id: 'hoed_fedora', name: 'Hoed fedora', category: 'Hoofd', price: 300, rarity: 'zeldzaam', owned: false, equipped: false, color: '#333333', slot: 'hoofd', model: '/cosmetics/wearables/hoed_fedora.json' },
      ];
      const page = await openStore(t, { cosmetics_equip: { ok: answer } });
      await page.getByRole('button', { name: 'Ja knikken: Op wiel zetten' }).click();
      assert.deepEqual((await t.waitForCall('cosmetics_equip')).args, { id: 'emote_gebaar_ja' });
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Ja knikken: Van wiel halen');
      assert.equal(await page.getByTestId('store-item').count(), STORE_ITEMS.length);
      await t.waitForCall('wheel_get', { count: 2 });

      // a cape's equip does not need the wheel
      await t.set('cosmetics_equip', { ok: STORE_ITEMS.map((i) => (i.id === 'cape_clubnacht' ? { ...i, equipped: false } : i)) });
      await page.getByRole('button', { name: 'Clubnacht: Uittrekken' }).click();
      await page.getByRole('img', { name: 'Je speler van voren en van achteren, zonder cape' }).waitFor();
      await page.getByTestId('outfit').getByText('Geen cape').waitFor();
      assert.equal((await t.calls('wheel_get')).length, 2);
    },
  ],
  [
    'another account reads the store anew, a late answer for the old account is dropped, and the new player\'s skin is looked up',
    async (t) => {
      const page = await openStore(t, {
        cosmetics_list: [{ hold: true }, { ok: [storeItem('cape_goud', { owned: true, equipped: true })] }],
      });
      assert.deepEqual((await t.waitForCall('skin_of')).args, { name: 'Speler_Jan' });
      await t.set('current_profile', { ok: { id: 'aaaabbbbccccddddeeeeffff00001111', name: 'Tweede_Jan', skinUrl: null } });
      await t.emit('account-changed');
      for (const cmd of ['cosmetics_list', 'cosmetics_wallet', 'wheel_get', 'shop_packs']) await t.waitForCall(cmd, { count: 2 });
      assert.deepEqual((await t.waitForCall('skin_of', { count: 2 })).args, { name: 'Tweede_Jan' });
      await page.getByRole('img', { name: 'Je speler van voren en van achteren, met de cape Gouden Kluis' }).waitFor();
      assert.equal(await page.getByTestId('store-item').count(), 1);

      // the first account's list arrives last: the page has handled it once its tasks have run
      await t.release('cosmetics_list', { ok: STORE_ITEMS });
      await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
      assert.equal(await page.getByTestId('store-item').count(), 1);
    },
  ],
  [
    'the emote wheel: a slot picked on the wheel takes an owned emote from the grid, each once; all eight slots saved and what it could not keep named',
    async (t) => {
      const page = await openStore(t, {
        wheel_set: { ok: ['', 'emote_zwaaien', '', '', '', '', '', ''] },
      });
      // Pick a slot on the wheel, then an emote from the grid of previews.
      const slot = (n) => page.getByTestId('wheel-slot').nth(n - 1);
      const choices = page.getByTestId('wheel-choices');
      await slot(1).waitFor();
      await page.getByTestId('store-grid').waitFor();
      assert.equal(await slot(1).getAttribute('data-emote'), 'emote_zwaaien');
      assert.equal(await page.locator('select').count(), 0, 'no drop-down lists');
      await slot(2).click();
      const offered = await choices.getByRole('button').evaluateAll((els) => els.map((e) => e.querySelector('.label').textContent));
      assert.deepEqual(offered, ['Leeg', 'Zwaaien', 'Ja knikken']);
      await choices.getByRole('button', { name: 'Zwaaien' }).click();
      assert.equal(await choices.getByRole('button', { name: 'Zwaaien' }).getAttribute('aria-pressed'), 'true');
      assert.equal(await slot(1).getAttribute('data-emote'), '');
      await slot(3).click();
      await choices.getByRole('button', { name: 'Ja knikken' }).click();
      await page.getByText('Niet opgeslagen').waitFor();
      await t.shot('winkel-emote-wiel');
      await page.getByRole('button', { name: 'Wiel opslaan' }).click();
      assert.deepEqual((await t.waitForCall('wheel_set')).args, {
        slots: ['', 'emote_zwaaien', 'emote_gebaar_ja', '', '', '', '', ''],
      });
      await page.getByRole('status').getByText('Niet op het wiel gezet: Ja knikken.', { exact: false }).waitFor();
      assert.equal(await slot(3).getAttribute('data-emote'), '');
      await t.waitForCall('cosmetics_list', { count: 2 });
      await t.axe('store wheel refused');
    },
  ],
  [
    'coin packs open the payment page, the studio opens, and sync reads the outfit again',
    async (t) => {
      const page = await openStore(t);
      await page.getByRole('button', { name: /^Handvol munten kopen voor €\s4,99$/ }).click();
      assert.deepEqual((await t.waitForCall('shop_checkout')).args, { pack: 'pack-500' });
      await t.notice('toast', 'De betaalpagina staat open in je browser.');

      await page.getByRole('button', { name: 'Zelf ontwerpen' }).click();
      await t.waitForCall('studio_open');
      await t.notice('toast', 'De ontwerppagina staat open in je browser.');

      await t.set('cosmetics_sync', { ok: [storeItem('cape_goud', { owned: true, equipped: true }), storeItem('cape_clubnacht', { equipped: false })] });
      await page.getByRole('button', { name: 'Outfit uit het spel' }).click();
      await t.waitForCall('cosmetics_sync');
      await page.getByRole('img', { name: 'Je speler van voren en van achteren, met de cape Gouden Kluis' }).waitFor();
      await t.waitForCall('wheel_get', { count: 2 });
      await t.notice('toast', 'Je outfit is gelijk met die in het spel.');
      // The test skin wears a gold shirt: the gold cape on its back keeps a dark edge, and
      // the front view beside it shows the face (positions in skin pixels).
      await page.waitForFunction(() => document.querySelector('[data-testid="outfit-figure"] canvas')?.dataset.on === 'cape_goud');
      const at = (x, y) =>
        page.$eval('[data-testid="outfit-figure"] canvas', (c, [x, y]) => {
          const scale = c.height / 32;
          return [...c.getContext('2d').getImageData(Math.floor(x * scale), Math.floor(y * scale), 1, 1).data];
        }, [x, y]);
      const dark = ([r, g, b, a]) => a === 255 && Math.max(r, g, b) < 40;
      assert.ok(dark(await at(23, 16.5)), 'left edge of the cape');
      assert.ok(dark(await at(32.9, 16.5)), 'right edge of the cape');
      assert.ok(!dark(await at(28.5, 16.5)), 'inside the cape');
      assert.deepEqual((await at(5.5, 4.5)).slice(0, 3), [255, 255, 255], 'an eye on the front view');
    },
  ],
  [
    'errors are shown where they happened: the list with a retry, a refused buy at its item, packs, checkout and studio',
    async (t) => {
      const refused = unanswered('website', 'store');
      let page = await openStore(t, {
        cosmetics_list: [refused, { ok: STORE_ITEMS }],
        cosmetics_wallet: [refused, { ok: { balance: 2000 } }],
        shop_packs: [refused, { ok: SHOP_PACKS }],
      });
      // Without a connection: one calm banner with the one retry, and a quiet card.
      await page.getByTestId('offline-banner').waitFor();
      await page.getByText('De winkel is even niet bereikbaar.').first().waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      await t.axe('store list failed');
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await page.getByTestId('store-grid').waitFor();

      page = await openStore(t, {
        cosmetics_buy: { err: 'Niet genoeg TavenCoins', kind: 'refused' },
        shop_packs: LINK_OFF,
        studio_open: LINK_OFF,
        cosmetics_wallet: { err: 'Koppel eerst je account.', kind: 'refused' },
      });
      await page.locator('#coins').getByText('De ZELK-website is in deze launcher niet ingesteld. Vraag de beheerders van de server ernaar.').waitFor();
      await page.locator('#coins').getByText('Koppel eerst je account. Koppel je account met de website').waitFor();
      await page.getByTestId('wallet').getByText('Saldo onbekend').waitFor();
      await page.getByRole('button', { name: 'Shuffle kopen voor 100 TavenCoins' }).click();
      await page.getByRole('button', { name: 'Ja, kopen' }).click();
      await item(page, 'emote_shuffle').getByRole('alert').getByText('Deze aankoop kan niet.').waitFor();
      assert.equal(await item(page, 'emote_shuffle').getByTestId('error-details').textContent(), 'Niet genoeg TavenCoins');
      assert.equal(await item(page, 'emote_shuffle').getAttribute('data-state'), 'for-sale');
      await page.getByRole('button', { name: 'Zelf ontwerpen' }).click();
      await page.locator('.page-error').getByText('De ZELK-website is in deze launcher niet ingesteld.').waitFor();
      await t.shot('winkel-fouten');
      await t.axe('store errors');

      // A payment page the website gave that is not https: a wrong answer of the website.
      page = await openStore(t, { shop_checkout: { err: 'Betaalpagina moet https zijn.', kind: 'server', service: 'website' } });
      await page.getByRole('button', { name: /^Handvol munten kopen/ }).click();
      await page.locator('#coins').getByRole('alert').getByText('De ZELK-website heeft het even druk of gaf een antwoord dat niet klopt.').waitFor();
    },
  ],
  [
    'keyboard: Tab reaches every control of the page in order, each with a visible focus',
    async (t) => {
      const page = await openStore(t, { cosmetics_list: { ok: STORE_ITEMS.slice(0, 4) } });
      await page.getByTestId('store-grid').waitFor();
      await page.getByTestId('packs').waitFor();
      await page.getByLabel('Vak 1', { exact: true }).waitFor();
      await page.locator('main').focus();
      const seen = [];
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab');
        const info = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || !document.querySelector('main').contains(el)) return null;
          const s = getComputedStyle(el.matches('input[type="radio"]') ? el.parentElement : el);
          return {
            name: el.getAttribute('aria-label') || (el.labels?.[0]?.textContent ?? '').trim() || el.textContent.trim(),
            ring: s.outlineStyle !== 'none' || s.boxShadow !== 'none',
          };
        });
        if (!info) break;
        assert.ok(info.ring, `no focus ring on ${info.name}`);
        seen.push(info.name);
      }
      // The wheel's slots are one stop; the arrow keys go round them.
      const order = ['Outfit uit het spel', 'Zelf ontwerpen', 'Catalogus vernieuwen', 'Alles', 'Gouden Kluis kopen voor 1.200 TavenCoins', 'Clubnacht: Uittrekken', 'Zwaaien: Van wiel halen', 'Vak 1', 'Wiel opslaan', 'Saldo vernieuwen'];
      let at = -1;
      for (const name of order) {
        const next = seen.indexOf(name, at + 1);
        assert.ok(next > at, `${name} not reached by Tab in order: ${seen.join(', ')}`);
        at = next;
      }
      assert.equal(seen.at(-1), 'Saldo vernieuwen');
      assert.ok(!seen.includes('Vak 2'), seen.join(', '));
      const slot1 = page.getByLabel('Vak 1', { exact: true });
      await slot1.focus();
      await page.keyboard.press('ArrowLeft');
      const vak8 = page.getByLabel('Vak 8', { exact: true });
      assert.equal(await vak8.evaluate((el) => el === document.activeElement), true);
      assert.equal(await vak8.getAttribute('aria-pressed'), 'true');
      await page.keyboard.press('ArrowRight');
      assert.equal(await slot1.evaluate((el) => el === document.activeElement), true);
    },
  ],
  [
    'the trial notice follows the store the launcher says it is: a Microsoft player who also linked the website keeps the trial coins',
    async (t) => {
      const both = { ...defaultReplies(t.skin).start_state.ok, link: { uuid: 'u-77', name: 'Speler_Jan' } };
      const page = await openStore(t, { start_state: { ok: both }, cosmetics_wallet: { ok: { balance: 2000, local: true } } });
      const trial = page.getByTestId('store-trial');
      await trial.getByText('Dit is een proefwinkel op deze computer: de munten en aankopen hier zijn niet echt en horen niet bij een ZELK-account.', { exact: true }).waitFor();
      await page.getByTestId('wallet').getByText('proefmunten').waitFor();
      // Already linked: linking again is no way out of the trial.
      assert.equal(await trial.getByRole('button', { name: 'Website-account koppelen' }).count(), 0);

      // The account changes and the launcher now serves the website's store.
      await t.set('cosmetics_wallet', { ok: { balance: 350, local: false } });
      await t.emit('account-changed');
      await page.getByTestId('wallet').getByText('350').waitFor();
      await trial.waitFor({ state: 'detached' });
      assert.match(await page.getByTestId('wallet').innerText(), /350\s*TavenCoins/);
    },
  ],
  [
    'without a linked website account the store says it is a trial on this computer, with the way to link',
    async (t) => {
      const page = await t.open('index.html#/winkel');
      const trial = page.getByTestId('store-trial');
      await trial.getByText('Dit is een proefwinkel op deze computer', { exact: false }).waitFor();
      await page.getByTestId('wallet').getByText('proefmunten').waitFor();
      await page.getByTestId('store-grid').waitFor();
      // A screen reader hears the coins the card shows.
      await page.getByRole('button', { name: 'Gouden Kluis kopen voor 1.200 proefmunten' }).waitFor();
      assert.equal(await page.getByRole('button', { name: /TavenCoins/ }).count(), 0);
      await t.settled();
      await t.shot('winkel-proefwinkel');
      await t.axe('trial store');
      await trial.getByRole('button', { name: 'Website-account koppelen' }).click();
      await page.locator('main[data-page="account"]').waitFor();
    },
  ],
  [
    'picking an item tries it on the figure in a large preview with its name, price and buttons; the keyboard picks too; nothing is bought or put on by picking',
    async (t) => {
      const page = await openStore(t, { cosmetics_buy: { ok: STORE_ITEMS.map((i) => (i.id === 'cape_goud' ? { ...i, owned: true } : i)) } }, { width: 1068, height: 688 });
      const preview = page.getByTestId('item-preview');
      const figure = '[data-testid="item-preview"] [data-testid="outfit-figure"] canvas';
      const pick = (id, name) => item(page, id).getByRole('button', { name: `${name} bekijken` });
      const picked = () => page.$$eval('[data-testid="store-item"] [aria-current="true"]', (els) => els.map((e) => e.closest('li').dataset.id));
      // what the preview's figure has drawn on it, and a fingerprint of its pixels
      const onFigure = (ids) => page.waitForFunction(([sel, want]) => document.querySelector(sel)?.dataset.on === want, [figure, ids]);
      const pixels = () =>
        page.$eval(figure, (c) => {
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let h = 0;
          for (let i = 0; i < d.length; i++) h = (h * 31 + d[i]) | 0;
          return h;
        });
      await item(page, STORE_ITEMS[0].id).waitFor();
      assert.equal(await preview.count(), 0);
      await page.getByText('Kies een item in de catalogus om het hier op je speler te passen.').waitFor();

      // A click on the card picks it: the gold cape hangs on the figure in place of the one worn.
      await item(page, 'cape_goud').getByText('Goud verloop met een munt in het midden.').click();
      await preview.getByTestId('preview-name').getByText('Gouden Kluis', { exact: true }).waitFor();
      assert.match(await preview.innerText(), /Legendarisch[\s\S]*Gouden Kluis[\s\S]*1\.200\s+Kopen/);
      await preview.getByRole('img', { name: 'Je speler van voren en van achteren, met Gouden Kluis' }).waitFor();
      await onFigure('cape_goud');
      assert.deepEqual(await picked(), ['cape_goud']);
      const goud = await pixels();

      // Another pick changes it: the wings go over the cape the player wears.
      await pick('vleugels_draak_rood', 'Vleugels draak rood').click();
      await preview.getByTestId('preview-name').getByText('Vleugels draak rood').waitFor();
      assert.match(await preview.innerText(), /Episch[\s\S]*Vleugels draak rood[\s\S]*1\.350\s+Kopen/);
      await onFigure('cape_clubnacht vleugels_draak_rood');
      assert.notEqual(await pixels(), goud);
      assert.deepEqual(await picked(), ['vleugels_draak_rood']);
      // the outfit itself is as it was
      assert.equal(await item(page, 'cape_clubnacht').getAttribute('data-state'), 'equipped');
      await t.settled();
      await t.shot('winkel-passen-1068x688');
      await t.axe('store preview');
      await t.assertNoSidewaysScroll();

      // The keyboard: Enter picks, the arrows go through the grid as it is laid out, Space picks too.
      await pick('cape_goud', 'Gouden Kluis').focus();
      await page.keyboard.press('Enter');
      await preview.getByTestId('preview-name').getByText('Gouden Kluis', { exact: true }).waitFor();
      await page.keyboard.press('ArrowRight');
      await preview.getByTestId('preview-name').getByText('Clubnacht').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Clubnacht bekijken');
      const box = () => page.evaluate(() => document.activeElement.closest('li').getBoundingClientRect().toJSON());
      const above = await box();
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') !== 'Clubnacht bekijken');
      const below = await box();
      assert.equal(below.left, above.left, 'the card below is in the same column');
      assert.ok(below.top > above.top, 'the card below is lower');
      const name = await page.evaluate(() => document.activeElement.closest('li').querySelector('h3').textContent);
      await preview.getByTestId('preview-name').getByText(name, { exact: true }).waitFor();
      await page.keyboard.press('ArrowUp');
      await preview.getByTestId('preview-name').getByText('Clubnacht').waitFor();
      await pick('emote_zwaaien', 'Zwaaien').focus();
      await page.keyboard.press('Space');
      await preview.getByRole('img', { name: 'Je speler, met de emote Zwaaien ernaast' }).waitFor();
      assert.equal(await preview.locator('img[src="/cosmetics/emote_zwaaien.gif"]').count(), 1);
      assert.match(await preview.innerText(), /Op je wiel\s+Van wiel halen/);
      await t.axe('store preview by keyboard');
      assert.equal((await t.calls('cosmetics_buy')).length + (await t.calls('cosmetics_equip')).length, 0);

      // The preview's own buttons act on the picked item; back to the outfit returns the focus to its card.
      await pick('cape_goud', 'Gouden Kluis').click();
      await preview.getByRole('button', { name: 'Gouden Kluis kopen voor 1.200 TavenCoins' }).click();
      await preview.getByRole('group', { name: 'Gouden Kluis kopen bevestigen' }).getByRole('button', { name: 'Ja, kopen' }).click();
      assert.deepEqual((await t.waitForCall('cosmetics_buy')).args, { id: 'cape_goud' });
      await page.waitForFunction(() => document.activeElement?.closest('[data-testid="item-preview"]') && document.activeElement.getAttribute('aria-label') === 'Gouden Kluis: Aantrekken');
      await preview.getByRole('button', { name: 'Terug naar je outfit' }).click();
      await page.getByRole('img', { name: 'Je speler van voren en van achteren, met de cape Clubnacht' }).waitFor();
      assert.equal(await preview.count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Gouden Kluis bekijken');

      const wide = await openStore(t, {}, { width: 1920, height: 1080 });
      await wide.locator('[data-testid="store-item"][data-id="cape_goud"]').getByRole('button', { name: 'Gouden Kluis bekijken' }).click();
      await wide.waitForFunction((sel) => document.querySelector(sel)?.dataset.on === 'cape_goud', figure);
      await t.settled();
      await t.assertNoSidewaysScroll();
      await t.shot('winkel-passen-1920x1080');
    },
  ],
];
