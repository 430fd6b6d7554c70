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

interface Surface { commands: { name: string }[] }

const root = resolve(__dirname, '../..');
const surface: Surface = JSON.parse(readFileSync(resolve(root, 'src/lib/command-surface.json'), 'utf8'));
const byName = new Map(surface.commands.map((c) => [c.name, c]));

describe('command surface', () => {
  it('the committed command map is the one generated from the surface', () => {
    const committed = readFileSync(resolve(root, 'src/lib/commands.ts'), 'utf8');
    expect(committed, 'commands.ts is out of date: run node scripts/gen-commands.mjs').toBe(
      generate(surface),
    );
  });

  it('fake bridge answers only real commands', () => {
    const replies = defaultReplies('data:,') as Record<string, unknown>;
    for (const name of Object.keys(replies)) {
      if (name.startsWith('plugin:')) continue;
      expect(byName.has(name), `fake bridge answers unknown command ${name}`).toBe(true);
    }
  });
});
