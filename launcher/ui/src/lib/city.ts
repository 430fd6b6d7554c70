// The picture of the city beside the hero at wide windows: a few blocks of ZELK around
// its town hall, by the harbour, drawn as the store draws wearables (boxes in the page's
// own isometric view and light) rather than from any picture made elsewhere.
import type { ModelBox } from './outfit';

const STREET = '#1b2547';
const WATER = '#22407e';
const STONE = ['#3a4a7a', '#34426d', '#44558a', '#2e3b63'];
const ROOF = '#5d6fa6';
const WINDOW = '#f6d27a';
const HALL = '#4b5d96';
const GOLD = '#f6b945';
const TREE = '#3f8f6b';

// Storeys of each building, block by block; 0 leaves a square with trees.
const STOREYS = [
  [3, 5, 2, 4],
  [4, 0, 6, 3],
  [2, 4, 3, 5],
];
const BLOCK = 9;
const STOREY = 2.5;

const box = (from: [number, number, number], size: [number, number, number], color: string): ModelBox => ({ part: 'body', from, size, color });

/** The city's boxes, far ones first; the same every time. */
export function cityBoxes(): ModelBox[] {
  const rows = STOREYS.length;
  const cols = STOREYS[0].length;
  const boxes: ModelBox[] = [
    box([-2, -1, -2], [cols * BLOCK + 2, 1, rows * BLOCK + 2], STREET),
    // the harbour along the near side
    box([-2, -1.2, rows * BLOCK], [cols * BLOCK + 2, 1, 6], WATER),
  ];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const [x, z] = [c * BLOCK, r * BLOCK];
      const storeys = STOREYS[r][c];
      if (storeys === 0) {
        // the town hall's square: the hall, its tower with a golden top, and trees
        boxes.push(box([x + 1, 0, z + 1], [6, 4, 4], HALL), box([x + 5, 0, z + 1], [2, 11, 2], HALL), box([x + 5.25, 11, z + 1.25], [1.5, 1.5, 1.5], GOLD));
        boxes.push(box([x + 1, 0, z + 6], [1.5, 2.5, 1.5], TREE), box([x + 4, 0, z + 6.5], [1.5, 2, 1.5], TREE));
        continue;
      }
      const height = storeys * STOREY;
      boxes.push(box([x, 0, z], [7, height, 7], STONE[(r + c) % STONE.length]), box([x + 1, height, z + 1], [5, 1, 5], ROOF));
      // lit windows on the two sides that face the viewer, one in every other place
      for (let s = 0; s < storeys; s++) {
        for (let w = 0; w < 3; w++) {
          if ((r + c + s + w) % 2 === 0) continue;
          const y = s * STOREY + 0.8;
          boxes.push(box([x + 7, y, z + 1 + w * 2], [0.2, 1, 1], WINDOW), box([x + 1 + w * 2, y, z + 7], [1, 1, 0.2], WINDOW));
        }
      }
    }
  }
  return boxes;
}
