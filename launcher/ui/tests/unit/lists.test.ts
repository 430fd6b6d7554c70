import { describe, expect, it } from 'vitest';
import { distinct, searchIn } from '../../src/lib/lists';
import { FIRST_WINDOW, MOST_DRAWN, PAGE_SIZE, inWindow, windowAfterMore, windowBefore } from '../../src/lib/paging';
import { namedActivity } from '../../src/lib/servers';
import type { ServerStatusEntry } from '../../src/lib/types';

describe('lists from outside', () => {
  it('keep the first of each key', () => {
    expect(distinct([{ id: 'a', n: 1 }, { id: 'b', n: 2 }, { id: 'a', n: 3 }], (x) => x.id)).toEqual([{ id: 'a', n: 1 }, { id: 'b', n: 2 }]);
  });

  it.each([
    ['Gouden Kluis', 'kluis', true],
    ['Gouden Kluis', 'kluis goud', true],
    ['Café Zeezicht', 'cafe', true],
    ['Gouden Kluis', 'zilver', false],
    ['Wat dan ook', '  ', true],
  ])('"%s" matches "%s": %s', (text, search, hit) => {
    expect(searchIn([text], search, (t) => t)).toEqual(hit ? [text] : []);
  });
});

describe('a long list a part at a time', () => {
  it('never holds more than two parts, however often "Meer tonen" is pressed, and goes back', () => {
    const total = 10_000;
    let w = FIRST_WINDOW;
    for (let i = 0; i < 20; i++) w = windowAfterMore(w, total);
    expect(w).toEqual({ start: 21 * PAGE_SIZE - MOST_DRAWN, end: 21 * PAGE_SIZE });
    expect(inWindow(Array.from({ length: total }, (_, i) => i), w)).toHaveLength(MOST_DRAWN);
    w = windowBefore(w);
    expect(w).toEqual({ start: 21 * PAGE_SIZE - MOST_DRAWN - PAGE_SIZE, end: 21 * PAGE_SIZE - PAGE_SIZE });
  });

  it('stops at the end of the list, and a list that shrank shows its first part', () => {
    expect(windowAfterMore({ start: 0, end: 48 }, 60)).toEqual({ start: 0, end: 60 });
    expect(inWindow([1, 2, 3], { start: 96, end: 192 })).toEqual([1, 2, 3]);
  });
});

describe('a friend on a configured server', () => {
  const server = (name: string, address: string): ServerStatusEntry => ({
    name, address, selected: false, whitelist: false, status: { online: true, players: 0, max: 0, motd: '', pingMs: 0 },
  });
  const list = [server('ZELK Stad', 'Play.Zelk.test'), server('Test', '127.0.0.1:25566')];
  it.each([
    ['In de haven op play.zelk.test:25565', 'play.zelk.test:25565', 'In de haven op ZELK Stad'],
    ['Bouwt op 127.0.0.1:25566', '127.0.0.1:25566', 'Bouwt op Test'],
    [' op 127.0.0.1:25566', '127.0.0.1:25566', 'op Test'],
    ['Bouwt op elders.test', 'elders.test', 'Bouwt op een andere server'],
    [' op 127.0.0.1:33797', '127.0.0.1:33797', 'op een andere server'],
    ['Rijdt taxi', '', 'Rijdt taxi'],
  ])('%s', (activity, address, shown) => {
    expect(namedActivity(activity, address, list)).toBe(shown);
  });
});
