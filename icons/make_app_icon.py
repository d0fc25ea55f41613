#!/usr/bin/env python3
"""Draws the application icon, a white "$" on a transparent ground, into icons/app.ico.

Standard library only: the glyph is two stroked arcs and a bar, anti-aliased by supersampling,
each size stored as a PNG image inside the ICO file.
"""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

STROKE = 0.14          # thickness of the S, as a share of the image side
BAR_WIDTH = 0.10
BAR_TOP, BAR_BOTTOM = 0.05, 0.95
RADIUS = 0.165
UPPER_CENTRE = (0.5, 0.5 - RADIUS)
LOWER_CENTRE = (0.5, 0.5 + RADIUS)
# Arc spans in screen degrees (y grows downwards), start to end going clockwise.
UPPER_SPAN = (90.0, 330.0)    # from the middle round the left to the upper right
LOWER_SPAN = (-90.0, 150.0)   # from the middle round the right to the lower left


def _arc_distance(x, y, centre, span):
    cx, cy = centre
    dx, dy = x - cx, y - cy
    angle = math.degrees(math.atan2(dy, dx))
    start, end = span
    a = (angle - start) % 360.0
    if a <= (end - start):
        return abs(math.hypot(dx, dy) - RADIUS)
    ends = [(cx + RADIUS * math.cos(math.radians(t)), cy + RADIUS * math.sin(math.radians(t))) for t in span]
    return min(math.hypot(x - ex, y - ey) for ex, ey in ends)


def _inside(x, y):
    if abs(x - 0.5) <= BAR_WIDTH / 2 and BAR_TOP <= y <= BAR_BOTTOM:
        return True
    half = STROKE / 2
    return (_arc_distance(x, y, UPPER_CENTRE, UPPER_SPAN) <= half
            or _arc_distance(x, y, LOWER_CENTRE, LOWER_SPAN) <= half)


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            hits = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    hits += _inside(x, y)
            alpha = round(255 * hits / (n * n))
            row += bytes((255, 255, 255, alpha))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs.append(data)
    return out + b"".join(blobs)


def main():
    images = [(s, png(s, render(s))) for s in SIZES]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app.ico")
    with open(path, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
