import { Failure } from '../../src/lib/failure';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLinkFlow, EXPIRED_TEXT, type LinkApi } from '../../src/lib/linkflow';
import { createUpdateFlow } from '../../src/lib/updateflow';
import type { UpdateProgress } from '../../src/lib/surface';
import type { Account, LinkInfo } from '../../src/lib/types';

const none: LinkInfo = { uuid: null, name: null };
const created = { code: 'AB-12', expiresIn: 30, url: 'https://site/launcher/koppel?state=s', browserOpened: true };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function linkApi(over: Partial<LinkApi> = {}): LinkApi & { polls: number } {
  const api = {
    polls: 0,
    create: vi.fn(async () => created),
    poll: vi.fn(async () => {
      api.polls += 1;
      return none;
    }),
    accounts: vi.fn(async () => [] as Account[]),
    ...over,
  };
  return api;
}

describe('website link flow', () => {
  it('shows the code, polls until the website confirms, then stops', async () => {
    let confirmed = false;
    const api = linkApi({ poll: vi.fn(async () => (confirmed ? { uuid: 'u1', name: 'Jan' } : none)) });
    const flow = createLinkFlow(api, { pollMs: 2000, now: () => Date.now() });
    await flow.start(false, { link: none, accounts: [] });
    expect(get(flow)).toMatchObject({ phase: 'waiting', code: 'AB-12', secondsLeft: 30 });
    expect(api.create).toHaveBeenCalledWith(false);
    await vi.advanceTimersByTimeAsync(4000);
    expect(api.poll).toHaveBeenCalledTimes(2);
    confirmed = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(flow)).toMatchObject({ phase: 'linked', result: { uuid: 'u1', name: 'Jan' } });
    await vi.advanceTimersByTimeAsync(10000);
    expect(api.poll).toHaveBeenCalledTimes(3);
  });

  it('gives up when the code has run out, without polling on', async () => {
    const api = linkApi();
    const flow = createLinkFlow(api, { pollMs: 2000, now: () => Date.now() });
    await flow.start(false, { link: none, accounts: [] });
    await vi.advanceTimersByTimeAsync(31000);
    expect(get(flow)).toMatchObject({ phase: 'expired', error: { text: EXPIRED_TEXT } });
    const polls = (api.poll as ReturnType<typeof vi.fn>).mock.calls.length;
    await vi.advanceTimersByTimeAsync(10000);
    expect(api.poll).toHaveBeenCalledTimes(polls);
  });

  it('stops on a failed poll with its text and goes on with the same code when asked', async () => {
    let fail = true;
    const api = linkApi({
      poll: vi.fn(async () => {
        if (fail) throw 'Server niet bereikbaar: timeout';
        return { uuid: 'u1', name: 'Jan' };
      }),
    });
    const flow = createLinkFlow(api, { pollMs: 2000, now: () => Date.now() });
    await flow.start(false, { link: none, accounts: [] });
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(flow)).toMatchObject({ phase: 'stalled', error: { text: 'Server niet bereikbaar: timeout' }, code: 'AB-12' });
    await vi.advanceTimersByTimeAsync(6000);
    expect(api.poll).toHaveBeenCalledTimes(1);
    fail = false;
    flow.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(get(flow).phase).toBe('linked');
    expect(api.create).toHaveBeenCalledTimes(1);
  });

  it('reports a refused request with the launcher text', async () => {
    const api = linkApi({ create: vi.fn(async () => Promise.reject('Koppelen staat uit: linkApiUrl is niet ingesteld.')) });
    const flow = createLinkFlow(api);
    await flow.start(false, { link: none, accounts: [] });
    expect(get(flow)).toMatchObject({ phase: 'error', error: { text: 'Koppelen staat uit: linkApiUrl is niet ingesteld.' } });
  });

  it('when adding an account, sees the new account in the list although the link stays the same', async () => {
    const linked = { uuid: 'u1', name: 'Jan' };
    let list: Account[] = [{ uuid: 'u1', name: 'Jan', active: true }];
    const api = linkApi({ poll: vi.fn(async () => linked), accounts: vi.fn(async () => list) });
    const flow = createLinkFlow(api, { pollMs: 1000, accountsEvery: 2, now: () => Date.now() });
    await flow.start(true, { link: linked, accounts: list });
    expect(api.create).toHaveBeenCalledWith(true);
    await vi.advanceTimersByTimeAsync(4000);
    expect(get(flow).phase).toBe('waiting');
    list = [...list, { uuid: 'u2', name: 'Piet', active: false }];
    await vi.advanceTimersByTimeAsync(2000);
    expect(get(flow).phase).toBe('linked');
  });

  it('ignores the answers of a request that was cancelled', async () => {
    let answer: (v: LinkInfo) => void = () => {};
    const api = linkApi({ poll: vi.fn(() => new Promise<LinkInfo>((r) => (answer = r))) });
    const flow = createLinkFlow(api, { pollMs: 1000, now: () => Date.now() });
    await flow.start(false, { link: none, accounts: [] });
    await vi.advanceTimersByTimeAsync(1000);
    flow.cancel();
    answer({ uuid: 'u9', name: 'Oud' });
    await vi.advanceTimersByTimeAsync(0);
    expect(get(flow).phase).toBe('idle');
  });
});

describe('update flow', () => {
  function updateApi() {
    let emit: (p: unknown) => void = () => {};
    let finish: { resolve: (v: unknown) => void; reject: (r: unknown) => void } | undefined;
    const api = {
      check: vi.fn(async () => ({ version: '0.3.40', currentVersion: '0.3.39', notes: 'Sneller' })),
      install: vi.fn(() => new Promise((resolve, reject) => (finish = { resolve, reject }))),
      onProgress: vi.fn((h: (p: UpdateProgress) => void) => {
        emit = h as (p: unknown) => void;
        return () => (emit = () => {});
      }),
    };
    return { api, emit: (p: unknown) => emit(p), finish: () => finish! };
  }

  it('offers a newer version and follows the download to the installer', async () => {
    const { api, emit } = updateApi();
    const flow = createUpdateFlow(api);
    await flow.check();
    expect(get(flow)).toMatchObject({ phase: 'offer', offer: { version: '0.3.40' } });
    void flow.install();
    emit({ downloaded: 100, total: 400, done: false });
    expect(get(flow)).toMatchObject({ phase: 'downloading', downloaded: 100, total: 400 });
    emit({ downloaded: 400, total: null, done: false });
    expect(get(flow)).toMatchObject({ downloaded: 400, total: null });
    emit({ downloaded: 0, total: null, done: true });
    expect(get(flow).phase).toBe('installing');
  });

  it('says there is nothing new when the check answers null', async () => {
    const { api } = updateApi();
    api.check.mockResolvedValueOnce(null as never);
    const flow = createUpdateFlow(api);
    await flow.check();
    expect(get(flow).phase).toBe('current');
  });

  it('shows a failed install and drops the offer, so a new check comes first', async () => {
    const { api, emit, finish } = updateApi();
    const flow = createUpdateFlow(api);
    await flow.check();
    const running = flow.install();
    emit({ downloaded: 10, total: 20, done: false });
    finish().reject('Download request failed with status: 404 Not Found');
    await running;
    expect(get(flow)).toMatchObject({ phase: 'error', offer: null, error: { text: 'Download request failed with status: 404 Not Found' } });
    emit({ downloaded: 20, total: 20, done: false });
    expect(get(flow).phase).toBe('error');
    await flow.install();
    expect(api.install).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Failure, string]>([
    ['a launcher built without an update key', new Failure('updates zijn uitgeschakeld: geen sleutel', 'not_configured', 'update_check', 'updates', 'updates_off'), 'off'],
    // the text alone decides nothing
    ['a text that reads like it, without the reason', new Failure('updates zijn uitgeschakeld: geen sleutel', 'other', 'update_check'), 'error'],
    ['an update address that is not https', new Failure('update-url moet https zijn', 'not_configured', 'update_check', 'updates', 'insecure_address'), 'error'],
    ['a wrong update address', new Failure('ongeldige update-url: x', 'invalid', 'update_check'), 'error'],
  ])('a check refused by %s', async (_, failure, phase) => {
    const { api } = updateApi();
    api.check.mockRejectedValue(failure);
    const flow = createUpdateFlow(api);
    await flow.check();
    expect(get(flow).phase).toBe(phase);
    // Asking again cannot change a version that does not update itself.
    await flow.check();
    expect(api.check).toHaveBeenCalledTimes(phase === 'off' ? 1 : 2);
  });

  it('shows a failed check with its text', async () => {
    const { api } = updateApi();
    api.check.mockRejectedValueOnce('update-url moet https zijn (http alleen voor localhost)');
    const flow = createUpdateFlow(api);
    await flow.check();
    expect(get(flow)).toMatchObject({ phase: 'error', error: { text: 'update-url moet https zijn (http alleen voor localhost)' } });
  });
});
