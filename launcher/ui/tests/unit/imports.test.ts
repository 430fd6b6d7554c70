// The page's own modules form no circle: every import (types too) leads away, so the
// generated records, the hand-written ones and the command map stay in their floors.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '../../src');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.(ts|svelte)$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

function target(from: string, spec: string, known: Set<string>): string | null {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec);
  return [base, `${base}.ts`].find((f) => known.has(f)) ?? null;
}

function cycle(files: string[]): string[] | null {
  const known = new Set(files);
  const edges = new Map(
    files.map((f) => {
      const text = readFileSync(f, 'utf8');
      const specs = [...text.matchAll(/\b(?:import|export)\b[^'";]*?from\s+['"]([^'"]+)['"]/g)].map((m) => m[1]);
      return [f, specs.map((s) => target(f, s, known)).filter((t): t is string => t !== null)];
    }),
  );
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (f: string): string[] | null => {
    if (state.get(f) === 'done') return null;
    if (state.get(f) === 'open') return [...path.slice(path.indexOf(f)), f];
    state.set(f, 'open');
    path.push(f);
    for (const t of edges.get(f) ?? []) {
      const found = visit(t);
      if (found) return found;
    }
    path.pop();
    state.set(f, 'done');
    return null;
  };
  for (const f of files) {
    const found = visit(f);
    if (found) return found.map((p) => p.slice(src.length + 1));
  }
  return null;
}

describe('page modules', () => {
  it('import each other without a circle', () => {
    expect(cycle(sources(src))).toBeNull();
  });
});
