#!/usr/bin/python3
"""Sample data for the demonstration and the GUI test (standard library only).

    make_demo_data.py --prefix DIR      a Wine-style prefix with the product installed
    make_demo_data.py --ftp-root DIR    an FTP root whose folder vrln/ holds the archives
    options: --count N (archives, default 359), --changed K (re-date the first K archives,
             as a publisher does when he replaces pictures)

The prefix holds system.reg with the product's "App Paths" entry pointing at
C:\\Program Files\\Vorlena\\Tesmir20.exe and that folder with a dummy executable. Each
archive vrlnNNNN.zip holds procedurally drawn pictures: a PNG photo (stored, as packers
do for data that is already compressed), a BMP thumbnail and a text caption (deflated);
every 40th archive puts its files in sub-folders. Content, member dates and file dates
are fixed, so two runs produce byte-identical trees.
"""
import argparse
import math
import os
import random
import struct
import time
import zipfile
import zlib

PRODUCT_DIR = "Program Files/Vorlena"
EXE_WINDOWS_PATH = r"C:\Program Files\Vorlena\Tesmir20.exe"
# Archive dates: one a day from 2001-03-01 12:00 UTC, each at a different minute.
BASE_STAMP = 983448000
THEMES = ("paysage", "coucher", "marine", "fleurs", "nuit")


# ---- the installed product ------------------------------------------------------------

def reg_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def make_prefix(prefix):
    """Wine keeps HKEY_LOCAL_MACHINE in system.reg; key names double their backslashes."""
    os.makedirs(prefix, exist_ok=True)
    key = r"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe"
    with open(os.path.join(prefix, "system.reg"), "w", newline="\n") as f:
        f.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n")
        f.write("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 983448000\n")
        f.write('"ProgramFilesDir"="%s"\n\n' % reg_escape(r"C:\Program Files"))
        f.write("[%s] 983448000\n" % key)
        f.write('@="%s"\n' % reg_escape(EXE_WINDOWS_PATH))
        f.write('"Path"="%s"\n\n' % reg_escape(r"C:\Program Files\Vorlena"))
    install = os.path.join(prefix, "drive_c", PRODUCT_DIR)
    os.makedirs(install, exist_ok=True)
    exe = os.path.join(install, "Tesmir20.exe")
    with open(exe, "wb") as f:
        # Not a real program: a DOS stub header and a note, enough to look installed.
        f.write(b"MZ" + bytes(58) + b"Vorlena demonstration: stands in for the product.\r\n")
    os.utime(exe, (BASE_STAMP, BASE_STAMP))
    # The user's other drive C folders exist on a real prefix; "temp" is made by the run.
    os.makedirs(os.path.join(prefix, "drive_c", "windows"), exist_ok=True)
    return install


# ---- pictures -------------------------------------------------------------------------

def lerp(a, b, t):
    return tuple(int(a[k] + (b[k] - a[k]) * t) for k in range(3))


def draw_picture(rnd, w, h, theme):
    """Rows of RGB bytes: a sky, a sun or moon, hills or sea, flowers or stars, with film
    grain so the PNG weighs what a photo of that size does."""
    if theme == "nuit":
        top, low = (8, 12, 40), (40, 50, 100)
    elif theme == "coucher":
        top, low = (70, 40, 110), (250, 150, 70)
    else:
        top, low = (60 + rnd.randint(0, 40), 110, 200), (200, 220, 240)
    ground = {"marine": (30, 90, 150), "fleurs": (70, 140, 50), "nuit": (20, 30, 40)}.get(
        theme, (60 + rnd.randint(0, 50), 120, 70))
    sun_x, sun_y, sun_r = rnd.uniform(0.2, 0.8) * w, rnd.uniform(0.15, 0.4) * h, rnd.uniform(5, 11)
    sun = (240, 240, 220) if theme == "nuit" else (255, 220, 120)
    phase, freq, amp = rnd.uniform(0, 6.3), rnd.uniform(2, 6), rnd.uniform(0.04, 0.12)
    horizon = [h * (0.58 + amp * math.sin(x / w * freq + phase)) for x in range(w)]
    if theme == "marine":
        horizon = [h * 0.6] * w
    far = [h * (0.5 + 0.6 * amp * math.sin(x / w * freq * 1.7 + phase * 2)) for x in range(w)]
    dots = [(rnd.randrange(w), rnd.randrange(h), rnd.choice(((230, 60, 70), (250, 210, 60), (240, 240, 250))))
            for _ in range(60)] if theme in ("fleurs", "nuit") else []
    grain = rnd.randint(7, 10)
    rows = []
    for y in range(h):
        sky = lerp(top, low, y / h)
        row = bytearray()
        for x in range(w):
            if y >= horizon[x]:
                t = (y - horizon[x]) / (h - horizon[x] + 1)
                c = lerp(ground, (ground[0] // 2, ground[1] // 2, ground[2] // 2), t)
                if theme == "marine" and (y + x // 7) % 6 == 0:
                    c = lerp(c, (230, 240, 250), 0.4)
            elif y >= far[x] and theme not in ("marine", "nuit"):
                c = lerp(sky, (90, 100, 140), 0.6)
            elif (x - sun_x) ** 2 + (y - sun_y) ** 2 < sun_r * sun_r:
                c = sun
            else:
                c = sky
            n = rnd.randint(-grain, grain)
            row += bytes((min(255, max(0, c[0] + n)), min(255, max(0, c[1] + n)), min(255, max(0, c[2] + n))))
        rows.append(row)
    for dx, dy, color in dots:
        if theme == "fleurs" and dy < horizon[dx]:
            continue
        for yy in range(max(0, dy - 1), min(h, dy + 2)):
            for xx in range(max(0, dx - 1), min(w, dx + 2)):
                rows[yy][xx * 3:xx * 3 + 3] = bytes(color)
    return rows


def png_bytes(w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_bytes(w, h, rows, step):
    """24-bit BMP of every step-th pixel: a thumbnail, bottom-up rows padded to 4 bytes."""
    tw, th = w // step, h // step
    stride = (tw * 3 + 3) & ~3
    body = bytearray()
    for ty in range(th - 1, -1, -1):
        src = rows[ty * step]
        line = bytearray()
        for tx in range(tw):
            r, g, b = src[tx * step * 3:tx * step * 3 + 3]
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, tw, th, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


# ---- archives -------------------------------------------------------------------------

def make_archive(path, index, stamp):
    """Writes to a temporary name first, so an interrupted run leaves no half archive."""
    rnd = random.Random(index * 7919)
    theme = THEMES[index % len(THEMES)]
    w, h = 128, 96
    rows = draw_picture(rnd, w, h, theme)
    stem = "%s%04d" % (theme[:3], index)
    folder = "albums/%s/" % theme if index % 40 == 0 else ""
    when = tuple(int(v) for v in time.gmtime(stamp)[:6])
    caption = ("Vorlena - image %d (%s)\r\nPhotographie de démonstration, libre de droits.\r\n"
               % (index, theme)).encode("cp1252")
    members = [
        (folder + stem + ".png", png_bytes(w, h, rows), zipfile.ZIP_STORED),
        (folder + "vignettes/" + stem + ".bmp" if folder else stem + "v.bmp",
         bmp_bytes(w, h, rows, 2), zipfile.ZIP_DEFLATED),
        (folder + stem + ".txt", caption, zipfile.ZIP_DEFLATED),
    ]
    with zipfile.ZipFile(path + ".part", "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, when)
            info.compress_type = method
            info.create_system = 0  # written as by a DOS/Windows packer
            z.writestr(info, data)
    os.replace(path + ".part", path)


def make_ftp_root(root, count, changed):
    folder = os.path.join(root, "vrln")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("vrln") and name.endswith(".zip") and not 1 <= int(name[4:8]) <= count:
            os.remove(os.path.join(folder, name))
    for index in range(1, count + 1):
        stamp = BASE_STAMP + index * 86400 + index * 60
        path = os.path.join(folder, "vrln%04d.zip" % index)
        # Content depends only on the index, so earlier output is kept; only the file
        # date moves when the archive counts as republished (a year later).
        if not os.path.exists(path):
            make_archive(path, index, stamp)
        if index <= changed:
            stamp += 365 * 86400
        os.utime(path, (stamp, stamp))
    with open(os.path.join(folder, "lisezmoi.txt"), "w") as f:
        f.write("Images de Vorlena : une archive zip par image.\n")
    os.utime(os.path.join(folder, "lisezmoi.txt"), (BASE_STAMP, BASE_STAMP))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix")
    parser.add_argument("--ftp-root")
    parser.add_argument("--count", type=int, default=359)
    parser.add_argument("--changed", type=int, default=0)
    options = parser.parse_args()
    if not options.prefix and not options.ftp_root:
        parser.error("give --prefix, --ftp-root or both")
    if options.prefix:
        print(make_prefix(options.prefix))
    if options.ftp_root:
        make_ftp_root(options.ftp_root, options.count, options.changed)


if __name__ == "__main__":
    main()
