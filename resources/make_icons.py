#!/usr/bin/env python3
"""Draws the contact view's 16 x 16 icons (and the program's own icon) and writes them as
RGBA PNG files into obrazki_ikon.h beside this script (ikony.cpp includes it): the yellow smiling sun, the red
sun, the sun behind a blue cloud, the grey sun, the yellow envelope, the three suns with the
small "i" badge of a description, and the program's blue speech bubble.

    make_icons.py            regenerate obrazki_ikon.h
    make_icons.py --check    fail when obrazki_ikon.h is out of date
    make_icons.py --png DIR  also write each icon to DIR, to look at them

Python 3 standard library only. Edges are smoothed by sampling each pixel 4 x 4 times.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 16
SAMPLES = 4

YELLOW = (250, 200, 20)
YELLOW_EDGE = (190, 120, 0)
RED = (225, 40, 30)
RED_EDGE = (140, 20, 10)
GREY = (165, 165, 165)
GREY_EDGE = (100, 100, 100)
CLOUD = (90, 150, 235)
CLOUD_EDGE = (30, 70, 160)
FACE = (90, 50, 0)
ENVELOPE = (250, 215, 70)
ENVELOPE_EDGE = (150, 100, 0)
BADGE = (30, 90, 200)
WHITE = (255, 255, 255)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def rays(cx, cy, r0, r1, count, width):
    parts = []
    for k in range(count):
        a = 2 * math.pi * k / count
        parts.append(segment(cx + r0 * math.cos(a), cy + r0 * math.sin(a),
                             cx + r1 * math.cos(a), cy + r1 * math.sin(a), width))
    return lambda x, y: any(p(x, y) for p in parts)


def smile(cx, cy, r):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return abs(d - r) <= 0.55 and y > cy + 0.3 * r
    return inside


def sun(fill, edge, face=True, cx=8.0, cy=8.0):
    shapes = [(rays(cx, cy, 5.2, 7.6, 8, 1.5), edge), (disc(cx, cy, 5.0), edge), (disc(cx, cy, 4.1), fill)]
    if face:
        shapes += [(disc(cx - 1.6, cy - 1.2, 0.7), FACE), (disc(cx + 1.6, cy - 1.2, 0.7), FACE),
                   (smile(cx, cy - 0.2, 2.4), FACE)]
    return shapes


def cloud():
    blobs = [disc(6.5, 11.0, 3.2), disc(10.0, 9.8, 3.6), disc(13.0, 11.8, 2.6), rect(4.0, 11.0, 14.5, 14.6)]
    edges = [disc(6.5, 11.0, 4.0), disc(10.0, 9.8, 4.4), disc(13.0, 11.8, 3.4), rect(3.2, 11.0, 15.3, 15.4)]
    inside = lambda x, y: any(b(x, y) for b in blobs)
    around = lambda x, y: any(b(x, y) for b in edges)
    return [(around, CLOUD_EDGE), (inside, CLOUD)]


def envelope():
    body = rect(1.0, 3.5, 15.0, 13.5)
    inner = rect(1.8, 4.3, 14.2, 12.7)
    return [(body, ENVELOPE_EDGE), (inner, ENVELOPE),
            (segment(2.0, 4.5, 8.0, 9.3, 1.1), ENVELOPE_EDGE), (segment(14.0, 4.5, 8.0, 9.3, 1.1), ENVELOPE_EDGE)]


def badge():
    return [(disc(12.0, 12.0, 4.0), WHITE), (disc(12.0, 12.0, 3.3), BADGE),
            (disc(12.0, 10.0, 0.65), WHITE), (rect(11.4, 11.4, 12.6, 14.4), WHITE)]


def bubble():
    body = lambda x, y: ((x - 8) / 7.4) ** 2 + ((y - 7) / 5.6) ** 2 <= 1
    inner = lambda x, y: ((x - 8) / 6.6) ** 2 + ((y - 7) / 4.8) ** 2 <= 1
    tail = segment(4.5, 11.0, 2.5, 15.0, 2.4)
    letter = [segment(4.8, 9.4, 5.6, 4.6, 1.3), segment(5.6, 4.6, 8.0, 8.2, 1.3),
              segment(8.0, 8.2, 10.4, 4.6, 1.3), segment(10.4, 4.6, 11.2, 9.4, 1.3)]
    return [(tail, CLOUD_EDGE), (body, CLOUD_EDGE), (inner, BADGE),
            (lambda x, y: any(s(x, y) for s in letter), WHITE)]


ICONS = [
    ("IDI_PROGRAM", "IkonaProgramu", bubble()),
    ("IDI_DOSTEPNY", "IkonaDostepny", sun(YELLOW, YELLOW_EDGE)),
    ("IDI_NIEDOSTEPNY", "IkonaNiedostepny", sun(RED, RED_EDGE)),
    ("IDI_ZARAZ_WRACAM", "IkonaZarazWracam", sun(YELLOW, YELLOW_EDGE, face=False, cx=6.5, cy=6.5) + cloud()),
    ("IDI_KOPERTA", "IkonaKoperta", envelope()),
    ("IDI_NIEZNANY", "IkonaNieznany", sun(GREY, GREY_EDGE)),
    ("IDI_DOSTEPNY_OPIS", "IkonaDostepnyOpis", sun(YELLOW, YELLOW_EDGE) + badge()),
    ("IDI_ZARAZ_WRACAM_OPIS", "IkonaZarazWracamOpis",
     sun(YELLOW, YELLOW_EDGE, face=False, cx=6.5, cy=6.5) + cloud() + badge()),
    ("IDI_NIEDOSTEPNY_OPIS", "IkonaNiedostepnyOpis", sun(RED, RED_EDGE) + badge()),
]


def render(shapes):
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
                    colour = None
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SAMPLES * SAMPLES
            row.append((round(r / a) if a else 0, round(g / a) if a else 0, round(b / a) if a else 0,
                        round(255 * a / n)))
        pixels.append(row)
    return pixels


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def source(images):
    out = ["// The contact view's 16 x 16 icons and the program's icon, RGBA PNG files, for the",
           "// icon table of ikony.cpp (the only file that includes this one).",
           "// Generated by make_icons.py in this folder; change the script and run it again",
           "// instead of editing the bytes.",
           "// clang-format off",
           "#pragma once",
           ""]
    for (_, name, _), data in zip(ICONS, images):
        out.append(f"static constexpr unsigned char {name}[] = {{")
        for i in range(0, len(data), 16):
            out.append("    " + " ".join(f"0x{b:02x}," for b in data[i:i + 16]))
        out.append("};")
        out.append("")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "obrazki_ikon.h")
    images = [png(render(shapes)) for _, _, shapes in ICONS]
    text = source(images)
    if "--check" in sys.argv:
        with open(target) as f:
            if f.read() != text:
                sys.exit("obrazki_ikon.h is out of date: run make_icons.py")
        return
    if "--png" in sys.argv:
        folder = sys.argv[sys.argv.index("--png") + 1]
        for (_, name, _), data in zip(ICONS, images):
            with open(os.path.join(folder, name + ".png"), "wb") as f:
                f.write(data)
    with open(target, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
