// The page against the launcher's command surface (src/lib/command-surface.json,
// written by the launcher's own test from its command registry): every command
// the page calls exists with the arguments it declares, every event the page
// listens to is one the launcher sends, and the fake bridge of the browser tests
// answers only real commands.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { EVENTS } from '../../src/lib/commands';
// @ts-ignore: the browser tests' fixtures are plain JavaScript
import { defaultReplies } from '../e2e/fixtures.js';

interface Arg { name: string; type: string; optional: boolean }
interface Surface { commands: { name: string; run: string; args: Arg[] }[]; events: string[] }

const root = resolve(__dirname, '../..');
const surface: Surface = JSON.parse(readFileSync(resolve(root, 'src/lib/command-surface.json'), 'utf8'));
const byName = new Map(surface.commands.map((c) => [c.name, c]));

// invoke<T>('name') or invoke<T>('name', { a, b: x }) in the page's sources.
function calls(source: string) {
  const out: { name: string; keys: string[] }[] = [];
  const re = /invoke(?:<[\s\S]*?>)?\(\s*'([a-z_]+)'\s*(?:,\s*\{([^}]*)\})?/g;
  for (const m of source.matchAll(re)) {
    const keys = (m[2] ?? '')
      .split(',')
      .map((k) => k.split(':')[0].trim())
      .filter((k) => k.length > 0);
    out.push({ name: m[1], keys });
  }
  return out;
}

describe('command surface', () => {
  const source = readFileSync(resolve(root, 'src/lib/commands.ts'), 'utf8');
  const used = calls(source);

  it('finds the calls of the command map', () => {
    expect(used.length).toBeGreaterThan(10);
  });

  it.each(used.map((u) => [u.name, u]))('%s exists with the arguments the page passes', (_n, u) => {
    const c = byName.get(u.name);
    expect(c, `launcher has no command ${u.name}`).toBeDefined();
    const declared = new Set(c!.args.map((a) => a.name));
    for (const k of u.keys) expect(declared, `${u.name} has no argument ${k}`).toContain(k);
    for (const a of c!.args.filter((a) => !a.optional)) {
      expect(u.keys, `${u.name} misses required ${a.name}`).toContain(a.name);
    }
  });

  it('listens only to events the launcher sends', () => {
    for (const e of Object.values(EVENTS)) expect(surface.events).toContain(e);
  });

  it('fake bridge answers only real commands', () => {
    const replies = defaultReplies('data:,') as Record<string, unknown>;
    for (const name of Object.keys(replies)) {
      if (name.startsWith('plugin:')) continue;
      expect(byName.has(name), `fake bridge answers unknown command ${name}`).toBe(true);
    }
  });
});
