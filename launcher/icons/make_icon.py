#!/usr/bin/env python3
"""Draws the launcher's icon (a gold "Z" on a dark-blue rounded square) as a
PNG. Run once by hand; the PNG beside it is the file the build embeds.

    python3 make_icon.py icon.png [size]
"""
import struct
import sys
import zlib


def draw(size):
    bg = (1, 10, 38)
    gold = (232, 178, 58)
    radius = size * 0.22
    thick = size * 0.14
    left, right, top, bottom = size * 0.24, size * 0.76, size * 0.24, size * 0.76
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            # rounded square mask, with a soft 1-pixel edge
            dx = max(radius - px, px - (size - radius), 0)
            dy = max(radius - py, py - (size - radius), 0)
            dist = (dx * dx + dy * dy) ** 0.5
            alpha = max(0.0, min(1.0, radius - dist + 0.5)) if (dx or dy) else 1.0
            colour = bg
            in_top = top <= py <= top + thick and left <= px <= right
            in_bottom = bottom - thick <= py <= bottom and left <= px <= right
            # diagonal from the top bar's right end to the bottom bar's left end
            t = (py - top) / (bottom - top)
            diag_x = right - t * (right - left)
            in_diag = top <= py <= bottom and abs(px - diag_x) <= thick * 0.75
            if in_top or in_bottom or in_diag:
                colour = gold
            row += bytes((*colour, int(round(alpha * 255))))
        rows.append(row)
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "icon.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    with open(out, "wb") as f:
        f.write(png(draw(size), size))
