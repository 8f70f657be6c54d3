#!/usr/bin/env python3
"""Draws the program's logo (resources/logo.png) with the standard library alone.

The picture: a rounded tile in a blue-to-teal gradient, a white ring (the letter "О" of the
program's name) and three rising bars inside it, the data the program turns into summaries.
Every pixel is supersampled 4x4 so the edges come out smooth. Run it from anywhere:
    python3 resources/make_logo.py
"""
import math
import os
import struct
import zlib

SIZE = 128
SAMPLES = 4  # supersampling per axis

TOP = (23, 74, 145)  # deep blue
BOTTOM = (18, 150, 150)  # teal
WHITE = (255, 255, 255)
ACCENT = (255, 196, 61)  # the tallest bar


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin, SIZE - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def inside_ring(x, y):
    d = math.hypot(x - 64, y - 64)
    return 36 <= d <= 47


# Three bars inside the ring: (left, right, top), all standing on y = 86.
BARS = [(44, 54, 70, WHITE), (59, 69, 58, WHITE), (74, 84, 44, ACCENT)]


def bar_at(x, y):
    for left, right, top, colour in BARS:
        if left <= x <= right and top <= y <= 86:
            return colour
    return None


def shade(x, y):
    """Colour and opacity of one sample point."""
    if not inside_rounded_square(x, y, 4, 22):
        return None
    t = (x + y) / (2 * SIZE)
    colour = tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
    if inside_ring(x, y):
        colour = WHITE
    bar = bar_at(x, y)
    if bar is not None:
        colour = bar
    return colour


def render():
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray([0])  # filter type "none"
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, a * 255 // (SAMPLES * SAMPLES)))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.png")
    with open(target, "wb") as out:
        out.write(png(render()))
    print(target)
