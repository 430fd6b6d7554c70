// The page against the launcher's command surface (src/lib/command-surface.json,
// written by the launcher's own test from its command registry): the page's
// command map and event names are generated from it (and must not be stale),
// and the fake bridge of the browser tests answers only real commands.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-ignore: the generator is a plain script beside the other build scripts
import { generate } from '../../../../scripts/gen-commands.mjs';
// @ts-ignore: the browser tests' fixtures are plain JavaScript
import { defaultReplies } from '../e2e/fixtures.js';

interface Surface { commands: { name: string; reply?: unknown }[] }

const root = resolve(__dirname, '../..');
const surface: Surface = JSON.parse(readFileSync(resolve(root, 'src/lib/command-surface.json'), 'utf8'));
const byName = new Map(surface.commands.map((c) => [c.name, c]));

describe('command surface', () => {
  it('the committed command map and records are the ones generated from the surface', () => {
    for (const [name, text] of Object.entries(generate(surface) as Record<string, string>)) {
      const committed = readFileSync(resolve(root, 'src/lib', name), 'utf8');
      expect(committed, `${name} is out of date: run node scripts/gen-commands.mjs`).toBe(text);
    }
  });

  it('refuses a record or event that names a type the surface does not declare', () => {
    const record = { name: 'Wrapped', fields: [{ name: 'inner', type: 'Elsewhere', nullable: false }] };
    expect(() => generate({ ...surface, types: [...(surface as unknown as { types: unknown[] }).types, record] })).toThrow(/Wrapped names Elsewhere/);
    const event = { name: 'odd', payload: { type: 'Elsewhere', nullable: false } };
    expect(() => generate({ ...surface, events: [...(surface as unknown as { events: unknown[] }).events, event] })).toThrow(/odd names Elsewhere/);
  });

  it('every command declares its reply, and a command without one is refused', () => {
    const undeclared = surface.commands.filter((c) => c.reply === undefined).map((c) => c.name);
    expect(undeclared).toEqual([]);
    const bare = { name: 'bare_call', run: 'task', args: [] };
    expect(() => generate({ ...surface, commands: [...surface.commands, bare] })).toThrow(/bare_call declares no reply/);
  });

  it('fake bridge answers only real commands', () => {
    const replies = defaultReplies('data:,') as Record<string, unknown>;
    for (const name of Object.keys(replies)) {
      if (name.startsWith('plugin:')) continue;
      expect(byName.has(name), `fake bridge answers unknown command ${name}`).toBe(true);
    }
  });
});
