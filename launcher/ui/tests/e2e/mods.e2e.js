import assert from 'node:assert/strict';
import { EXTRAS_STATUS, INSTALLED_MODS, SEARCH_HITS, SHADER_PACKS, VOICE_SETTINGS } from './mods-fixtures.js';

const SMALL = { width: 1080, height: 700 };

async function openMods(t, replies = {}, options = {}) {
  const page = await t.open('index.html#/mods', { replies, ...options });
  await page.locator('main[data-page="mods"]').waitFor();
  return page;
}

// Switches are worked from the keyboard, as their track covers the box.
async function flip(locator) {
  await locator.focus();
  await locator.press('Space');
}

async function waitChecked(locator, checked) {
  await locator.page().waitForFunction(([el, want]) => el.checked === want, [await locator.elementHandle(), checked]);
}

async function showTab(page, name) {
  await page.getByRole('tab', { name }).click();
  await page.locator('[role="tabpanel"]:not([hidden])').waitFor();
}

// A one-pixel picture for the mod icons that the page fetches over https.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

export const modsTests = [
  [
    'search: hits as text with their icons, paging and category, install with progress',
    async (t) => {
      const page = await openMods(t, { mods_search: { hold: true } }, { viewport: SMALL });
      const icons = [];
      await page.route('https://cdn.modrinth.test/**', (route) => {
        icons.push(route.request().url());
        return route.fulfill({ status: 200, contentType: 'image/png', body: PNG });
      });
      assert.deepEqual((await t.waitForCall('mods_search')).args, { query: '', category: '', offset: 0 });
      const withIcon = SEARCH_HITS.map((h, i) => (i === 0 ? { ...h, iconUrl: 'https://cdn.modrinth.test/data/gvQqBUqZ/icon.png' } : h));
      await t.release('mods_search', { ok: { hits: withIcon, total: 95 } });
      await t.set('mods_search', { ok: { hits: SEARCH_HITS, total: 95 } });
      const hits = page.getByTestId('search-hit');
      await page.getByTestId('search-hits').waitFor();
      assert.equal(await hits.count(), SEARCH_HITS.length);
      // markup from Modrinth stays text
      await hits.nth(0).getByText('Een mod die de <b>spellogica</b> sneller maakt.').waitFor();
      assert.equal(await page.locator('[data-testid="search-hit"] b').count(), 0);
      await page.waitForFunction(() => document.querySelector('[data-testid="search-hit"] img')?.naturalWidth > 0);
      assert.deepEqual(icons, ['https://cdn.modrinth.test/data/gvQqBUqZ/icon.png']);
      await hits.nth(1).getByText('Geïnstalleerd').waitFor();
      await hits.nth(2).getByText('Niet toegestaan op ZELK: door muren kijken').waitFor();
      assert.equal(await hits.nth(2).getByRole('button').count(), 0);
      assert.ok(await page.getByRole('button', { name: 'Oude Mod installeren' }).isDisabled());
      await page.getByTestId('page-of').getByText('Pagina 1 van 4').waitFor();
      await page.getByRole('heading', { name: '95 mods' }).waitFor();
      await t.settled();
      await t.shot('mods-search');
      await t.axe('mods search');
      await t.assertNoSidewaysScroll();

      await page.getByRole('button', { name: 'Volgende' }).click();
      assert.deepEqual((await t.waitForCall('mods_search', { count: 2 })).args, { query: '', category: '', offset: 30 });
      await page.getByTestId('page-of').getByText('Pagina 2 van 4').waitFor();
      await page.waitForFunction(() => document.activeElement?.id === 'results-title');
      await page.getByLabel('Categorie').selectOption('optimization');
      assert.deepEqual((await t.waitForCall('mods_search', { count: 3 })).args, { query: '', category: 'optimization', offset: 0 });
      await page.getByLabel('Zoeken', { exact: true }).fill('lith');
      await page.keyboard.press('Enter');
      assert.deepEqual((await t.waitForCall('mods_search', { count: 4 })).args, { query: 'lith', category: 'optimization', offset: 0 });
      await page.getByRole('heading', { name: '95 mods voor "lith" in Prestaties' }).waitFor();

      await t.set('mods_install', { hold: true });
      await page.getByRole('button', { name: 'Lithium installeren' }).click();
      assert.deepEqual((await t.waitForCall('mods_install')).args, { projectId: 'gvQqBUqZ' });
      await page.getByRole('progressbar', { name: 'Lithium installeren' }).waitFor();
      await t.shot('mods-installing');
      await t.axe('mods installing');
      const lithium = { ...INSTALLED_MODS[0], projectId: 'gvQqBUqZ', slug: 'lithium', title: 'Lithium', source: 'gebruiker', requiredBy: [] };
      await t.release('mods_install', { ok: [...INSTALLED_MODS, lithium] });
      await t.notice('toast', 'Lithium is geïnstalleerd en gaat bij de volgende start mee het spel in.');
      await hits.nth(0).getByText('Geïnstalleerd').waitFor();
      await page.waitForFunction(() => document.activeElement?.dataset.hitTitle === 'gvQqBUqZ');
      await page.getByRole('tab', { name: 'Geïnstalleerd 5' }).waitFor();
      // The check with Modrinth waits until the player opens Geïnstalleerd.
      assert.equal((await t.calls('mods_compat')).length, 0);
      await page.getByRole('tab', { name: 'Geïnstalleerd 5' }).click();
      await t.waitForCall('mods_compat');
    },
  ],
  [
    'opening Mods asks only for what Ontdekken shows; each other tab asks for its own data when first shown',
    async (t) => {
      const page = await t.open('index.html#/mods');
      await t.waitForCall('mods_search');
      await page.getByTestId('search-hit').first().waitFor();
      const names = async () => [...new Set((await t.calls()).map((c) => c.cmd))];
      const later = ['mods_compat', 'mods_managed', 'mod_policy', 'extras_status', 'voice_settings', 'shader_packs'];
      let asked = await names();
      assert.deepEqual(later.filter((c) => asked.includes(c)), [], asked.join(', '));
      await page.getByRole('tab', { name: /^Geïnstalleerd/ }).click();
      await t.waitForCall('mods_compat');
      await page.getByRole('tab', { name: 'Server' }).click();
      await t.waitForCall('mods_managed');
      await t.waitForCall('mod_policy');
      asked = await names();
      assert.ok(!asked.includes('extras_status'), asked.join(', '));
      await page.getByRole('tab', { name: "Extra's" }).click();
      await t.waitForCall('extras_status');
      // Back to a tab seen before: nothing is asked again.
      const before = (await t.calls()).length;
      await page.getByRole('tab', { name: 'Server' }).click();
      await page.getByRole('tab', { name: 'Ontdekken' }).click();
      await t.settled();
      assert.equal((await t.calls('mods_managed')).length, 1);
      assert.equal((await t.calls('mods_search')).length, 1, `calls after the revisit: ${(await t.calls()).slice(before).map((c) => c.cmd)}`);
    },
  ],
  [
    'installed: why each mod is there, clashes, a refused switch goes back, uninstall asks first',
    async (t) => {
      const page = await openMods(t);
      await showTab(page, 'Geïnstalleerd');
      const mods = page.getByTestId('installed-mod');
      await page.getByTestId('installed-list').waitFor();
      assert.equal(await mods.count(), 4);
      await mods.nth(0).getByText('Versie mc1.21.4-0.6.5 · Extra van de launcher').waitFor();
      await mods.nth(2).getByText('Mod Menu <i>plus</i>', { exact: true }).waitFor();
      assert.equal(await page.locator('[data-testid="installed-mod"] i').count(), 0);
      await mods.nth(2).getByText('Botst met optifine (ZELK) (OptiFabric werkt niet samen met Sodium)').waitFor();
      await mods.nth(2).getByText('Heeft nog een mod nodig die niet geïnstalleerd is').waitFor();
      await mods.nth(3).getByText('Nodig voor Mod Menu <i>plus</i>').waitFor();
      await t.settled();
      await t.shot('mods-installed');
      await t.axe('mods installed');

      const text = 'Kan niet aan: conflict met optifine (ZELK) (OptiFabric werkt niet samen met Sodium)';
      await t.set('mods_toggle', { err: text, kind: 'invalid' });
      const modmenu = page.getByRole('switch', { name: 'Mod Menu <i>plus</i> aan' });
      await flip(modmenu);
      assert.deepEqual((await t.waitForCall('mods_toggle')).args, { projectId: 'mOgUt4GM', enabled: true });
      await page.getByRole('alert').getByText('Deze mod kan nu niet aan of uit.', { exact: false }).waitFor();
      await waitChecked(modmenu, false);

      const off = INSTALLED_MODS.map((m) => (m.projectId === 'YL57xq9U' ? { ...m, enabled: false } : m));
      await t.set('mods_toggle', { ok: off });
      await flip(page.getByRole('switch', { name: 'Iris Shaders aan' }));
      assert.deepEqual((await t.waitForCall('mods_toggle', { count: 2 })).args, { projectId: 'YL57xq9U', enabled: false });
      await t.waitForCall('mods_compat', { count: 2 });
      assert.equal(await page.getByRole('switch', { name: 'Iris Shaders aan' }).isChecked(), false);

      await page.getByRole('button', { name: 'Mod Menu <i>plus</i> verwijderen', exact: true }).click();
      await page.getByRole('group', { name: 'Mod Menu <i>plus</i> verwijderen bevestigen' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Nee');
      await t.axe('mods uninstall confirmation');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Mod Menu <i>plus</i> verwijderen');
      assert.equal((await t.calls('mods_uninstall')).length, 0);
      // Removing Mod Menu sweeps Fabric API, which only it needed.
      await t.set('mods_uninstall', { ok: INSTALLED_MODS.slice(0, 2) });
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Ja' }).click();
      assert.deepEqual((await t.waitForCall('mods_uninstall')).args, { projectId: 'mOgUt4GM' });
      await t.notice('toast', 'Mod Menu <i>plus</i> is verwijderd, en ook 1 mod die alleen daarvoor nodig was.');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="installed-mod"]').length === 2);
      const focused = await page.evaluate(() => document.activeElement?.labels?.[0]?.textContent.trim());
      assert.equal(focused, 'Iris Shaders aan');

      await t.set('mods_uninstall', { err: 'Sodium is nodig voor Iris Shaders', kind: 'refused' });
      await page.getByRole('button', { name: 'Sodium verwijderen', exact: true }).click();
      await page.getByRole('button', { name: 'Ja' }).click();
      await page.getByRole('alert').getByText('Een andere mod heeft deze mod nodig.', { exact: false }).waitFor();
      assert.equal(await mods.count(), 2);

      // Once removed, the search offers it again.
      await t.set('mods_uninstall', { ok: [INSTALLED_MODS[1]] });
      await page.getByRole('button', { name: 'Sodium verwijderen', exact: true }).click();
      await page.getByRole('button', { name: 'Ja' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="installed-mod"]').length === 1);
      await showTab(page, 'Ontdekken');
      await page.getByRole('button', { name: 'Sodium installeren' }).waitFor();
    },
  ],
  [
    'extras: shaders and the pack choice with progress, voice chat and its settings, emotes',
    async (t) => {
      const shot = 'https://cdn.modrinth.test/data/bsl/gallery.png';
      const packs = SHADER_PACKS.map((p, i) => (i === 0 ? { ...p, galleryUrl: shot } : p));
      const page = await openMods(t, { select_shader_pack: { hold: true }, shader_packs: { ok: packs } }, { viewport: SMALL });
      await page.route('https://cdn.modrinth.test/**', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PNG }));
      await showTab(page, "Extra's");
      await page.getByTestId('packs').waitFor();
      // a pack's screenshot at a size one can judge it by
      await page.waitForFunction(() => document.querySelector('[data-testid="pack"] img')?.naturalWidth > 0);
      const picture = await page.getByTestId('pack').nth(0).locator('img').boundingBox();
      assert.ok(picture.width >= 160 && picture.height >= 90, `pack picture ${picture.width} × ${picture.height}`);
      await page.getByTestId('voice-settings').waitFor();
      assert.equal(await page.getByRole('switch', { name: 'Shaders' }).isChecked(), true);
      assert.equal(await page.getByRole('switch', { name: 'Voicechat' }).isChecked(), true);
      assert.ok(await page.getByRole('switch', { name: 'Emotes' }).isDisabled());
      await page.getByText('Emotecraft is er (nog) niet voor de Minecraft-versie van de server.').waitFor();
      await page.getByTestId('pack').nth(0).getByText('Gekozen').waitFor();
      await page.getByText('BSL <em>Shaders</em>').waitFor();
      await page.getByTestId('pack').nth(2).getByText("door Sildur · 3.000.000 downloads · al gedownload").waitFor();
      assert.equal(await page.getByTestId('pack').nth(1).getByText('al gedownload').count(), 0);
      await t.settled();
      await t.shot('mods-extras');
      await t.axe('mods extras');
      await t.assertNoSidewaysScroll();

      await page.getByRole('button', { name: 'BSL <em>Shaders</em> kiezen' }).click();
      assert.deepEqual((await t.waitForCall('select_shader_pack')).args, { projectId: 'Q1vvjJYV' });
      await page.getByRole('progressbar', { name: 'BSL <em>Shaders</em> downloaden' }).waitFor();
      await t.release('select_shader_pack', { ok: { ...EXTRAS_STATUS, shaderPack: 'Q1vvjJYV' } });
      await t.notice('toast', 'BSL <em>Shaders</em> is je shaderstijl.');
      await t.waitForCall('shader_packs', { count: 2 });
      await page.waitForFunction(() => document.activeElement?.dataset.packTitle === 'Q1vvjJYV');
      await page.getByRole('button', { name: 'Geen shaderstijl' }).click();
      await t.release('select_shader_pack', { ok: { ...EXTRAS_STATUS, shaderPack: null } });
      assert.deepEqual((await t.waitForCall('select_shader_pack', { count: 2 })).args, { projectId: null });
      await page.getByRole('button', { name: 'Geen shaderstijl' }).waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.id === 'packs-title');

      await page.getByLabel('Shaderstijlen zoeken').fill('sildur');
      await page.keyboard.press('Enter');
      assert.deepEqual((await t.waitForCall('shader_packs', { count: 4 })).args, { query: 'sildur' });

      await t.set('set_shaders', { ok: { ...EXTRAS_STATUS, shaders: false } });
      await flip(page.getByRole('switch', { name: 'Shaders' }));
      assert.deepEqual((await t.waitForCall('set_shaders')).args, { enabled: false });
      await t.notice('toast', 'Shaders staan uit.');

      await page.getByRole('radio', { name: 'Spraakactivering' }).check();
      await page.getByLabel('Drempel').fill('-30');
      await page.getByLabel('Praattoets').waitFor({ state: 'detached' });
      // The computer's default device, or one named by the player.
      await page.getByLabel('Microfoon', { exact: true }).selectOption('eigen');
      await page.locator('#voice-microphone-name').fill('USB Microfoon');
      await page.getByText('Niet-opgeslagen wijzigingen').waitFor();
      await page.getByRole('button', { name: 'Opslaan' }).click();
      assert.deepEqual((await t.waitForCall('save_voice_settings')).args, {
        voice: { ...VOICE_SETTINGS, pushToTalk: false, activationThreshold: -30, microphone: 'USB Microfoon' },
      });
      await t.notice('toast', 'Voicechat-instellingen opgeslagen.');
      await t.waitForCall('voice_settings', { count: 2 });

      await t.set('set_voice_chat', { ok: { ...EXTRAS_STATUS, voiceChat: false } });
      await flip(page.getByRole('switch', { name: 'Voicechat' }));
      assert.deepEqual((await t.waitForCall('set_voice_chat')).args, { enabled: false });
      // a switch also changes the list of installed mods
      await t.waitForCall('mods_installed', { count: 3 });
    },
  ],
  [
    'extras: a switch that fails says why and goes back; emotes switch on',
    async (t) => {
      const status = { ...EXTRAS_STATUS, emotecraftAvailable: true };
      const page = await openMods(t, {
        extras_status: { ok: status },
        set_shaders: { err: 'Modrinth niet bereikbaar: error sending request', kind: 'offline' },
        set_emotecraft: { hold: true },
      });
      await showTab(page, "Extra's");
      const shaders = page.getByRole('switch', { name: 'Shaders' });
      await waitChecked(shaders, true);
      await flip(shaders);
      await page.getByRole('alert').getByText('Er is geen verbinding. Controleer je internetverbinding', { exact: false }).waitFor();
      await waitChecked(shaders, true);

      await flip(page.getByRole('switch', { name: 'Emotes' }));
      assert.deepEqual((await t.waitForCall('set_emotecraft')).args, { enabled: true });
      await page.getByRole('progressbar', { name: 'Emotes bijwerken' }).waitFor();
      await t.release('set_emotecraft', { ok: { ...status, emotecraft: true } });
      await t.notice('toast', 'Emotes staan aan.');
      assert.equal(await page.getByRole('switch', { name: 'Emotes' }).isChecked(), true);
    },
  ],
  [
    "server: the server's own mods and its rules",
    async (t) => {
      const page = await openMods(t);
      await showTab(page, 'Server');
      const managed = page.getByTestId('managed-list');
      await managed.getByText('Zelk Client').waitFor();
      await managed.getByText('voicechat-fabric-1.21.4-2.5.0.jar').waitFor();
      await page.getByTestId('policy-lead').getByText('De meeste mods zijn toegestaan. Mods die valsspelen mogelijk maken niet.').waitFor();
      await page.getByTestId('policy-blocked').getByText('door muren kijken').waitFor();
      await page.getByTestId('policy-keywords').getByText('killaura').waitFor();
      await t.settled();
      await t.shot('mods-server');
      await t.axe('mods server');

      const other = await openMods(t, {
        mods_managed: { ok: [] },
        mod_policy: { ok: { mode: 'allowlist', blocked: [], blockedKeywords: [], allowed: ['sodium', 'lithium'] } },
      });
      await showTab(other, 'Server');
      await other.getByTestId('managed-empty').waitFor();
      await other.getByTestId('policy-allowed').getByText('lithium').waitFor();
      assert.equal(await other.getByTestId('policy-blocked').count(), 0);
    },
  ],
  [
    'errors: a failed search, a failed install and a failed list are shown in Dutch',
    async (t) => {
      let page = await openMods(t, { mods_search: { err: 'Modrinth gaf 503', kind: 'server' } });
      await page.getByRole('alert').getByText('Er kwam een fout of een antwoord dat de launcher niet kon lezen.', { exact: false }).waitFor();
      await t.set('mods_search', { ok: { hits: SEARCH_HITS, total: 95 } });
      await page.getByRole('button', { name: 'Zoeken', exact: true }).click();
      await page.getByTestId('search-hits').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      await t.set('mods_install', { err: 'Lithium heeft (nog) geen Fabric-versie voor Minecraft 1.21.4', kind: 'not_found' });
      await page.getByRole('button', { name: 'Lithium installeren' }).click();
      const alert = page.getByTestId('search-hit').nth(0).getByRole('alert');
      await alert.getByText('Deze mod heeft (nog) geen versie die bij de server past.', { exact: false }).waitFor();
      await t.axe('mods install failed');
      await page.getByRole('button', { name: 'Melding sluiten' }).click();
      assert.equal(await page.getByRole('alert').count(), 0);

      page = await openMods(t, { mods_installed: { err: 'Permission denied (os error 13)', kind: 'no_access' }, extras_status: { err: 'Geen verbinding met de launcher.', kind: 'other' } });
      await showTab(page, 'Geïnstalleerd');
      await page.getByText('De launcher mag hier niet lezen of schrijven.', { exact: false }).waitFor();
      await t.set('mods_installed', { ok: [] });
      await page.getByRole('button', { name: 'Opnieuw proberen' }).click();
      await page.getByTestId('installed-empty').waitFor();
      await t.axe('mods without extra mods');
      await showTab(page, "Extra's");
      await page.getByRole('alert').getByText('Dat lukte niet.', { exact: false }).waitFor();
    },
  ],
  [
    'keyboard: arrows move between the tabs, Tab reaches every control with a visible focus',
    async (t) => {
      const page = await openMods(t, {}, { viewport: SMALL });
      await page.getByTestId('search-hits').waitFor();
      await page.getByRole('tab', { name: 'Ontdekken' }).focus();
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(() => document.activeElement?.id === 'mods-tab-geinstalleerd');
      await page.getByTestId('installed-list').waitFor();
      await page.keyboard.press('End');
      await page.waitForFunction(() => document.activeElement?.id === 'mods-tab-server');
      await page.getByTestId('managed-list').waitFor();
      await page.keyboard.press('Home');
      await page.waitForFunction(() => document.activeElement?.id === 'mods-tab-ontdekken');

      const walk = async (limit) => {
        const seen = [];
        for (let i = 0; i < limit; i++) {
          await page.keyboard.press('Tab');
          const info = await page.evaluate(() => {
            const el = document.activeElement;
            if (!el || !document.querySelector('main').contains(el)) return null;
            const s = getComputedStyle(el);
            const r = el.getBoundingClientRect();
            return {
              name: el.getAttribute('aria-label') || el.id || el.labels?.[0]?.textContent.trim() || el.textContent.trim(),
              ring: s.outlineStyle !== 'none' || s.boxShadow !== 'none',
              inView: r.bottom > 0 && r.top < innerHeight,
            };
          });
          if (!info) break;
          assert.ok(info.ring, `no focus ring on ${info.name}`);
          assert.ok(info.inView, `${info.name} has the focus out of view`);
          seen.push(info.name);
        }
        return seen;
      };
      let seen = await walk(40);
      for (const name of ['mod-query', 'mod-category', 'Zoeken', 'Lithium installeren', 'Volgende']) {
        assert.ok(seen.includes(name), `${name} not reached by Tab: ${seen.join(', ')}`);
      }
      assert.ok(!seen.includes('Oude Mod installeren'), 'a disabled install button took the focus');

      await page.getByRole('tab', { name: 'Geïnstalleerd' }).focus();
      await page.keyboard.press('Enter');
      await page.getByTestId('installed-list').waitFor();
      seen = await walk(20);
      for (const name of ['Sodium aan', 'Sodium verwijderen', 'Fabric API aan', 'Fabric API verwijderen']) {
        assert.ok(seen.includes(name), `${name} not reached by Tab: ${seen.join(', ')}`);
      }

      await page.getByRole('tab', { name: "Extra's" }).focus();
      await page.keyboard.press('Enter');
      await page.getByTestId('voice-settings').waitFor();
      seen = await walk(40);
      for (const name of ['extra-shaders', 'pack-query', 'BSL <em>Shaders</em> kiezen', 'extra-voice', 'voice-key', 'Opslaan']) {
        assert.ok(seen.includes(name), `${name} not reached by Tab: ${seen.join(', ')}`);
      }
    },
  ],
];
