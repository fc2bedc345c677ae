#!/usr/bin/python3
"""How long and how much memory the tool takes to answer small hostile files: files of a few
kilobytes that declare a large picture (within the pixel limit) and hold little of it, tiles
far larger than their picture, and profiles of 100 MB. Each should be answered within 1 s and
300 MB. Prints one line per case: wall time, peak resident memory, exit status and the first
line the tool printed on stderr.

    bench/hostile_files.py build/tools/effects/effects [--keep DIR] [--quick]
"""

import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

SIDE = 13000  # 169 megapixels, under the default limit of 178956970
CUT = 9000    # what is left of each file, at most


def cut(data):
    return data[:min(CUT, len(data) // 2)]


def solid(mode, side=None):
    side = side or SIDE
    return Image.new(mode, (side, side), 0 if mode == "L" else (200, 100, 50))


def encoded(image, fmt, **params):
    out = io.BytesIO()
    image.save(out, fmt, **params)
    return out.getvalue()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def tiff(width, height, tags, tail=b""):
    """A little-endian TIFF with one directory of (tag, type, count, value) entries; values
    that do not fit in four bytes follow the directory (tail holds blobs they point at)."""
    entries, blobs = [], b""
    base = 8 + 2 + 12 * len(tags) + 4
    sizes = {3: 2, 4: 4, 7: 1}
    for tag, kind, count, value in sorted(tags):
        if isinstance(value, bytes):
            entries.append(struct.pack("<HHII", tag, kind, count, base + len(blobs)))
            blobs += value
        elif sizes[kind] * count <= 4:
            packed = struct.pack("<H" if kind == 3 else "<I", value)
            entries.append(struct.pack("<HHI", tag, kind, count) + packed.ljust(4, b"\0"))
        else:
            raise ValueError("value too large for the entry")
    return (b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(tags)) + b"".join(entries) +
            b"\0\0\0\0" + blobs + tail)


def tiff_rgb(width, height, extra):
    return [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
            (262, 3, 1, 2), (277, 3, 1, 3), (284, 3, 1, 1)] + extra


def icc_profile(size):
    """A profile with a plausible header and size bytes in all."""
    head = struct.pack(">I", size) + b"none" + bytes([4, 0x40, 0, 0]) + b"mntrRGB XYZ "
    head = head.ljust(36, b"\0") + b"acsp"
    return head.ljust(128, b"\0") + struct.pack(">I", 0) + bytes(size - 132)


def cases(quick):
    global SIDE
    SIDE = 3000 if quick else SIDE
    gray = solid("L")
    yield f"PNG {SIDE} x {SIDE} in a few KB", "png", cut(encoded(gray, "PNG"))
    yield f"JPEG {SIDE} x {SIDE} in a few KB", "jpg", cut(encoded(gray, "JPEG", quality=50))
    yield f"GIF {SIDE} x {SIDE} in a few KB", "gif", cut(encoded(gray, "GIF"))
    yield f"WebP {SIDE} x {SIDE} in a few KB", "webp", cut(encoded(gray, "WEBP", lossless=True))
    bmp = struct.pack("<2sIHHI", b"BM", 54 + SIDE * SIDE * 3, 0, 0, 54)
    bmp += struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE, 1, 24, 0, 0, 2835, 2835, 0, 0)
    yield f"BMP {SIDE} x {SIDE} in a few KB", "bmp", bmp + bytes(CUT - len(bmp))
    # One strip for the whole picture, most of it past the end of the file.
    strip = [(273, 4, 1, 4096), (278, 4, 1, SIDE), (279, 4, 1, SIDE * SIDE * 3)]
    yield f"TIFF {SIDE} x {SIDE} in a few KB", "tif", tiff(SIDE, SIDE, tiff_rgb(SIDE, SIDE, strip)).ljust(CUT, b"\0")
    for tile in (1024,) if quick else (16384, 65536):
        tiles = [(322, 4, 1, tile), (323, 4, 1, tile), (324, 4, 1, 4096), (325, 4, 1, 3000)]
        data = tiff(64, 48, tiff_rgb(64, 48, tiles)).ljust(4096, b"\0") + bytes(3000)
        yield f"TIFF 64 x 48 in {tile} x {tile} tiles", "tif", data
    megabytes = 1 if quick else 100
    profile = icc_profile(megabytes << 20)
    small = solid("RGB", 64)
    yield f"PNG with a {megabytes} MB ICC profile", "png", encoded(small, "PNG", icc_profile=profile)
    yield f"WebP with a {megabytes} MB ICC profile", "webp", encoded(small, "WEBP", lossless=True, icc_profile=profile)
    yield f"TIFF with a {megabytes} MB ICC profile", "tif", encoded(small, "TIFF", icc_profile=profile)
    yield f"JPEG with a {megabytes} MB ICC profile (as APP2 chunks)", "jpg", encoded(small, "JPEG", icc_profile=profile)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("effects")
    parser.add_argument("--keep", help="write the files into this folder and keep them")
    parser.add_argument("--quick", action="store_true", help="small sizes, to check the script runs")
    parser.add_argument("--make", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.make:
        # In a process of its own: a child's peak memory starts from its parent's, and making
        # these files takes gigabytes.
        with open(os.path.join(args.make, "cases.txt"), "w") as names:
            for i, (name, ext, data) in enumerate(cases(args.quick)):
                with open(os.path.join(args.make, f"case{i}.{ext}"), "wb") as f:
                    f.write(data)
                names.write(f"case{i}.{ext}\t{name}\n")
        return 0
    folder = args.keep or tempfile.mkdtemp(prefix="effects-hostile-")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, __file__, args.effects, "--make", folder] + (["--quick"] if args.quick else []), check=True)
    worst_time, worst_peak = 0.0, 0.0
    with open(os.path.join(folder, "cases.txt")) as f:
        made = [line.rstrip("\n").split("\t") for line in f]
    for i, (file, name) in enumerate(made):
        path = os.path.join(folder, file)
        size = os.path.getsize(path)
        out = os.path.join(folder, f"out{i}.png")
        start = time.perf_counter()
        p = subprocess.Popen([args.effects, "invert", path, out], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        stderr = p.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(p.pid, 0)
        seconds = time.perf_counter() - start
        peak = usage.ru_maxrss / 1024
        worst_time, worst_peak = max(worst_time, seconds), max(worst_peak, peak)
        first = stderr.strip().splitlines()[0] if stderr.strip() else ""
        print(f"{name:48s} {size / 1024:8.0f} KB  wall {seconds * 1000:7.1f} ms  "
              f"peak {peak:6.1f} MB  exit {os.waitstatus_to_exitcode(status)}  {first[:110]}")
        if not args.keep:
            os.remove(path)
            if os.path.exists(out):
                os.remove(out)
    verdict = "within" if worst_time <= 1 and worst_peak <= 300 else "NOT within"
    print(f"worst: {worst_time * 1000:.0f} ms, {worst_peak:.0f} MB ({verdict} 1 s and 300 MB)")
    if not args.keep:
        os.remove(os.path.join(folder, "cases.txt"))
        os.rmdir(folder)


if __name__ == "__main__":
    sys.exit(main())
