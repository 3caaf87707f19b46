#!/usr/bin/env python3
"""Draws the picture of the search-zone wizard's pages, program/Icons/wizard.png: a stack of
documents under a magnifying glass on a blue ground, 165 x 300 pixels, in plain Python (every
shape a coverage test, four by four samples a pixel), so that the picture is the program's
own and can be drawn again from this file."""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 165, 300
SAMPLES = 4


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if x < left or x > right or y < top or y > bottom:
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def capsule(x0, y0, x1, y1, radius):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= radius * radius
    return inside


def crescent(cx, cy, radius, ox, oy):
    outer, cut = disc(cx, cy, radius), disc(cx + ox, cy + oy, radius)
    return lambda x, y: outer(x, y) and not cut(x, y)


def ground(x, y):
    """The blue ground, lighter towards the bottom and the left."""
    t = y / HEIGHT
    s = x / WIDTH
    top, bottom = (28, 70, 128), (112, 164, 216)
    return tuple(a + (b - a) * t - 10 * s for a, b in zip(top, bottom))


def shapes():
    """Shapes from the back to the front: a test, an RGB colour and an opacity."""
    white = (255, 255, 255)
    made = [
        (disc(30, 40, 26), white, 0.08),
        (disc(140, 80, 18), white, 0.07),
        (disc(120, 250, 34), white, 0.06),
        (disc(20, 270, 14), white, 0.08),
    ]
    # Three sheets, the back ones higher and to the left.
    for i, (left, top) in enumerate([(26, 78), (36, 92), (46, 106)]):
        right, bottom = left + 82, top + 108
        made.append((rounded_rect(left + 3, top + 4, right + 3, bottom + 4, 5), (0, 0, 0), 0.22))
        made.append((rounded_rect(left, top, right, bottom, 5), (150, 164, 180), 1.0))
        shade = 238 + 6 * i
        made.append((rounded_rect(left + 1.2, top + 1.2, right - 1.2, bottom - 1.2, 4),
                     (shade, shade, shade + (255 - shade) // 2), 1.0))
    left, top = 46, 106
    made.append((rounded_rect(left + 10, top + 12, left + 58, top + 18, 2), (59, 120, 194), 1.0))
    for line in range(7):
        y = top + 28 + line * 10
        end = left + 72 - (18 if line in (2, 6) else 0)
        made.append((rounded_rect(left + 10, y, end, y + 4, 2), (184, 194, 204), 1.0))
    # The magnifying glass over the front sheet.
    cx, cy = 102, 196
    made += [
        (capsule(cx + 24, cy + 24, 148, 272, 8.5), (0, 0, 0), 0.25),
        (capsule(cx + 20, cy + 20, 144, 268, 8), (58, 46, 38), 1.0),
        (capsule(cx + 22, cy + 21, 141, 262, 2.5), (120, 96, 78), 0.6),
        (disc(cx, cy, 30), (190, 222, 250), 0.35),
        (crescent(cx, cy, 24, 6, 6), white, 0.45),
        (ring(cx, cy, 34, 28), (44, 54, 64), 1.0),
        (ring(cx - 1, cy - 1, 33, 31), (150, 166, 182), 0.8),
    ]
    return made


def draw():
    layers = shapes()
    rows = []
    step = 1.0 / SAMPLES
    for py in range(HEIGHT):
        row = bytearray([0])  # no filter
        for px in range(WIDTH):
            total = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                y = py + (sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    colour = list(ground(x, y))
                    for inside, rgb, alpha in layers:
                        if inside(x, y):
                            for c in range(3):
                                colour[c] += (rgb[c] - colour[c]) * alpha
                    for c in range(3):
                        total[c] += colour[c]
            n = SAMPLES * SAMPLES
            row += bytes(max(0, min(255, int(round(v / n)))) for v in total)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "program", "Icons",
                                                                 "wizard.png")
    with open(target, "wb") as out:
        out.write(png(draw()))
    print(target)


if __name__ == "__main__":
    main()
