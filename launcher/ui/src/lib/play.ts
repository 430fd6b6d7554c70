// The Spelen button's progress, the background pass and the feeds of the start page.
import { get, writable } from 'svelte/store';
import { listen } from './bridge';
import { commands, EVENTS } from './commands';
import { percentOf } from './format';
import type { InstallProgress, NewsItem, PlayResult, PrefetchStatus } from './types';

export interface PlayState {
  phase: 'idle' | 'running' | 'done' | 'error';
  progress: InstallProgress | null;
  error: string | null;
  result: PlayResult | null;
}

const IDLE: PlayState = { phase: 'idle', progress: null, error: null, result: null };
export const playState = writable<PlayState>({ ...IDLE });
export const prefetch = writable<PrefetchStatus>({ state: '', percent: 0, label: '' });

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0;
}

export function readInstallProgress(payload: unknown): InstallProgress | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.stage !== 'string') return null;
  return { stage: p.stage, done: count(p.done), total: count(p.total), label: text(p.label) };
}

export function readPrefetch(payload: unknown): PrefetchStatus | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.state !== 'string') return null;
  return { state: p.state, percent: Math.min(100, count(p.percent)), label: text(p.label) };
}

/** How far the current stage is, 0..100; null when the stage has no count. */
export function stagePercent(p: InstallProgress | null): number | null {
  if (!p) return null;
  return p.stage === 'launch' ? 100 : percentOf(p.done, p.total);
}

/** Applies one "install-progress" event: the play button's own start or one from "--play". */
export function applyInstallProgress(state: PlayState, p: InstallProgress): PlayState {
  if (p.stage === 'error') {
    // The call that started the flow answers with the bare text; a start from
    // the command line has only this event to show.
    return { ...state, phase: 'error', progress: null, error: state.error ?? p.label };
  }
  return { phase: 'running', progress: p, error: null, result: null };
}

let following = false;
/** Follows the launcher's progress events for as long as the page lives. */
export function followProgress(): void {
  if (following) return;
  following = true;
  listen(EVENTS.installProgress, (payload) => {
    const p = readInstallProgress(payload);
    if (p) playState.update((s) => applyInstallProgress(s, p));
  });
  listen(EVENTS.prefetchProgress, (payload) => {
    const p = readPrefetch(payload);
    if (p) prefetch.set(p);
  });
  commands.prefetchStatus().then(
    (p) => {
      const status = readPrefetch(p);
      if (status) prefetch.set(status);
    },
    () => {},
  );
}

export async function play(): Promise<void> {
  if (get(playState).phase === 'running') return;
  playState.set({ ...IDLE, phase: 'running' });
  try {
    const result = await commands.play();
    playState.set({ phase: 'done', progress: null, error: null, result });
  } catch (reason) {
    playState.set({ phase: 'error', progress: null, error: String(reason), result: null });
  }
}

/** News as text items: a list of items, an object with a "news" list, or nothing usable. */
export function readNews(value: unknown): NewsItem[] {
  let list = value;
  if (list && typeof list === 'object' && !Array.isArray(list) && 'news' in list) list = (list as { news: unknown }).news;
  if (!Array.isArray(list)) return [];
  return list.map((item) => {
    const o = item && typeof item === 'object' ? (item as Record<string, unknown>) : {};
    return {
      title: text(o.title),
      date: text(o.date),
      tag: typeof o.tag === 'string' ? o.tag : 'Nieuws',
      body: text(o.body),
      image: text(o.image),
      video: text(o.video),
    };
  });
}

export interface UpdatePost {
  title: string;
  date: string;
  body: string;
}

/** The website's update posts; each shows its title, date and text, and nothing else. */
export function readUpdatePosts(reply: unknown): UpdatePost[] {
  const posts = reply && typeof reply === 'object' ? (reply as { posts?: unknown }).posts : null;
  if (!Array.isArray(posts)) return [];
  return posts
    .map((item) => {
      const o = item && typeof item === 'object' ? (item as Record<string, unknown>) : {};
      return {
        title: text(o.title) || text(o.version),
        date: text(o.date),
        body: text(o.body) || text(o.text) || text(o.content),
      };
    })
    .filter((p) => p.title || p.body);
}
