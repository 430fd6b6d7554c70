import assert from 'node:assert/strict';
import { NEWS, defaultSettings, unanswered } from './fixtures.js';

// Relative luminance and contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (text) => {
    const [r, g, bl] = text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

export const keyboardTests = [
  [
    'settings: a label flips its switch; fields and switches have borders of 3:1',
    async (t) => {
      const page = await t.open('index.html#/instellingen');
      await page.locator('#settings-panel-spel').waitFor();
      const sw = page.getByRole('switch', { name: 'Volledig scherm' });
      assert.equal(await sw.isChecked(), false);
      await page.locator('.setting-row .label', { hasText: 'Volledig scherm' }).click();
      assert.equal(await sw.isChecked(), true);
      const slider = await page.locator('input[type="range"]').first().boundingBox();
      assert.ok(slider.height >= 24, `memory slider is ${slider.height} px tall`);
      await page.getByRole('tab', { name: 'In het spel' }).click();
      // The server is chosen from the list once it has loaded.
      await page.locator('#server').waitFor();
      const colours = await page.evaluate(() => {
        const field = getComputedStyle(document.querySelector('#server'));
        const track = getComputedStyle(document.querySelector('.switch .track'));
        return { field: field.borderTopColor, fieldBg: field.backgroundColor, track: track.borderTopColor, page: 'rgb(1, 10, 38)' };
      });
      assert.ok(contrast(colours.field, colours.fieldBg) >= 3, `field border ${JSON.stringify(colours)}`);
      assert.ok(contrast(colours.field, colours.page) >= 3, `field border on the page ${JSON.stringify(colours)}`);
      assert.ok(contrast(colours.track, colours.page) >= 3, `switch border ${JSON.stringify(colours)}`);
    },
  ],
  [
    'settings at 1080 × 700: the save bar never covers the control that has the focus',
    async (t) => {
      const page = await t.open('index.html#/instellingen', { viewport: { width: 1080, height: 700 } });
      await page.locator('#settings-panel-spel').waitFor();
      await page.getByRole('switch', { name: 'Volledig scherm' }).focus();
      await page.keyboard.press('Space');
      await page.getByTestId('savebar').waitFor();
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab');
        const hidden = await page.evaluate(() => {
          const el = document.activeElement;
          const bar = document.querySelector('[data-testid="savebar"]');
          if (!el || !bar || bar.contains(el) || !document.querySelector('main').contains(el)) return null;
          const r = el.getBoundingClientRect();
          return r.bottom > bar.getBoundingClientRect().top + 1 ? el.outerHTML.slice(0, 80) : null;
        });
        assert.equal(hidden, null, `focused control under the save bar after ${i + 1} tabs`);
      }
    },
  ],
  [
    'Begrepen closes the welcome and leaves the focus on a control of the page',
    async (t) => {
      const page = await t.open('index.html', { replies: { get_settings: { ok: defaultSettings({ welcomed: false }) } } });
      await page.getByRole('button', { name: 'Begrepen' }).focus();
      await page.keyboard.press('Enter');
      await page.getByTestId('welcome').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body);
      assert.ok(await page.evaluate(() => document.querySelector('main').contains(document.activeElement)));
    },
  ],
  [
    'Zoeken naar updates keeps the focus in the updates card',
    async (t) => {
      const page = await t.open('index.html#/over');
      await page.getByRole('button', { name: 'Zoeken naar updates' }).focus();
      await page.keyboard.press('Enter');
      await page.getByText('Je hebt de nieuwste versie.').waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body);
      assert.ok(await page.evaluate(() => document.querySelector('#updates').contains(document.activeElement)));
    },
  ],
];

keyboardTests.push([
  'while the game runs the play button says so and looks off: grey, not a faded accent, with readable text',
  async (t) => {
    const page = await t.open('index.html', { replies: { games_running: { ok: 1 } } });
    const button = page.getByRole('button', { name: 'Speelt', exact: true });
    await button.waitFor();
    // Off, but it keeps the focus: never disabled.
    assert.equal(await button.getAttribute('aria-disabled'), 'true');
    assert.equal(await button.evaluate((el) => el.disabled), false);
    const look = await button.evaluate((el) => {
      const s = getComputedStyle(el);
      return { bg: s.backgroundColor, fg: s.color, opacity: s.opacity };
    });
    assert.notEqual(look.bg, 'rgb(246, 185, 69)', 'still the accent colour');
    assert.equal(look.opacity, '1');
    assert.ok(contrast(look.fg, look.bg) >= 4.5, JSON.stringify(look));
  },
]);

// Every visible text field and drop-down: its border against what lies behind the field
// (the backgrounds of its ancestors laid over each other), at least 3:1.
async function weakFieldBorders(page) {
  return page.evaluate(() => {
    const parse = (c) => {
      const m = c.match(/[\d.]+/g);
      if (!m) return [0, 0, 0, 0];
      const [r, g, b, a] = m.map(Number);
      return [r, g, b, a ?? 1];
    };
    const over = (top, under) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
    };
    const behind = (el) => {
      const layers = [];
      for (let n = el.parentElement; n; n = n.parentElement) layers.push(parse(getComputedStyle(n).backgroundColor));
      return layers.reverse().reduce((acc, c) => over(c, acc), [1, 10, 38, 1]);
    };
    const lum = ([r, g, b]) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const weak = [];
    // a row of choices (role radiogroup) is a field too
    const fields = document.querySelectorAll('main input:not([type="checkbox"]):not([type="radio"]):not([type="range"]), main select, main textarea, main [role="radiogroup"], dialog[open] input');
    for (const el of fields) {
      if (!el.checkVisibility?.() || el === document.activeElement) continue;
      const back = behind(el);
      const border = over(parse(getComputedStyle(el).borderTopColor), back);
      const own = over(parse(getComputedStyle(el).backgroundColor), back);
      const r = Math.min(ratio(border, back), ratio(border, own));
      if (r < 3) weak.push(`${el.id || el.name || el.getAttribute('aria-label') || el.outerHTML.slice(0, 60)}: ${r.toFixed(2)}`);
    }
    return weak;
  });
}

keyboardTests.push([
  'every field on every page and part has a border of at least 3:1 against what lies behind it',
  async (t) => {
    const page = await t.open('index.html');
    await t.waitForCall('main_ready');
    const weak = [];
    for (const id of ['start', 'mods', 'winkel', 'galerij', 'community', 'instellingen', 'account', 'over']) {
      await page.evaluate((h) => (location.hash = `#/${h}`), id);
      await page.locator(`main[data-page="${id}"]`).waitFor();
      const tabs = await page.locator('main [role="tab"]').all();
      for (const tab of tabs.length ? tabs : [null]) {
        if (tab) await tab.click();
        await t.settled();
        weak.push(...(await weakFieldBorders(page)).map((w) => `${id}: ${w}`));
      }
    }
    await page.evaluate(() => (location.hash = '#/galerij'));
    await page.getByRole('button', { name: 'Delen instellen' }).click();
    weak.push(...(await weakFieldBorders(page)).map((w) => `delen: ${w}`));
    assert.deepEqual(weak, []);
  },
]);

keyboardTests.push([
  'the focus after each action: a retry that ends the banner, a reload, which comes back where the player was with the banner\'s details, and "Opnieuw inloggen"',
  async (t) => {
    const away = unanswered('website', 'news', 'Nieuws niet bereikbaar: geen verbinding met zelk.example.test');
    // A retry that brings everything back takes the banner and its button away: the
    // focus goes to the page, never to the document.
    const page = await t.open('index.html', { replies: { news: away } });
    const banner = page.getByTestId('offline-banner');
    await banner.getByText('Het nieuws is niet bereikbaar').waitFor();
    await t.set('news', { ok: NEWS, events: [['service-state', { service: 'website', area: 'news', reachable: true }]] });
    await banner.getByRole('button', { name: 'Opnieuw proberen' }).focus();
    await page.keyboard.press('Enter');
    await banner.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.id === 'content');

    // A reload comes back to the control that had the focus, and the banner's details
    // still say what happened; a reload elsewhere stays on that page.
    await t.set('news', away);
    await page.reload();
    await banner.getByText('Het nieuws is niet bereikbaar').waitFor();
    await t.set('news', { hold: true });
    await page.getByRole('button', { name: 'Spelen', exact: true }).focus();
    await page.reload();
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Spelen');
    await banner.getByText('Details').click();
    assert.equal(await page.getByTestId('offline-details').textContent(), 'Nieuws niet bereikbaar: geen verbinding met zelk.example.test');
    await page.evaluate(() => (location.hash = '#/mods'));
    await page.locator('main[data-page="mods"]').waitFor();
    await page.reload();
    await page.locator('main[data-page="mods"]').waitFor();

    // "Opnieuw inloggen" leads to the account page with the focus on its sign-in.
    const expired = await t.open('index.html');
    await expired.getByTestId('player-name').waitFor();
    await t.set('start_state', { ok: { loggedIn: false, ms: null, link: { uuid: null, name: null } } });
    await t.set('ms_status', { ok: null });
    await t.emit('signin-expired');
    await expired.getByTestId('signin-expired').getByRole('button', { name: 'Opnieuw inloggen' }).click();
    await expired.locator('main[data-page="account"]').waitFor();
    await expired.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Inloggen met Microsoft');
  },
]);
