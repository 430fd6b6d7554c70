import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, invoke, listen, NO_BRIDGE_TEXT, windowAction } from '../../src/lib/bridge';
import { Failure } from '../../src/lib/failure';

type G = { __TM__?: unknown };
afterEach(() => {
  delete (globalThis as G).__TM__;
});

describe('invoke', () => {
  it('passes the command and its named arguments and resolves with the result', async () => {
    const fake = { invoke: vi.fn(async () => ({ ok: 1 })), listen: vi.fn() };
    (globalThis as G).__TM__ = fake;
    await expect(invoke('open_dir', { which: 'game' })).resolves.toEqual({ ok: 1 });
    expect(fake.invoke).toHaveBeenCalledWith('open_dir', { which: 'game' });
    await invoke('get_settings');
    expect(fake.invoke).toHaveBeenLastCalledWith('get_settings', {});
  });

  it.each<[string, unknown, { text: string; kind: string }]>([
    ['its text and kind', Object.freeze({ message: 'Schijf vol (os error 28)', kind: 'disk_full' }), { text: 'Schijf vol (os error 28)', kind: 'disk_full' }],
    ['a kind it does not know', { message: 'Iets nieuws.', kind: 'meteor' }, { text: 'Iets nieuws.', kind: 'other' }],
    ['a plain text', 'Alleen web-links', { text: 'Alleen web-links', kind: 'other' }],
    // the kind comes from the launcher alone: its words are never read for one
    ['a plain text of an unreachable service', 'Modrinth niet bereikbaar: error sending request', { text: 'Modrinth niet bereikbaar: error sending request', kind: 'other' }],
    ['an Error', new Error('geen link ontvangen'), { text: 'geen link ontvangen', kind: 'other' }],
    ['null', null, { text: 'Onbekende fout.', kind: 'other' }],
  ])('rejects with one failure, naming the command, when the launcher rejects with %s', async (_, reason, want) => {
    (globalThis as G).__TM__ = { invoke: () => Promise.reject(reason), listen: () => {} };
    const failure = await invoke('open_url', { url: 'x' }).catch((f: unknown) => f);
    expect(failure).toBeInstanceOf(Failure);
    expect(failure).toMatchObject({ ...want, command: 'open_url' });
    expect(String(failure)).toBe(want.text);
    expect(errorText(failure)).toBe(want.text);
  });

  it('rejects with a Dutch text when the page runs without the launcher', async () => {
    await expect(invoke('get_settings')).rejects.toMatchObject({ text: NO_BRIDGE_TEXT, kind: 'other', command: 'get_settings' });
  });

  it('names the window actions of the frameless window', async () => {
    const fake = { invoke: vi.fn(async () => null), listen: vi.fn() };
    (globalThis as G).__TM__ = fake;
    await windowAction('start_dragging');
    expect(fake.invoke).toHaveBeenCalledWith('plugin:window|start_dragging', {});
  });
});

describe('listen', () => {
  it('works with a launcher that returns the unsubscribe function directly', () => {
    const undo = vi.fn();
    let handler: ((p: unknown) => void) | undefined;
    (globalThis as G).__TM__ = { invoke: vi.fn(), listen: (_: string, h: (p: unknown) => void) => ((handler = h), undo) };
    const seen: unknown[] = [];
    const stop = listen('update-progress', (p) => seen.push(p));
    handler?.({ downloaded: 1 });
    stop();
    stop();
    handler?.({ downloaded: 2 });
    expect(seen).toEqual([{ downloaded: 1 }]);
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it('undoes a subscription that is confirmed only after it was ended', async () => {
    const undo = vi.fn();
    let confirm: (u: () => void) => void = () => {};
    (globalThis as G).__TM__ = {
      invoke: vi.fn(),
      listen: () => new Promise<() => void>((resolve) => (confirm = resolve)),
    };
    const stop = listen('account-changed', () => {});
    stop();
    confirm(undo);
    await Promise.resolve();
    await Promise.resolve();
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it('is a harmless no-op without the launcher', () => {
    expect(() => listen('account-changed', () => {})()).not.toThrow();
  });

  it('errorText keeps texts and reads messages', () => {
    expect(errorText('x')).toBe('x');
    expect(errorText({ error: 'y' })).toBe('y');
    expect(errorText(42)).toBe('42');
  });
});
