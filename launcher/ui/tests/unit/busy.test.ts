import { describe, expect, it } from 'vitest';
import { createActions, newestOnly, type ActionState } from '../../src/lib/busy';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (r: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('page actions', () => {
  it('marks the action busy, ignores a second press meanwhile, and keeps the error text', async () => {
    let seen: ActionState = { busy: {}, errors: {} };
    const actions = createActions((s) => (seen = s));
    const d = deferred<string>();
    const first = actions.run('upload', () => d.promise, 'log');
    expect(seen.busy.upload).toBe(true);
    expect(await actions.run('upload', async () => 'again', 'log')).toEqual({ ok: false });
    d.reject('geen logbestand gevonden');
    expect(await first).toEqual({ ok: false });
    expect(seen).toEqual({ busy: { upload: false }, errors: { log: expect.objectContaining({ text: 'geen logbestand gevonden', kind: 'other' }) } });
    expect(await actions.run('upload', async () => 'https://x', 'log')).toEqual({ ok: true, value: 'https://x' });
    expect(seen.errors.log).toBeNull();
  });
});

describe('newest load wins', () => {
  it('hands on only the outcome of the newest call, whichever answers first', async () => {
    const load = newestOnly();
    const older = deferred<string>();
    const newer = deferred<string>();
    const a = load(() => older.promise);
    const b = load(() => newer.promise);
    newer.resolve('nieuw');
    older.reject('oud kapot');
    expect(await b).toEqual({ ok: true, value: 'nieuw' });
    expect(await a).toEqual({ ok: false, stale: true });
  });

  it('reports the error of the newest call', async () => {
    const load = newestOnly();
    expect(await load(() => Promise.reject('Server niet bereikbaar'))).toMatchObject({ ok: false, error: { text: 'Server niet bereikbaar' } });
  });
});
