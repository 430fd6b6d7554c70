import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createSettingsStore, normalise } from '../../src/lib/settings';
import { pendingChanges } from '../../src/lib/draft';
import type { Settings } from '../../src/lib/types';

const base = (over: Partial<Settings> = {}): Settings => ({
  ramMb: 3072, tier: 'laag', javaPath: '', useBundledJava: true, closeOnLaunch: false, onPlay: 'tray',
  autoUpdate: true, width: 1280, height: 720, fullscreen: false, welcomed: false, discordRpc: true,
  server: 'play.example:25565', emoteCamera: 'back', freeLook: 'emote', maxCacheMb: 1024, emoteSpeed: 1,
  gameDir: '', clientDir: '', playViaOfficial: false, perfMode: null, backgroundDownload: true,
  preloadVehicles: true, updatedAt: 0, sidebarCollapsed: false, ...over,
});

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (r: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('settings store', () => {
  it('saves the whole record with the change applied', async () => {
    const save = vi.fn(async (_: Settings) => null);
    const store = createSettingsStore({ get: async () => base({ ramMb: 6000 }), save });
    await store.load();
    await store.save({ sidebarCollapsed: true });
    expect(save).toHaveBeenCalledWith(expect.objectContaining({ ramMb: 6000, sidebarCollapsed: true, welcomed: false }));
    expect(Object.keys(save.mock.calls[0][0])).toHaveLength(25);
    expect(store.current()?.sidebarCollapsed).toBe(true);
  });

  it('runs saves one after another, each on top of the one before', async () => {
    const first = deferred();
    const sent: Settings[] = [];
    const save = vi.fn((s: Settings) => {
      sent.push(s);
      return sent.length === 1 ? first.promise : Promise.resolve(null);
    });
    const store = createSettingsStore({ get: async () => base(), save });
    await store.load();
    const a = store.save({ sidebarCollapsed: true });
    const b = store.save({ welcomed: true });
    await Promise.resolve();
    expect(save).toHaveBeenCalledTimes(1);
    first.resolve(null);
    await Promise.all([a, b]);
    expect(sent[1]).toMatchObject({ sidebarCollapsed: true, welcomed: true });
  });

  it('keeps the stored values and rejects with the text when a save fails; later saves still run', async () => {
    let fail = true;
    const store = createSettingsStore({
      get: async () => base(),
      save: async () => {
        if (fail) throw 'Toegang geweigerd (os error 13)';
        return null;
      },
    });
    await store.load();
    await expect(store.save({ welcomed: true })).rejects.toBe('Toegang geweigerd (os error 13)');
    expect(store.current()?.welcomed).toBe(false);
    fail = false;
    await expect(store.save({ fullscreen: true })).resolves.toMatchObject({ fullscreen: true, welcomed: false });
  });

  it('refuses to save before anything was loaded, and reports a failed load', async () => {
    const store = createSettingsStore({ get: async () => Promise.reject('kapot'), save: async () => null });
    await expect(store.save({ welcomed: true })).rejects.toMatchObject({ text: 'De instellingen zijn nog niet geladen.' });
    expect(await store.load()).toBeNull();
    expect(get(store).loadError).toMatchObject({ text: 'kapot' });
  });

  it.each([
    [{ tier: 'Hoog' }, { tier: 'normaal' }],
    [{ tier: 'hoog' }, { tier: 'hoog' }],
    [{ ramMb: 512 }, { ramMb: 1024 }],
    [{ ramMb: 65536 }, { ramMb: 32768 }],
  ])('mirrors the launcher fix-up %j -> %j', (change, expected) => {
    expect(normalise(base(change as Partial<Settings>))).toMatchObject(expected);
  });
});

describe('unsaved changes', () => {
  it('counts only values that differ from what is stored', () => {
    expect(pendingChanges(base(), { ramMb: 3072, tier: 'hoog' })).toEqual({ tier: 'hoog' });
    expect(pendingChanges(null, { tier: 'hoog' })).toEqual({});
  });
});
