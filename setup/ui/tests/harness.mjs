// Serves page/ on 127.0.0.1 under the policy the setup window uses, opens each test in
// a fresh Chromium context with the windows' own bridge script over a fake channel
// (shared with the launcher page's suite), and prints a pass/fail summary.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { availableParallelism } from 'node:os';
import { chromium } from 'playwright-core';
import { addBridge } from '../../../launcher/ui/tests/e2e/fake-bridge.js';
import { launchBrowser } from '../../../launcher/ui/tests/e2e/browser.js';

const ROOT = resolve(new URL('..', import.meta.url).pathname);
const PAGE = join(ROOT, 'page');
export const ARTIFACTS = join(ROOT, 'test-artifacts');

// The setup's own commands and the one window action its page uses.
const KNOWN = new Set(['mode', 'quit', 'launch', 'install', 'uninstall', 'plugin:window|start_dragging']);

// The launcher windows' policy with the page's inline script allowed by its hash,
// as the setup program serves it.
function policy() {
  const html = readFileSync(join(PAGE, 'index.html'), 'utf8');
  const script = html.slice(html.indexOf('<script>') + 8, html.indexOf('</script>'));
  const hash = createHash('sha256').update(script, 'utf8').digest('base64');
  return [
    "default-src 'self'",
    `script-src 'self' 'sha256-${hash}'`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "media-src 'self' blob:",
    "connect-src 'self'",
    "frame-src 'none'",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
  ].join('; ');
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.webp': 'image/webp',
  '.ttf': 'font/ttf',
};

function serve() {
  const csp = policy();
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/favicon.ico') return res.writeHead(204).end();  // the browser's own request
    const file = normalize(join(PAGE, path === '/' ? 'index.html' : path));
    if (!file.startsWith(PAGE)) return res.writeHead(403).end();
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': csp });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export async function run(tests) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser(chromium);
  let passed = 0;
  const failed = [];
  const queue = tests.filter(([name]) => !process.env.E2E_ONLY || name.includes(process.env.E2E_ONLY));
  async function runOne(name, body) {
    const context = await browser.newContext({ viewport: { width: 520, height: 340 } });
    context.setDefaultTimeout(30000);
    const problems = [];
    const started = Date.now();
    const t = api(context, base, problems);
    try {
      await body(t);
      if (t.page && !t.page.isClosed()) {
        const unknown = [...new Set((await t.calls()).map((c) => c.cmd).filter((c) => !KNOWN.has(c)))];
        if (unknown.length) problems.push(`unknown commands: ${unknown.join(', ')}`);
      }
      if (problems.length) throw new Error(problems.join('\n'));
      passed += 1;
      console.log(`  ok    ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed.push(name);
      console.log(`  FAIL  ${name}\n        ${String(error?.stack ?? error).split('\n').slice(0, 12).join('\n        ')}`);
      if (t.page && !t.page.isClosed()) await t.page.screenshot({ path: join(ARTIFACTS, `FAILED-${slug(name)}.png`) }).catch(() => {});
    } finally {
      await context.close();
    }
  }
  // One test per core, as in the launcher page's suite.
  const jobs = Math.max(1, Number(process.env.E2E_JOBS ?? availableParallelism()));
  await Promise.all(
    Array.from({ length: Math.min(jobs, queue.length) }, async () => {
      while (queue.length) await runOne(...queue.shift());
    }),
  );
  await browser.close();
  server.close();
  console.log(`e2e: ${passed} passed, ${failed.length} failed`);
  for (const name of failed) console.log(`  - ${name}`);
  return failed.length === 0 && passed > 0;
}

function slug(text) {
  return text.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase();
}

function api(context, base, problems) {
  const t = {
    page: null,
    /**
     * Opens the page with the bridge script injected as the window does; with `replies`
     * a fake channel answers under it, without them there is none (a plain browser).
     */
    async open(query = '', replies = null) {
      const page = await context.newPage();
      page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      // Every message is the page's own: the engine's alert, confirm and prompt boxes are not.
      page.on('dialog', (d) => {
        problems.push(`engine dialog (${d.type()}): ${d.message()}`);
        d.dismiss().catch(() => {});
      });
      page.on('console', (m) => {
        if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
      });
      await addBridge(page, replies);
      await page.goto(`${base}/index.html${query}`);
      await page.evaluate(() => document.fonts.ready);
      t.page = page;
      return page;
    },
    calls(cmd) {
      return t.page.evaluate((c) => (window.__fake ? window.__fake.calls.filter((x) => !c || x.cmd === c) : []), cmd);
    },
    async waitForCall(cmd, count = 1) {
      await t.page.waitForFunction(([c, n]) => window.__fake.calls.filter((x) => x.cmd === c).length >= n, [cmd, count]);
      return (await t.calls(cmd))[count - 1];
    },
    /** Changes the reply to the next calls of `cmd`. */
    set(cmd, reply) {
      return t.page.evaluate(([c, r]) => window.__fake.set(c, r), [cmd, reply]);
    },
    emit(event, payload) {
      return t.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
    },
    async release(cmd, reply) {
      await t.page.waitForFunction((c) => window.__fake.heldCount(c) > 0, cmd);
      return t.page.evaluate(([c, r]) => window.__fake.release(c, r), [cmd, reply]);
    },
    /** The progress display: bar width in percent of its track, percentage and label text. */
    async progress() {
      return t.page.evaluate(() => {
        const fill = document.getElementById('fill');
        return {
          width: fill ? Math.round((fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width) * 1000) / 10 : null,
          style: fill ? fill.style.width : null,
          pct: document.getElementById('pct')?.textContent ?? null,
          label: document.getElementById('label')?.textContent ?? null,
          marks: [...document.querySelectorAll('#steps span')].map((s) => s.className || 'plain'),
        };
      });
    },
    shot(name) {
      return t.page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
    },
  };
  return t;
}
