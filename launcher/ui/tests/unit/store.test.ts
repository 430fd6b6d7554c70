import { cityBoxes } from '../../src/lib/city';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  filterItems, groupByCategory, itemState, mergeItems, normaliseWheel, packAmount, rarityLabel, readItems,
  readPacks, refusedOnWheel, tryOn, wheelChoices, type Cosmetic,
} from '../../src/lib/cosmetics';
import {
  backBoxes, backParts, capeFace, capeStrip, fitFaces, frameMs, isoFaces, readModel, readModelBoxes, stripFrames,
} from '../../src/lib/outfit';

const PUBLIC = resolve(__dirname, '../../public');

function item(id: string, over: Partial<Cosmetic> = {}): Cosmetic {
  return { id, name: id, category: 'Capes', price: 100, rarity: 'gewoon', owned: false, equipped: false, color: '#123456', ...over };
}

describe('store items', () => {
  it.each([
    [{ owned: true, equipped: true }, 'equipped'],
    [{ owned: true, equipped: false, price: 0 }, 'owned'],
    [{ owned: false, price: 1200 }, 'for-sale'],
    [{ owned: false, price: 0 }, 'not-for-sale'],
  ] as const)('%j is %s', (over, state) => {
    expect(itemState(item('x', over))).toBe(state);
  });

  it('groups by category in the order the categories first come, a later run joining its group', () => {
    const list = [item('a', { category: 'Hoofd' }), item('b', { category: 'Nek' }), item('c', { category: 'Hoofd' })];
    expect(groupByCategory(list).map((g) => [g.category, g.items.map((i) => i.id)])).toEqual([
      ['Hoofd', ['a', 'c']],
      ['Nek', ['b']],
    ]);
  });

  it('filters by category and by ownership; a price-0 item is never "te koop"', () => {
    const list = [
      item('owned', { owned: true }),
      item('sale'),
      item('free', { price: 0 }),
      item('emote', { category: 'Emotes', owned: true }),
    ];
    const ids = (l: Cosmetic[]) => l.map((i) => i.id);
    expect(ids(filterItems(list, '', 'alles'))).toEqual(['owned', 'sale', 'free', 'emote']);
    expect(ids(filterItems(list, '', 'bezit'))).toEqual(['owned', 'emote']);
    expect(ids(filterItems(list, '', 'te-koop'))).toEqual(['sale']);
    expect(ids(filterItems(list, 'Capes', 'bezit'))).toEqual(['owned']);
  });

  it('takes the flags of the answer for the shown items, keeps their order and adds nothing', () => {
    const shown = [item('a'), item('b', { owned: true, equipped: true }), item('c')];
    const answer = [item('b', { owned: true, equipped: false }), item('a', { owned: true }), item('wearable')];
    const merged = mergeItems(shown, answer);
    expect(merged.map((i) => [i.id, i.owned, i.equipped])).toEqual([
      ['a', true, false],
      ['b', true, false],
      ['c', false, false],
    ]);
  });

  it('reads only whole items from the launcher', () => {
    expect(readItems([item('a'), { id: 'b' }, null, 'c'])).toEqual([item('a')]);
    expect(readItems({ items: [] })).toEqual([]);
  });

  it('names rarities in Dutch, an unknown one as it came', () => {
    expect(rarityLabel('legendarisch')).toBe('Legendarisch');
    expect(rarityLabel('maker')).toBe('Maker');
    expect(rarityLabel('uniek')).toBe('Uniek');
    expect(rarityLabel('')).toBe('Onbekend');
  });
});

describe('emote wheel', () => {
  it.each([
    [[], ['', '', '', '', '', '', '', '']],
    [['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'], ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']],
    [['a', 'a', 'b', 'a'], ['a', '', 'b', '', '', '', '', '']],
    [[null, 5, 'c'], ['', '', 'c', '', '', '', '', '']],
  ])('%j is kept as %j', (given, slots) => {
    expect(normaliseWheel(given)).toEqual(slots);
  });

  it('offers only the owned emotes and names the ids the launcher did not keep', () => {
    const list = [
      item('e1', { category: 'Emotes', owned: true }),
      item('e2', { category: 'Emotes' }),
      item('cape', { owned: true }),
    ];
    expect(wheelChoices(list).map((i) => i.id)).toEqual(['e1']);
    expect(refusedOnWheel(['e1', '', 'e2'], ['e1', '', '', '', '', '', '', ''])).toEqual(['e2']);
  });
});

describe('coin packs from the website', () => {
  it('reads a list or an object holding one, skips packs without id, writes numbers out', () => {
    const packs = readPacks({
      packs: [
        { id: 'p1', name: 'Klein', coins: 500, price: 4.99 },
        { id: 7, coins: 1200, bonus: 100, price: '€ 9,99' },
        { name: 'zonder id', coins: 1 },
        { id: 'p3', coins: -5, bonus: 'veel', price: {} },
      ],
    });
    expect(packs).toEqual([
      { id: 'p1', name: 'Klein', coins: 500, bonus: null, price: '€\u00a04,99' },
      { id: '7', name: '1.200 TavenCoins', coins: 1200, bonus: 100, price: '€ 9,99' },
      { id: 'p3', name: 'p3', coins: null, bonus: null, price: '' },
    ]);
    expect(packs.map(packAmount)).toEqual(['500 munten', '1.200 munten + 100 extra', '']);
    expect(readPacks([{ id: 'x' }]).map((p) => p.id)).toEqual(['x']);
  });

  it.each([null, 'tekst', 5, { packs: 'geen lijst' }, {}])('an unexpected reply %j gives no packs', (reply) => {
    expect(readPacks(reply)).toEqual([]);
  });
});

function pngSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('cape pictures', () => {
  it('takes the outside face of each frame, scaled with the texture', () => {
    expect(capeFace(64)).toEqual({ x: 1, y: 1, w: 10, h: 16 });
    expect(capeFace(128, 3)).toEqual({ x: 2, y: 2 + 3 * 64, w: 20, h: 32 });
  });

  it('plays a strip at the frame time in ticks, with no more frames than the strip holds', () => {
    expect(frameMs({ frametime: 3 })).toBe(150);
    expect(frameMs({})).toBe(50);
    expect(stripFrames({ frames: 12 }, 128, 768)).toBe(12);
    expect(stripFrames({ frames: 12 }, 128, 320)).toBe(5);
    expect(stripFrames({ frames: 1 }, 128, 768)).toBe(1);
    expect(stripFrames({}, 128, 64)).toBe(1);
  });

  it('finds the strip beside a catalogue cape; a creator cape is its own strip', () => {
    expect(capeStrip({ id: 'cape_onweer', texture: '/cosmetics/cape_onweer.png', frames: 8 })).toBe('/cosmetics/cape_onweer_anim.png');
    expect(capeStrip({ id: 'cape_maker_x', texture: 'https://site.test/x.png', frames: 4 })).toBe('https://site.test/x.png');
    expect(capeStrip({ id: 'cape_goud', texture: '/cosmetics/cape_goud.png' })).toBeNull();
  });

  it('every animated cape of the catalogue has a strip that holds all of its frames', () => {
    const catalogue = JSON.parse(readFileSync(resolve(PUBLIC, 'cosmetics/catalog.json'), 'utf8')) as Cosmetic[];
    const animated = catalogue.filter((i) => i.frames);
    expect(animated).toHaveLength(9);
    for (const cape of animated) {
      const strip = capeStrip({ ...cape, texture: `/cosmetics/${cape.id}.png` });
      const [w, h] = pngSize(resolve(PUBLIC, strip!.slice(1)));
      expect(stripFrames(cape, w, h), cape.id).toBe(cape.frames);
    }
  });

  it.each([
    [64, false],
    [64, true],
    [32, false],
  ])('the back view of a %i-high skin (slim %s) reads inside the texture and draws inside the figure', (height, slim) => {
    for (const p of backParts(height, slim)) {
      expect(p.sx + p.sw).toBeLessThanOrEqual(64);
      expect(p.sy + p.sh).toBeLessThanOrEqual(height);
      expect(p.dx).toBeGreaterThanOrEqual(0);
      expect(p.dx + p.sw).toBeLessThanOrEqual(16);
      expect(p.dy + p.sh).toBeLessThanOrEqual(32);
    }
  });
});

describe('wearable models', () => {
  it('skips what is not a box and draws three faces per box, the far box first', () => {
    const boxes = readModelBoxes({
      boxes: [
        { part: 'head', from: [0, 0, 0], size: [2, 2, 2], color: '#ff0000' },
        { part: 'rightLeg', from: [0, 0, 0], size: [1, 1, 1], color: 'rood' },
        { part: 'body', from: [0, 0], size: [1, 1, 1] },
        { part: 'body', from: [0, 0, 0], size: [0, 1, 1] },
      ],
    });
    expect(boxes.map((b) => [b.part, b.color])).toEqual([
      ['head', '#ff0000'],
      ['rightLeg', '#8896b8'],
    ]);
    const faces = isoFaces(boxes);
    expect(faces).toHaveLength(6);
    // the leg is lower, so further from the eye that looks down on the figure
    expect(faces[0].color).toBe('#8896b8');
    const fit = fitFaces(faces, 96);
    for (const f of faces)
      for (const [x, y] of f.points) {
        expect(x * fit.scale + fit.dx).toBeGreaterThanOrEqual(0);
        expect(y * fit.scale + fit.dy).toBeLessThanOrEqual(96);
      }
    expect(readModelBoxes(null)).toEqual([]);
  });

  it('the city fits a wide canvas whole, by its height where that is the tighter side', () => {
    const faces = isoFaces(cityBoxes());
    for (const [w, h] of [[680, 400], [400, 400], [900, 200]]) {
      const fit = fitFaces(faces, w, 6, h);
      const xs = faces.flatMap((f) => f.points.map(([x]) => x * fit.scale + fit.dx));
      const ys = faces.flatMap((f) => f.points.map(([, y]) => y * fit.scale + fit.dy));
      expect(Math.min(...xs)).toBeGreaterThanOrEqual(5.99);
      expect(Math.max(...xs)).toBeLessThanOrEqual(w - 5.99);
      expect(Math.min(...ys)).toBeGreaterThanOrEqual(5.99);
      expect(Math.max(...ys)).toBeLessThanOrEqual(h - 5.99);
      // one side touches its margins: the picture is as large as it can be
      expect(Math.max(Math.max(...xs) - Math.min(...xs) - (w - 12), Math.max(...ys) - Math.min(...ys) - (h - 12))).toBeCloseTo(0, 3);
    }
  });

  it.each([
    ['/cosmetics/wearables/rugzak.png', 'app://zelk/cosmetics/wearables/rugzak.png'],
    ['rugzak.png', 'app://zelk/cosmetics/wearables/rugzak.png'],
    ['https://site.test/a.png', 'https://site.test/a.png'],
    ['', null],
    [5, null],
  ])('a model texture %j is read from %j', (texture, used) => {
    expect(readModel({ boxes: [], texture }, 'app://zelk/cosmetics/wearables/rugzak.json').texture).toBe(used);
  });

  it('every wearable model of the catalogue has something to draw', () => {
    const folder = resolve(PUBLIC, 'cosmetics/wearables');
    const files = readdirSync(folder).filter((f) => f.endsWith('.json'));
    expect(files.length).toBeGreaterThan(100);
    for (const f of files) {
      expect(isoFaces(readModelBoxes(JSON.parse(readFileSync(resolve(folder, f), 'utf8')))).length, f).toBeGreaterThan(0);
    }
  });
});

describe('trying an item on', () => {
  const cape = item('cape_a', { owned: true, equipped: true });
  const hat = item('hoed', { category: 'Hoofd', slot: 'hoofd', owned: true, equipped: true });
  const bag = item('rugzak', { category: 'Rug', slot: 'rug', owned: true, equipped: true });
  const outfit = { cape, worn: [hat, bag] };

  it.each([
    ['a cape takes the cape\'s place', item('cape_b'), 'cape_b', ['hoed', 'rugzak']],
    ['a wearable takes the place of what is worn in its slot', item('pet', { category: 'Hoofd', slot: 'hoofd' }), 'cape_a', ['rugzak', 'pet']],
    ['a wearable without a slot is added', item('aura', { category: 'Aura' }), 'cape_a', ['hoed', 'rugzak', 'aura']],
    ['a worn wearable is not put on twice', hat, 'cape_a', ['rugzak', 'hoed']],
    ['an emote is nothing to wear', item('dans', { category: 'Emotes' }), 'cape_a', ['hoed', 'rugzak']],
  ])('%s', (_, tried, capeId, worn) => {
    const on = tryOn(outfit, tried);
    expect(on.cape?.id).toBe(capeId);
    expect(on.worn.map((w) => w.id)).toEqual(worn);
  });

  it('lays a model on the back view: the right arm on the viewer\'s right, the head on top, the nearest box last', () => {
    const boxes = backBoxes([
      { part: 'rightArm', from: [-2, 0, 3], size: [4, 12, 2], color: '#00ff00' },
      { part: 'head', from: [-4, 0, -4], size: [8, 8, 8], color: '#ff0000' },
    ]);
    expect(boxes).toEqual([
      { x: 4, y: 0, w: 8, h: 8, color: '#ff0000' },
      { x: 12, y: 8, w: 4, h: 12, color: '#00ff00' },
    ]);
  });
});
