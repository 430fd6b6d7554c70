// Draws a small 64 x 64 test skin (plain colour blocks) and encodes it as a PNG data
// address, so the page's skin drawing has something real to work with.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function testSkinDataUrl() {
  const w = 64;
  const h = 64;
  const px = new Uint8Array(w * h * 4);
  const fill = (x, y, fw, fh, [r, g, b]) => {
    for (let j = y; j < y + fh; j++)
      for (let i = x; i < x + fw; i++) {
        const o = (j * w + i) * 4;
        px.set([r, g, b, 255], o);
      }
  };
  // head (all faces), then face details
  fill(0, 0, 32, 16, [224, 172, 132]);
  fill(8, 0, 16, 8, [92, 58, 30]);
  fill(8, 8, 8, 2, [92, 58, 30]);
  fill(9, 12, 2, 1, [255, 255, 255]);
  fill(10, 12, 1, 1, [40, 80, 200]);
  fill(13, 12, 2, 1, [255, 255, 255]);
  fill(13, 12, 1, 1, [40, 80, 200]);
  fill(11, 14, 2, 1, [150, 90, 70]);
  // legs, body, arms (classic layout, both sides)
  fill(0, 16, 16, 16, [40, 60, 140]);
  fill(16, 16, 24, 16, [246, 185, 69]);
  fill(40, 16, 16, 16, [246, 185, 69]);
  fill(44, 28, 4, 4, [224, 172, 132]);
  fill(16, 48, 16, 16, [40, 60, 140]);
  fill(32, 48, 16, 16, [246, 185, 69]);
  fill(36, 60, 4, 4, [224, 172, 132]);
  fill(4, 28, 4, 4, [30, 30, 40]);
  fill(20, 60, 4, 4, [30, 30, 40]);
  const rows = [];
  for (let y = 0; y < h; y++) {
    rows.push(Buffer.from([0]));
    rows.push(Buffer.from(px.subarray(y * w * 4, (y + 1) * w * 4)));
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}
