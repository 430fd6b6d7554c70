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
    const record = { name: 'Wrapped', fields: [{ name: 'inner', type: 'Settings', nullable: false }] };
    expect(() => generate({ ...surface, types: [...(surface as unknown as { types: unknown[] }).types, record] })).toThrow(/Wrapped names Settings/);
    const event = { name: 'odd', payload: { type: 'Settings', nullable: false } };
    expect(() => generate({ ...surface, events: [...(surface as unknown as { events: unknown[] }).events, event] })).toThrow(/odd names Settings/);
  });

  it('the hand-written replies hold only commands whose reply the surface does not declare yet', () => {
    const replies = readFileSync(resolve(root, 'src/lib/replies.ts'), 'utf8');
    const listed = [...replies.matchAll(/^  (\w+): /gm)].map((m) => m[1]);
    expect(listed.length).toBeGreaterThan(0);
    for (const name of listed) {
      const command = byName.get(name);
      expect(command, `replies.ts lists ${name}, which is no command`).toBeDefined();
      expect(command?.reply, `the surface declares the reply of ${name}: delete it from replies.ts`).toBeUndefined();
    }
  });

  it('fake bridge answers only real commands', () => {
    const replies = defaultReplies('data:,') as Record<string, unknown>;
    for (const name of Object.keys(replies)) {
      if (name.startsWith('plugin:')) continue;
      expect(byName.has(name), `fake bridge answers unknown command ${name}`).toBe(true);
    }
  });
});
