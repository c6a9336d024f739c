#!/usr/bin/env python3
"""Draws the plug-in's two embedded images and writes them as RGBA PNGs.

    Resources/logo.png   60 x 60: a ring around a "V" with four beat ticks,
                         light on transparent (the editor draws it at half
                         opacity over its status panel).
    Resources/about.png  512 x 512: the same mark, large, on a rounded dark
                         tile with a purple-to-green sheen and the four beats
                         of a bar below it.

Pure Python 3 standard library. Every shape is a signed distance field, and a
pixel's coverage is taken from its distance to the edge, which anti-aliases
the edges without supersampling. The output is deterministic, so running the
script again reproduces the committed files byte for byte.

    python3 scripts/make-artwork.py [output-folder]   (default: Resources/)
"""

import math
import os
import struct
import sys
import zlib


# --- signed distance fields (negative inside, in pixels) ---------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, thickness):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - thickness / 2


def capsule(ax, ay, bx, by, r):
    """A segment from a to b with round ends of radius r."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def field(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - r

    return field


def arc(cx, cy, r, thickness, start_deg, end_deg):
    """Part of a ring between two angles (degrees, clockwise from 12 o'clock
    on screen), with round ends."""
    start, end = math.radians(start_deg), math.radians(end_deg)
    ends = [(cx + r * math.sin(a), cy - r * math.cos(a)) for a in (start, end)]

    def field(x, y):
        angle = math.atan2(x - cx, -(y - cy)) % (2 * math.pi)
        lo, hi = start % (2 * math.pi), end % (2 * math.pi)
        inside = lo <= angle <= hi if lo <= hi else (angle >= lo or angle <= hi)
        if inside:
            return abs(math.hypot(x - cx, y - cy) - r) - thickness / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - thickness / 2

    return field


def rounded_box(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def field(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return field


def union(*fields):
    return lambda x, y: min(f(x, y) for f in fields)


# --- a tiny straight-alpha RGBA canvas ----------------------------------------

class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, field, colour, bounds=None):
        """Composites colour (r, g, b, a in 0..1, or a function of x, y giving
        one) over the canvas wherever field is inside, edges anti-aliased."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.size, self.size)
        for py in range(max(0, y0), min(self.size, y1)):
            for px in range(max(0, x0), min(self.size, x1)):
                x, y = px + 0.5, py + 0.5
                coverage = max(0.0, min(1.0, 0.5 - field(x, y)))
                if coverage <= 0.0:
                    continue
                r, g, b, a = colour(x, y) if callable(colour) else colour
                self._over(py * self.size + px, r, g, b, a * coverage)

    def _over(self, index, r, g, b, a):
        dst = self.pixels[index]
        out_a = a + dst[3] * (1.0 - a)
        if out_a <= 0.0:
            return
        for i, c in enumerate((r, g, b)):
            dst[i] = (c * a + dst[i] * dst[3] * (1.0 - a)) / out_a
        dst[3] = out_a

    def png(self):
        def byte(v):
            return max(0, min(255, int(round(v * 255.0))))

        rows = bytearray()
        for py in range(self.size):
            rows.append(0)  # filter: none
            for px in range(self.size):
                rows.extend(byte(v) for v in self.pixels[py * self.size + px])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def rgba(hex_rgb, alpha=1.0):
    return ((hex_rgb >> 16 & 0xff) / 255.0, (hex_rgb >> 8 & 0xff) / 255.0, (hex_rgb & 0xff) / 255.0, alpha)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# --- the mark: a ring, a "V" and four beat ticks ------------------------------

def draw_mark(canvas, cx, cy, radius, colour, accent):
    """The shared mark, scaled by radius: a ring broken by four short ticks at
    the quarter positions (the four beats of a bar), the first one in accent,
    and a bold "V" inside."""
    stroke = radius * 0.15
    gap = 16.0
    for i in range(4):
        start = i * 90 + gap
        canvas.fill(arc(cx, cy, radius, stroke, start, start + 90 - 2 * gap), colour)

    tick = radius * 0.16
    for i in range(4):
        angle = math.radians(i * 90)
        tx, ty = cx + radius * math.sin(angle), cy - radius * math.cos(angle)
        canvas.fill(circle(tx, ty, tick), accent if i == 0 else colour)

    arm = radius * 0.58
    top, bottom = cy - arm * 0.72, cy + arm * 0.78
    v = union(capsule(cx - arm * 0.72, top, cx, bottom, stroke * 0.75),
              capsule(cx + arm * 0.72, top, cx, bottom, stroke * 0.75))
    canvas.fill(v, colour)


def make_logo():
    canvas = Canvas(60)
    draw_mark(canvas, 30.0, 30.0, 24.0, rgba(0xf2f2f2), rgba(0xffffff))
    return canvas


def make_about():
    size = 512
    canvas = Canvas(size)
    purple, green = rgba(0x800080), rgba(0x008214)
    dark = rgba(0x1e1e1e)

    def tile_colour(x, y):
        # A diagonal sheen from purple (stopped) to green (playing), kept dark.
        t = max(0.0, min(1.0, (x + y) / (2.0 * size)))
        return mix(mix(purple, green, t), dark, 0.55)

    canvas.fill(rounded_box(8, 8, size - 8, size - 8, 72), tile_colour)
    canvas.fill(ring(256, 224, 168, 3), rgba(0xffffff, 0.10))

    draw_mark(canvas, 256.0, 224.0, 128.0, rgba(0xf4f4f4), rgba(0x39d353))

    # The four beats of a bar, the downbeat lit.
    for i in range(4):
        x = 256.0 + (i - 1.5) * 56.0
        colour = rgba(0x39d353) if i == 0 else rgba(0xffffff, 0.35)
        canvas.fill(rounded_box(x - 18, 420, x + 18, 436, 8), colour, (int(x) - 24, 414, int(x) + 24, 442))

    return canvas


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Resources")
    os.makedirs(out, exist_ok=True)
    for name, maker in (("logo.png", make_logo), ("about.png", make_about)):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(maker().png())
        print(path)


if __name__ == "__main__":
    main()
