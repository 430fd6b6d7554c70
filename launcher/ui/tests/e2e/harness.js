// A small test runner for the built pages: serves dist/ on 127.0.0.1, opens each test
// in a fresh Chromium context with the bridge over a fake channel, and prints a pass/fail summary.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { availableParallelism } from 'node:os';
import { chromium } from 'playwright-core';
import { addBridge } from './fake-bridge.js';
import { launchBrowser } from './browser.js';
import { defaultReplies } from './fixtures.js';
import { testSkinDataUrl } from './skin.js';

const ROOT = resolve(new URL('../..', import.meta.url).pathname);
const DIST = join(ROOT, 'dist');
export const ARTIFACTS = join(ROOT, 'test-artifacts');

// The launcher's own commands (its command surface) and the window actions the
// page may use. A call of any other name is a bug in the page (the launcher
// would answer "Command ... not found").
const SURFACE = JSON.parse(readFileSync(join(ROOT, 'src/lib/command-surface.json'), 'utf8'));
const KNOWN = new Set([
  ...SURFACE.commands.map((c) => c.name),
  'plugin:window|start_dragging', 'plugin:window|minimize',
  'plugin:window|toggle_maximize', 'plugin:window|close',
]);

// The policy the launcher's windows run under (pictures may also come over
// https), minus the inline styles: the page must not need them.
export const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data: blob: https:",
  "font-src 'self'",
  "connect-src 'self'",
  "frame-src 'none'",
  "object-src 'none'",
].join('; ');

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

function serve() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, 'index.html');
    } catch {
      file = join(DIST, 'index.html');
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': CSP });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export async function run(suites) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser(chromium);
  const skin = testSkinDataUrl();
  const only = process.env.E2E_ONLY;
  const jobs = Math.max(1, Number(process.env.E2E_JOBS ?? availableParallelism()));
  const queue = [];
  for (const [suite, tests] of suites)
    for (const [name, body] of tests) {
      const full = `${suite} › ${name}`;
      if (!only || full.includes(only)) queue.push([full, body]);
    }
  let passed = 0;
  let failed = 0;
  const failures = [];

  async function runOne(full, body) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // Generous: the suite runs beside the native tests, and a passing step never waits for it.
    context.setDefaultTimeout(30000);
    const problems = [];
    const started = Date.now();
    const t = makeTestApi(context, base, skin, problems);
    try {
      await body(t);
      const unknown = await t.unknownCalls();
      if (unknown.length) problems.push(`unknown commands called: ${unknown.join(', ')}`);
      if (problems.length) throw new Error(problems.join('\n'));
      passed += 1;
      console.log(`  ok    ${full} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      failures.push([full, error]);
      console.log(`  FAIL  ${full}\n${indent(String(error?.stack ?? error))}`);
      if (t.page && !t.page.isClosed()) {
        await t.page.screenshot({ path: join(ARTIFACTS, `FAILED-${slug(full)}.png`) }).catch(() => {});
      }
    } finally {
      await context.close();
    }
  }

  // One test per core: most of a test's time is the browser starting a page.
  await Promise.all(
    Array.from({ length: Math.min(jobs, queue.length) }, async () => {
      while (queue.length) {
        const [full, body] = queue.shift();
        await runOne(full, body);
      }
    }),
  );

  await browser.close();
  server.close();
  console.log('');
  if (failures.length) {
    console.log('Failed:');
    // With the reason again: the run's end is what a shortened log keeps.
    for (const [name, error] of failures) console.log(`  - ${name}\n${indent(String(error?.message ?? error))}`);
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  return failed === 0 && passed > 0;
}

function indent(text) {
  return text
    .split('\n')
    .slice(0, 14)
    .map((l) => `        ${l}`)
    .join('\n');
}

function slug(text) {
  return text.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase();
}

// Runs in the page before its own scripts: keeps every notice (role status or alert) the
// page shows, with the data-testid around it and its text. The observer answers before any
// later task, so a notice cannot come and go unrecorded.
function recordNotices() {
  const seen = new WeakMap();
  const record = (window.__notices = []);
  const look = () => {
    for (const el of document.querySelectorAll('[role="status"], [role="alert"]')) {
      const text = el.textContent.replace(/\s+/g, ' ').trim();
      if (!text || seen.get(el) === text) continue;
      seen.set(el, text);
      record.push({ place: el.parentElement?.closest('[data-testid]')?.dataset.testid ?? '', text });
    }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
}

// Page time at the start of a test that uses Playwright's clock.
export const CLOCK_START = Date.UTC(2026, 0, 5, 12, 0, 0);

function makeTestApi(context, base, skin, problems) {
  const t = {
    page: null,
    skin,
    /** Console errors a test brings about on purpose (a picture that must fail to load). */
    expectedErrors: [],
    /**
     * Opens a page of dist/ with the fake bridge answering `replies` over the defaults.
     * `clock`: 'running' gives the page Playwright's clock, so page.clock.runFor() moves
     * its timers ahead at once instead of the test waiting; 'paused' also stops page time,
     * so nothing timed happens (the fake bridge's answers included) until the test runs it.
     */
    async open(path = 'index.html', { replies = {}, viewport, clock } = {}) {
      const page = await context.newPage();
      if (clock) {
        await page.clock.install({ time: CLOCK_START });
        // Page time runs from the install on; stop it a good way ahead, where it surely
        // has not come yet, before the page exists to set any timer.
        if (clock === 'paused') await page.clock.pauseAt(CLOCK_START + 60_000);
      }
      if (viewport) await page.setViewportSize(viewport);
      page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      // Every message is the page's own: the engine's alert, confirm and prompt boxes are not.
      page.on('dialog', (d) => {
        problems.push(`engine dialog (${d.type()}): ${d.message()}`);
        d.dismiss().catch(() => {});
      });
      page.on('console', (m) => {
        if (m.type() === 'error' && !t.expectedErrors.some((r) => r.test(m.text()))) problems.push(`console error: ${m.text()}`);
      });
      await addBridge(page, { ...defaultReplies(skin), ...replies });
      await page.addInitScript(recordNotices);
      await page.goto(`${base}/${path}`);
      t.page = page;
      return page;
    },
    calls(cmd) {
      return t.page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd);
    },
    async waitForCall(cmd, { count = 1, timeout = 30000 } = {}) {
      await t.page.waitForFunction(
        ([c, n]) => window.__fake.calls.filter((x) => x.cmd === c).length >= n,
        [cmd, count],
        { timeout },
      );
      const list = await t.calls(cmd);
      return list[count - 1];
    },
    /**
     * Waits until `page` has shown a notice inside `place` (the data-testid around it, e.g.
     * 'toast') whose text holds `text`. A passing notice counts even when it has gone again:
     * on a loaded machine its time may run out before the test gets to look.
     */
    async notice(place, text, page = t.page) {
      await page.waitForFunction(
        ([p, s]) => window.__notices.some((n) => n.place === p && n.text.includes(s)),
        [place, text],
      );
    },
    async unknownCalls() {
      if (!t.page || t.page.isClosed()) return [];
      const all = await t.calls();
      return [...new Set(all.map((c) => c.cmd).filter((c) => !KNOWN.has(c)))];
    },
    set(cmd, reply) {
      return t.page.evaluate(([c, r]) => window.__fake.set(c, r), [cmd, reply]);
    },
    emit(event, payload = null) {
      return t.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
    },
    async release(cmd, reply) {
      await t.page.waitForFunction((c) => window.__fake.heldCount(c) > 0, cmd);
      return t.page.evaluate(([c, r]) => window.__fake.release(c, r), [cmd, reply]);
    },
    /** Waits until the page's finished-length CSS transitions and animations have ended. */
    async settled() {
      await t.page.waitForFunction(() =>
        document
          .getAnimations()
          .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
      );
    },
    async shot(name) {
      await t.page.evaluate(() => document.fonts.ready);
      await t.page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
    },
    /**
     * Runs axe-core on the page as it is now; fails on any serious or critical
     * finding. `label` names the page state in the failure.
     */
    async axe(label) {
      // Evaluated through the debugging protocol, so the page's policy does not apply.
      if (!(await t.page.evaluate(() => 'axe' in window))) await t.page.evaluate(AXE);
      const found = await t.page.evaluate(async () => {
        const r = await window.axe.run(document, {
          runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
          // Only the findings are read: axe then works out the details (selectors, context)
          // of each rule's passing and undecided elements for one element instead of all,
          // which was two thirds of its time on the long lists; what it checks is the same.
          resultTypes: ['violations'],
        });
        return r.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
      });
      assert.deepEqual(found, [], `axe on ${label}`);
    },
    /** Fails when the content area scrolls sideways: the layout does not fit. */
    async assertNoSidewaysScroll() {
      const over = await t.page.evaluate(() => {
        const main = document.querySelector('main');
        return {
          main: main ? main.scrollWidth - main.clientWidth : 0,
          doc: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        };
      });
      assert.ok(over.main <= 0 && over.doc <= 0, `content wider than the window: ${JSON.stringify(over)}`);
    },
  };
  return t;
}
