import assert from 'node:assert/strict';
import { defaultSettings } from './fixtures.js';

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
  'a disabled play button looks off: grey, not a faded accent, with readable text',
  async (t) => {
    const page = await t.open('index.html', { replies: { games_running: { ok: 1 } } });
    const button = page.getByRole('button', { name: 'Spelen', exact: true });
    await page.waitForFunction(() => document.querySelector('.btn.huge')?.disabled === true);
    const look = await button.evaluate((el) => {
      const s = getComputedStyle(el);
      return { bg: s.backgroundColor, fg: s.color, opacity: s.opacity };
    });
    assert.notEqual(look.bg, 'rgb(246, 185, 69)', 'still the accent colour');
    assert.equal(look.opacity, '1');
    assert.ok(contrast(look.fg, look.bg) >= 4.5, JSON.stringify(look));
  },
]);
