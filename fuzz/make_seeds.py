#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds come from the test fixtures (tests/zip/data, the listings and replies of
tests/ftp) and from archives and deflate streams that Python's zipfile and zlib make.
Run it again after changing a target's input layout; the files are kept in the repo.
"""
import io
import shutil
import subprocess
import struct
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
LEGACY = ROOT / "tests" / "zip" / "data" / "legacy"
MAX_SEED = 8192


def put(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def made_zips():
    text = b"The picture product keeps its pictures up to date.\n" * 20
    out = {}
    for name, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            z.comment = b"archive comment"
            z.writestr("pictures/", b"")
            z.writestr("pictures/a.txt", text)
            z.writestr(zipfile.ZipInfo("b.bmp", (2020, 5, 6, 7, 8, 10)), b"BM" + bytes(range(200)))
        out[name] = buf.getvalue()
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        with z.open("big.txt", "w", force_zip64=True) as f:
            f.write(text)
    out["zip64"] = buf.getvalue()
    # Info-ZIP's zip, when present, makes the encrypted one (password "pw").
    if shutil.which("zip"):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "a.txt").write_bytes(text)
            subprocess.run(["zip", "-q", "-X", "-P", "pw", "enc.zip", "a.txt"], cwd=tmp, check=True)
            out["encrypted"] = (Path(tmp) / "enc.zip").read_bytes()
    return out


def members(data):
    """(method, flags, uncompressed size, compressed bytes) of each local header."""
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0 or pos + 30 > len(data):
            return
        (_, flags, method, _, _, _, csize, usize, nlen, xlen) = struct.unpack_from("<HHHHHIIIHH", data, pos + 4)
        start = pos + 30 + nlen + xlen
        yield method, flags, usize, data[start:start + csize]
        pos = start + max(csize, 1)


def zip_seeds():
    sources = {p.stem: p.read_bytes() for p in sorted(LEGACY.glob("*.zip"))}
    sources.update(made_zips())
    for name, data in sources.items():
        if len(data) <= MAX_SEED:
            put("fuzz_zip_directory", name, (b"\x40" if name == "encrypted" else b"\x00") + data)
            put("fuzz_zip_directory", name + "-sorted", b"\x05" + data)
        for i, (method, flags, usize, comp) in enumerate(members(data)):
            comp = comp[:MAX_SEED]
            declared = min(usize // 4 + 1, 0xFFFF)
            head = struct.pack("<H", declared)
            if method == 6:
                put("fuzz_explode", f"{name}-{i}", head + bytes([flags & 6]) + comp)
            elif method == 1:
                put("fuzz_unshrink", f"{name}-{i}", head + b"\x00" + comp)
            elif 2 <= method <= 5:
                put("fuzz_unreduce", f"{name}-{i}", head + bytes([method - 2]) + comp)
            elif method == 8:
                put("fuzz_inflate", f"{name}-{i}", b"\x07" + comp)


def inflate_seeds():
    texts = [b"", b"a", b"abcabcabcabcabcabc" * 40, bytes(range(256)) * 8]
    for i, text in enumerate(texts):
        for level, strategy in ((0, zlib.Z_DEFAULT_STRATEGY), (9, zlib.Z_DEFAULT_STRATEGY), (6, zlib.Z_FIXED)):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = c.compress(text) + c.flush()
            put("fuzz_inflate", f"zlib-{i}-{level}-{strategy}", b"\x05" + stream)
            put("fuzz_inflate", f"zlib-{i}-{level}-{strategy}-split", b"\x1d" + stream)


def crypt_seeds():
    put("fuzz_zip_crypt", "empty", b"\x00\x00")
    put("fuzz_zip_crypt", "pw", b"\x02pw\x07" + bytes(range(40)))
    put("fuzz_zip_crypt", "long-password", b"\x0fa long password\x1e" + b"picture" * 10)


FTP_REPLIES = [
    b"220 Service ready\r\n",
    b"220-Welcome to the picture server\r\n220-Second line\r\n220 Ready\r\n",
    b"230-Login\r\n   230 is not the end: it does not start the line\r\n230-still going\r\n230 Logged in\r\n",
    b"150 Opening BINARY mode data connection for a.zip (1234 bytes)\r\n226 Transfer complete\r\n",
    b"257 \"/pictures\" is the current directory\n",
    b"211-Features:\r\n EPSV\r\n MLST type*;size*;modify*;\r\n SIZE\r\n211\r\n",
    b"421 Too many users\r\n",
    b"123\r\n",
]

PASSIVE = [
    b"229 Entering Extended Passive Mode (|||50000|)\r\n",
    b"229 Entering Extended Passive Mode (!!!1!)\r\n",
    b"227 Entering Passive Mode (127,0,0,1,195,80)\r\n",
    b"227 Entering Passive Mode 10,1,2,3,4,5\r\n",
    b"227 =192,168,0,1,255,255\r\n",
]

MLSD = (b"type=cdir;modify=20200101000000; .\r\n"
        b"type=pdir;modify=20200101000000; ..\r\n"
        b"modify=20210304050607;size=10;type=file; z.zip\r\n"
        b"type=file;size=4294967306;modify=20240229123000; alpha.zip\r\n"
        b"type=dir;modify=20000101000000; folder.zip\r\n"
        b"Type=File;Size=50;Modify=20000102000000.123;UNIX.mode=0644; notes with spaces.txt\r\n")

UNIX = (b"total 42\r\n"
        b"-rw-r--r-- 1 u g 5 Dec 30 10:00 a.zip\r\n"
        b"-rw-r--r--   1 owner    group     4294967306 Mar  4  2021 big.zip\r\n"
        b"drwxr-xr-x 2 u g 4096 Jan 10 11:00 folder\r\n"
        b"lrwxrwxrwx 1 u g 5 Mar  4  2021 link.zip -> target.zip\r\n"
        b"-rw-r--r-- 1 u g 5 Mar  4  2021  two  spaces \r\n")

DOS = (b"03-04-21  05:06PM       <DIR>          a folder\r\n"
       b"01-02-03  12:15AM                 5 a.zip\r\n"
       b"01-02-2003  23:59            123456 b.zip\r\n")


def ftp_seeds():
    for i, reply in enumerate(FTP_REPLIES):
        put("fuzz_ftp_reply", f"reply-{i}", b"\x00" + reply)
        put("fuzz_ftp_reply", f"reply-{i}-pieces", b"\x01" + reply)
    put("fuzz_ftp_reply", "all", b"\x02" + b"".join(FTP_REPLIES))
    for i, reply in enumerate(PASSIVE):
        put("fuzz_ftp_passive", f"passive-{i}", reply)
    put("fuzz_ftp_mlsd", "folder", b"\x07" + MLSD)
    put("fuzz_ftp_mlsd", "mlst-path", b"\x41" + b"type=file;size=5;modify=20200101000000; /pictures/a.zip\r\n")
    now = struct.pack("<q", 1768046400)  # 2026-01-10 12:00 UTC
    put("fuzz_ftp_list", "unix", now + b"\x05" + UNIX)
    put("fuzz_ftp_list", "dos", now + b"\x03" + DOS)


def text_seeds():
    ini = (b"\xef\xbb\xbf; product settings\r\n[Update]\r\nServer=ftp.example.com\r\nFolder = \"/pictures\" \r\n"
           b"\r\n[Other]\r\nkey=value\r\n[update]\r\nServer=second\r\n")
    put("fuzz_inifile", "replace", b"Update\0Server\0new.example.com\0" + ini)
    put("fuzz_inifile", "insert", b"Update\0LastRun\02026-01-10 12:00\0" + ini)
    put("fuzz_inifile", "new-section", b"New\0Key\0' quoted '\0" + ini)
    put("fuzz_inifile", "lf-no-end", b"S\0k\0v\0[S]\na=1\n[T]\nb=2")
    put("fuzz_inifile", "empty-file", b"S\0k\0v\0")
    utf16 = "[Update]\r\nServer=ftp.example.com\r\n".encode("utf-16-le")
    put("fuzz_inifile", "utf16", b"Update\0Server\0\xc3\xa9t\xc3\xa9\0\xff\xfe" + utf16)
    put("fuzz_inifile", "utf16-bytes-no-utf8", b"Update\0Server\0\xc9t\xe9\0\xff\xfe" + utf16)
    reg = (b";; All keys relative to \\\\Machine\n#arch=win32\n\n"
           b"[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\X.exe] 1700000000\n"
           b"#time=1d9a1b2c3d4e5f6\n@=\"C:\\\\Program Files\\\\X\\\\X.exe\"\n\"Path\"=\"C:\\\\Program Files\\\\X\"\n\n"
           b"[Software\\\\Vendor] 1700000000\n\"a\"=str(2):\"%SystemRoot%\\\\x\\x00e9\"\n"
           b"\"Path\"=hex(2):43,00,3a,00,5c,00,\\\n  78,00,00,00\n\"n\"=dword:00000001\n")
    put("fuzz_registry", "app-paths", reg)
    put("fuzz_registry", "crlf", reg.replace(b"\n", b"\r\n"))
    for i, (pattern, text) in enumerate([
            (b"*.zip", b"Pictures.ZIP"), (b"a*?", b"ab"), (b"*<a-c>*<0-9>", b"ab12"), (b"<!a-c>x", b"dx"),
            (b"*<0-9>", b""), (b"?<^0-9>*", b"ab"), (b"<\xc3\xa0-\xc3\xbf>", b"\xc3\xa9"), (b"a**", b"a"),
            (b"*<a->x>b", b"a>b"), (b"<a-z", b"q")]):
        put("fuzz_wildcard", f"pair-{i}", pattern + b"\0" + text)


def platform_text_seeds():
    for i, text in enumerate([b"\x0010.01.2026 12:00:00", b"\x011/10/2026 1:05:00 PM", b"\x022026-01-10 12.00.00",
                              b"\x00-2147483648", b"\x000x7FFFFFFF", b"\x00\xc3\xa9t\xc3\xa9\x00*.ZIP",
                              b"\x00Photo?.bmp\x00photo1.bmp"]):
        put("fuzz_platform_text", f"text-{i}", text)


def main():
    platform_text_seeds()
    zip_seeds()
    inflate_seeds()
    crypt_seeds()
    ftp_seeds()
    text_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
