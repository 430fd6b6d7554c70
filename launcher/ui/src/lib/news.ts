// The start page's feeds as the website sends them, read as plain text.
import type { NewsItem } from './types';

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

// The launcher's stand-in news list: one fixed welcome item, answered when no news
// address is set up and when the news cannot be fetched. Players never see it.
const STAND_IN: Pick<NewsItem, 'title' | 'tag' | 'body'> = {
  title: 'Welkom bij de ZELK RP Launcher',
  tag: 'Launcher',
  body: 'Nieuws verschijnt hier zodra newsUrl in launcher.json is ingesteld.',
};

export function isNewsPlaceholder(list: NewsItem[]): boolean {
  return list.length === 1 && list[0].title === STAND_IN.title && list[0].tag === STAND_IN.tag && list[0].body === STAND_IN.body;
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
  image: string;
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
        image: text(o.image),
      };
    })
    .filter((p) => p.title || p.body);
}
