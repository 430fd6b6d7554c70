import { createContext, runInContext } from 'node:vm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { askAllAgain } from '../../src/lib/askagain';
import { errorText, invoke, listen, NO_BRIDGE_TEXT, windowAction } from '../../src/lib/bridge';
import { Failure } from '../../src/lib/failure';
import { applyInstallProgress, type PlayState } from '../../src/lib/play';
import { bridgeScript, installFakeChannel, type FakeChannel, type FakeReply } from '../e2e/fake-bridge.js';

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

  it('asking all again at once, a read asked twice is asked once; any other call, and any call at another moment, each time', async () => {
    vi.useFakeTimers();
    const answers: ((v: unknown) => void)[] = [];
    const fake = { invoke: vi.fn((_cmd: string, _args: unknown) => new Promise((ok) => answers.push(ok))), listen: vi.fn() };
    (globalThis as G).__TM__ = fake;
    const asked = () => fake.invoke.mock.calls.map(([cmd]) => cmd);
    // Before: a read for the account of then, still under way.
    const before = invoke('cosmetics_list');
    let inMoment: Promise<unknown>[] = [];
    askAllAgain(() => {
      inMoment = [invoke('news'), invoke('news'), invoke('mods_search', { query: 'a' }), invoke('mods_search', { query: 'b' }), invoke('save_settings', { s: 1 }), invoke('save_settings', { s: 1 }), invoke('cosmetics_list')];
    });
    // what the page asks once it has drawn, in the same moment
    await Promise.resolve();
    inMoment.push(invoke('news'));
    expect(asked()).toEqual(['cosmetics_list', 'news', 'mods_search', 'mods_search', 'save_settings', 'save_settings', 'cosmetics_list']);
    // the moment is over: asked anew, though the first is still under way
    vi.runAllTimers();
    const later = invoke('news');
    expect(asked()).toHaveLength(8);
    answers.forEach((ok, i) => ok(i));
    expect(await Promise.all([before, ...inMoment, later])).toEqual([0, 1, 1, 2, 3, 4, 5, 6, 1, 7]);
    vi.useRealTimers();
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

// The script the windows inject (webshell/core/page_bridge.js, the file itself) in a
// window of its own, over the fake channel the browser suites use; the page's
// `invoke` and `listen` then talk through it as in the real window.
function windowWithBridge(replies: Record<string, FakeReply | FakeReply[]>) {
  const win = createContext({ setTimeout, console }) as { window?: unknown; __TM__?: unknown; __fake?: FakeChannel };
  win.window = win;
  runInContext(`(${installFakeChannel.toString()})(${JSON.stringify({ replies })})`, win);
  runInContext(bridgeScript(), win);
  (globalThis as G).__TM__ = win.__TM__;
  return { tm: win.__TM__ as { invoke(c: string, a?: object): Promise<unknown> }, fake: win.__fake as FakeChannel };
}

describe('through the windows\' bridge script', () => {
  it('answers with the value and hands the call over as the program reads it', async () => {
    const { fake } = windowWithBridge({ get_settings: { ok: { ramMb: 4096 } }, splash_done: { ok: null } });
    await expect(invoke('get_settings', { fresh: true })).resolves.toEqual({ ramMb: 4096 });
    await expect(invoke('splash_done')).resolves.toBeNull();
    expect(fake.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: 'get_settings', args: { fresh: true } },
      { cmd: 'splash_done', args: {} },
    ]);
  });

  it.each<[string, FakeReply | undefined, { message: string; kind: string }]>([
    ['a failure with its kind', { err: 'Schijf vol (os error 28)', kind: 'disk_full' }, { message: 'Schijf vol (os error 28)', kind: 'disk_full' }],
    ['a failure without a kind', { err: 'Mislukt.' }, { message: 'Mislukt.', kind: 'other' }],
    ['an unknown command', undefined, { message: 'Command open_url not found', kind: 'not_found' }],
  ])('rejects %s with a frozen {message, kind}, which the page reads as its text', async (_, reply, want) => {
    const { tm } = windowWithBridge(reply ? { open_url: reply } : {});
    const raw = await tm.invoke('open_url', { url: 'x' }).catch((e: unknown) => e);
    expect(raw).toEqual(want);
    expect(Object.isFrozen(raw)).toBe(true);
    const failure = await invoke('open_url', { url: 'x' }).catch((f: unknown) => f);
    expect(failure).toBeInstanceOf(Failure);
    expect(failure).toMatchObject({ text: want.message, kind: want.kind, command: 'open_url' });
    expect(String(failure)).toBe(want.message);
  });

  it('delivers events to the listeners until they stop, and answers a held call later', async () => {
    const { fake } = windowWithBridge({ update_install: { hold: true } });
    const seen: unknown[] = [];
    const stop = listen('update-progress', (p) => seen.push(p));
    const pending = invoke('update_install');
    fake.emit('update-progress', { downloaded: 1, total: 2 });
    fake.emit('game-state', true);
    stop();
    fake.emit('update-progress', { downloaded: 2, total: 2 });
    expect(seen).toEqual([{ downloaded: 1, total: 2 }]);
    fake.release('update_install', { err: 'Geen verbinding.', kind: 'offline' });
    await expect(pending).rejects.toMatchObject({ text: 'Geen verbinding.', kind: 'offline' });
  });
});

describe('a failure as the launcher writes it', () => {
  // The launcher writes one record for a failure: a call's rejection carries it, and so
  // does the failed step of a start, beside the progress line's own "Fout: …" label. The
  // page reads both alike.
  const running: PlayState = { phase: 'running', progress: null, error: null, result: null };
  it.each<[string, FakeReply, Partial<Failure>]>([
    ['its kind alone', { err: 'Schijf vol (os error 28)', kind: 'disk_full' }, { kind: 'disk_full', service: null, area: null, reason: null }],
    ['a service', { err: 'HTTP 503', kind: 'server', service: 'java' }, { kind: 'server', service: 'java', area: null }],
    ['a part of the website', { err: 'Server niet bereikbaar: x', kind: 'offline', service: 'website', area: 'store' }, { service: 'website', area: 'store' }],
    ['a reason', { err: 'uit', kind: 'not_configured', service: 'updates', reason: 'updates_off' }, { kind: 'not_configured', reason: 'updates_off' }],
    ['names this page does not know', { err: 'nieuw', kind: 'meteor', service: 'maan', area: 'krater', reason: 'waarom' }, { kind: 'other', service: null, area: null, reason: null }],
  ])('reads the same as a rejection and as an event: %s', async (_, reply, want) => {
    const { tm, fake } = windowWithBridge({ play: reply });
    const rejected = await invoke('play').catch((f: unknown) => f);
    expect(rejected).toBeInstanceOf(Failure);
    expect(rejected).toMatchObject({ ...want, text: reply.err, command: 'play' });

    const record = await tm.invoke('play').catch((e: unknown) => e);
    let state = running;
    const stop = listen('install-progress', (p) => (state = applyInstallProgress(state, p)));
    fake.emit('install-progress', { stage: 'error', done: 0, total: 0, label: `Fout: ${reply.err}`, failure: record });
    stop();
    expect(state.error).toEqual(rejected);
  });
});
