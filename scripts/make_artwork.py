#!/usr/bin/python3
"""Draws the updater's own artwork: the left-hand illustration (156 x 264), the picture
stack inside the framed area (128 x 181) and the application icon (64, 128 and 256 px
PNG, plus an SVG). Standard library only, so it runs on any machine with python3; the
output is deterministic, so re-running it leaves the committed files unchanged.

    scripts/make_artwork.py [OUTPUT_ROOT]     (default: src/app/resources)
"""
import math
import os
import struct
import sys
import zlib

SS = 3  # supersampling factor: shapes are drawn at 3x and box-filtered down


class Canvas:
    """RGB canvas drawn at SS times the final size; shapes blend with an alpha."""

    def __init__(self, w, h, bg=(0, 0, 0)):
        self.w, self.h = w * SS, h * SS
        self.fw, self.fh = w, h
        self.px = [list(bg) for _ in range(self.w * self.h)]

    def _blend(self, i, c, a):
        p = self.px[i]
        p[0] += (c[0] - p[0]) * a
        p[1] += (c[1] - p[1]) * a
        p[2] += (c[2] - p[2]) * a

    def span(self, y, x0, x1, color, alpha=1.0):
        if y < 0 or y >= self.h:
            return
        x0 = max(0, int(math.ceil(x0 - 0.5)))
        x1 = min(self.w, int(math.ceil(x1 - 0.5)))
        base = y * self.w
        for x in range(x0, x1):
            self._blend(base + x, color, alpha)

    def polygon(self, pts, color, alpha=1.0):
        """Even-odd scanline fill; points in final-size coordinates."""
        pts = [(x * SS, y * SS) for x, y in pts]
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            cy = y + 0.5
            xs = []
            for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
                if (y0 <= cy < y1) or (y1 <= cy < y0):
                    xs.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                self.span(y, a, b, color, alpha)

    def rect(self, x, y, w, h, color, alpha=1.0):
        self.polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], color, alpha)

    def ellipse(self, cx, cy, rx, ry, color, alpha=1.0):
        cx, cy, rx, ry = cx * SS, cy * SS, rx * SS, ry * SS
        for y in range(max(0, int(cy - ry)), min(self.h, int(cy + ry) + 2)):
            d = (y + 0.5 - cy) / ry
            if abs(d) >= 1:
                continue
            half = rx * math.sqrt(1 - d * d)
            self.span(y, cx - half, cx + half, color, alpha)

    def vgradient(self, x, y, w, h, top, bottom):
        for yy in range(int(y * SS), int((y + h) * SS)):
            t = (yy - y * SS) / max(1, h * SS - 1)
            c = [top[k] + (bottom[k] - top[k]) * t for k in range(3)]
            self.span(yy, x * SS, (x + w) * SS, c)

    def rotated_rect(self, cx, cy, w, h, deg, color, alpha=1.0):
        self.polygon(rotated(cx, cy, w, h, deg), color, alpha)

    def rows(self):
        """Box-filtered final-size rows of RGB bytes."""
        out = []
        n = SS * SS
        for fy in range(self.fh):
            row = bytearray()
            for fx in range(self.fw):
                r = g = b = 0.0
                for dy in range(SS):
                    base = (fy * SS + dy) * self.w + fx * SS
                    for dx in range(SS):
                        p = self.px[base + dx]
                        r += p[0]; g += p[1]; b += p[2]
                row += bytes(max(0, min(255, round(v / n))) for v in (r, g, b))
            out.append(bytes(row))
        return out


def rotated(cx, cy, w, h, deg):
    a = math.radians(deg)
    ca, sa = math.cos(a), math.sin(a)
    pts = []
    for dx, dy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
        pts.append((cx + dx * ca - dy * sa, cy + dx * sa + dy * ca))
    return pts


def write_png(path, w, h, rows, alpha_rows=None):
    """8-bit RGB or RGBA PNG with fixed content (no time chunk), so output is stable."""
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    color_type = 6 if alpha_rows else 2
    raw = bytearray()
    for y, row in enumerate(rows):
        raw.append(0)
        if alpha_rows:
            a = alpha_rows[y]
            for x in range(w):
                raw += row[x * 3:x * 3 + 3] + bytes([a[x]])
        else:
            raw += row
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, color_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---- drawings -------------------------------------------------------------------------

SKY_TOP, SKY_LOW = (46, 84, 150), (244, 200, 150)
SUN = (255, 226, 140)
FAR_HILL, MID_HILL, NEAR_HILL = (112, 120, 170), (74, 120, 110), (44, 92, 70)
LAKE_TOP, LAKE_LOW = (120, 150, 190), (52, 86, 130)
PAPER, PAPER_EDGE = (250, 248, 240), (200, 196, 184)


def landscape(c, x, y, w, h, seed=0.0):
    """A small evening landscape into the box (x, y, w, h): sky, sun, three hill bands,
    a lake with the sun's reflection and a few fir trees."""
    c.vgradient(x, y, w, h * 0.62, SKY_TOP, SKY_LOW)
    c.ellipse(x + w * (0.68 - seed * 0.3), y + h * 0.42, w * 0.11, w * 0.11, SUN)
    c.ellipse(x + w * (0.68 - seed * 0.3), y + h * 0.42, w * 0.17, w * 0.17, SUN, 0.25)

    def band(base, amp, freq, phase, color):
        pts = [(x, y + h)]
        steps = 24
        for i in range(steps + 1):
            t = i / steps
            yy = base + amp * math.sin(t * freq + phase) + amp * 0.4 * math.sin(t * freq * 2.7 + phase * 1.3)
            pts.append((x + w * t, y + h * yy))
        pts.append((x + w, y + h))
        c.polygon(pts, color)

    band(0.50, 0.07, 5.0, 1.0 + seed, FAR_HILL)
    band(0.58, 0.05, 4.0, 2.3 + seed, MID_HILL)
    c.vgradient(x, y + h * 0.66, w, h * 0.34, LAKE_TOP, LAKE_LOW)
    for k in range(5):  # the sun's reflection: short bright strokes on the water
        yy = y + h * (0.69 + k * 0.05)
        ww = w * (0.16 - k * 0.025)
        c.rect(x + w * (0.68 - seed * 0.3) - ww / 2, yy, ww, h * 0.012, SUN, 0.7)
    band(0.86, 0.04, 3.0, 0.5 + seed, NEAR_HILL)
    for tx, th in ((0.12, 0.22), (0.2, 0.16), (0.84, 0.2), (0.92, 0.14)):
        bx, by = x + w * tx, y + h * 0.9
        c.polygon([(bx - w * 0.05, by), (bx, by - h * th), (bx + w * 0.05, by)], (28, 64, 48))
        c.rect(bx - w * 0.008, by, w * 0.016, h * 0.03, (70, 50, 36))


def photo(c, cx, cy, w, h, deg, seed):
    """A paper print with a white border holding a landscape, tilted by deg."""
    c.polygon([(px + 1.2, py + 1.6) for px, py in rotated(cx, cy, w, h, deg)], (0, 0, 0), 0.28)
    c.rotated_rect(cx, cy, w, h, deg, PAPER_EDGE)
    c.rotated_rect(cx, cy, w - 1, h - 1, deg, PAPER)
    # draw the picture upright on a scratch canvas, then map it in by rotation
    iw, ih = int(w - 8), int(h * 0.72)
    sub = Canvas(iw, ih)
    landscape(sub, 0, 0, iw, ih, seed)
    a = math.radians(deg)
    ca, sa = math.cos(a), math.sin(a)
    ox, oy = -w / 2 + 4, -h / 2 + 4
    for y in range(c.h):
        for x in range(c.w):
            dx, dy = x / SS + 0.5 / SS - cx, y / SS + 0.5 / SS - cy
            u = dx * ca + dy * sa - ox
            v = -dx * sa + dy * ca - oy
            if 0 <= u < iw and 0 <= v < ih:
                p = sub.px[int(v * SS) * sub.w + int(u * SS)]
                c.px[y * c.w + x] = list(p)


def illustration():
    """Left-hand picture: a tall evening landscape with the album's title band."""
    w, h = 156, 264
    c = Canvas(w, h)
    landscape(c, 0, 0, w, h)
    # a soft band at the top carrying a stylised "V" mark
    c.rect(0, 0, w, 34, (20, 40, 80), 0.45)
    c.polygon([(58, 8), (66, 8), (78, 24), (90, 8), (98, 8), (81, 29), (75, 29)], (255, 240, 200))
    # a thin frame line so the picture sits well against the bevel
    for (x, y, ww, hh) in ((0, 0, w, 1), (0, h - 1, w, 1), (0, 0, 1, h), (w - 1, 0, 1, h)):
        c.rect(x, y, ww, hh, (30, 40, 60), 0.6)
    return w, h, c.rows()


def pictures():
    """Picture inside the framed area: three prints fanned on a soft background."""
    w, h = 128, 181
    c = Canvas(w, h)
    c.vgradient(0, 0, w, h, (236, 232, 222), (214, 206, 190))
    photo(c, 56, 62, 84, 100, -9, 0.5)
    photo(c, 72, 96, 84, 100, 7, 0.2)
    photo(c, 62, 128, 84, 100, -2, 0.9)
    return w, h, c.rows()


def icon(size):
    """Application icon: a print with a landscape and a green download arrow over it.
    The corners outside the rounded print are transparent."""
    s = size / 64.0
    c = Canvas(size, size, bg=(255, 255, 255))
    mask = Canvas(size, size, bg=(0, 0, 0))
    shape = rounded(4 * s, 6 * s, 56 * s, 48 * s, 5 * s)
    c.polygon(shape, PAPER)
    mask.polygon(shape, (255, 255, 255))
    inner = rounded(8 * s, 10 * s, 48 * s, 34 * s, 2 * s)
    c.polygon(inner, SKY_TOP)
    landscape_box = Canvas(int(48 * s), int(34 * s))
    landscape(landscape_box, 0, 0, int(48 * s), int(34 * s), 0.1)
    ox, oy = int(8 * s) * SS, int(10 * s) * SS
    for y in range(landscape_box.h):
        for x in range(landscape_box.w):
            c.px[(oy + y) * c.w + ox + x] = list(landscape_box.px[y * landscape_box.w + x])
    # download arrow in the lower right corner, with a white outline
    arrow = [(44, 30), (54, 30), (54, 44), (61, 44), (49, 58), (37, 44), (44, 44)]
    outline = [(44 - 2, 28), (54 + 2, 28), (54 + 2, 42), (64, 42), (49, 61), (34, 42), (44 - 2, 42)]
    c.polygon([(x * s, y * s) for x, y in outline], (255, 255, 255))
    mask.polygon([(x * s, y * s) for x, y in outline], (255, 255, 255))
    c.polygon([(x * s, y * s) for x, y in arrow], (40, 150, 70))
    rows = c.rows()
    alpha = [bytes(r[0::3]) for r in mask.rows()]
    return size, size, rows, alpha


def rounded(x, y, w, h, r):
    pts = []
    for cx, cy, a0 in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0),
                       (x + r, y + h - r, 90), (x + r, y + r, 180)):
        for k in range(7):
            a = math.radians(a0 + k * 15)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2e5496"/><stop offset="1" stop-color="#f4c896"/>
    </linearGradient>
  </defs>
  <rect x="4" y="6" width="56" height="48" rx="5" fill="#faf8f0" stroke="#c8c4b8"/>
  <rect x="8" y="10" width="48" height="34" rx="2" fill="url(#sky)"/>
  <circle cx="40" cy="24" r="5" fill="#ffe28c"/>
  <path d="M8 32 Q18 24 28 30 T48 28 L56 30 V44 H8 Z" fill="#4a786e"/>
  <path d="M8 38 Q22 33 34 37 T56 36 V44 H8 Z" fill="#2c5c46"/>
  <path d="M42 28 H56 V42 H64 L49 61 L34 42 H42 Z" fill="#fff"/>
  <path d="M44 30 H54 V44 H61 L49 58 L37 44 H44 Z" fill="#289646"/>
</svg>
"""


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "app", "resources")
    w, h, rows = illustration()
    write_png(os.path.join(root, "images", "illustration.png"), w, h, rows)
    w, h, rows = pictures()
    write_png(os.path.join(root, "images", "pictures.png"), w, h, rows)
    for size in (64, 128, 256):
        w, h, rows, alpha = icon(size)
        name = "vrln-update.png" if size == 64 else f"vrln-update-{size}.png"
        write_png(os.path.join(root, "icons", name), w, h, rows, alpha)
    with open(os.path.join(root, "icons", "vrln-update.svg"), "w") as f:
        f.write(SVG)
    with open(os.path.join(root, "vrln.qrc"), "w") as f:
        f.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n"
                "    <file>images/illustration.png</file>\n"
                "    <file>images/pictures.png</file>\n"
                "    <file>icons/vrln-update.png</file>\n"
                "</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
