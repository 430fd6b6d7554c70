import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, invoke, listen, NO_BRIDGE_TEXT, windowAction } from '../../src/lib/bridge';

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

  it.each([
    ['a plain text', 'Alleen web-links', 'Alleen web-links'],
    ['an Error', new Error('geen link ontvangen'), 'geen link ontvangen'],
    ['an object with message', { message: 'Niet gekoppeld.' }, 'Niet gekoppeld.'],
    ['null', null, 'Onbekende fout.'],
  ])('rejects with the error text when the launcher rejects with %s', async (_, reason, text) => {
    (globalThis as G).__TM__ = { invoke: () => Promise.reject(reason), listen: () => {} };
    await expect(invoke('open_url', { url: 'x' })).rejects.toBe(text);
  });

  it('rejects with a Dutch text when the page runs without the launcher', async () => {
    await expect(invoke('get_settings')).rejects.toBe(NO_BRIDGE_TEXT);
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

  it('passes the command text on unchanged', async () => {
    (globalThis as G).__TM__ = { invoke: () => Promise.reject('Permission denied (os error 13)'), listen: () => {} };
    await expect(invoke('gallery_open', { path: 'x' })).rejects.toBe('Permission denied (os error 13)');
  });
});
