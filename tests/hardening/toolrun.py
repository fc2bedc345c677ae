"""Running the tool on hostile files: the outcome of one run, the checks every refusal must
pass, and small valid files in each format to break."""

import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image

EFFECTS = None
GOOD = b"a good file that must survive"


def main():
    global EFFECTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--effects", required=True)
    args, rest = parser.parse_known_args()
    EFFECTS = args.effects
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def run(*args):
    p = subprocess.run([EFFECTS, *map(str, args)], capture_output=True, timeout=120)
    p.stderr = p.stderr.decode("utf-8", "replace")
    return p


def picture(mode, size):
    im = Image.new("RGBA", size)
    im.putdata([(37 * i % 256, 91 * i % 256, 53 * i % 256, 255 - 17 * i % 256)
                for i in range(size[0] * size[1])])
    return im.convert(mode)


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, format=fmt, **options)
    return out.getvalue()


def small_png():
    return encoded(picture("RGBA", (5, 3)), "PNG")


def small_jpeg():
    return encoded(picture("L", (9, 7)), "JPEG", quality=50)


def small_bmp():
    return encoded(picture("RGB", (5, 3)), "BMP")


def small_webp():
    return encoded(picture("RGBA", (5, 3)), "WEBP", lossless=True)


def small_tiff():
    return encoded(picture("RGBA", (5, 3)), "TIFF", compression="tiff_lzw")


def small_gif():
    im = picture("RGB", (5, 3)).quantize(8)
    return encoded(im, "GIF", transparency=1)


def webp_lossless_header(width, height):
    """A VP8L bitstream header declaring width x height, with nothing after it."""
    bits = (width - 1) | (height - 1) << 14
    body = b"\x2f" + struct.pack("<I", bits) + b"\0" * 8
    return b"RIFF" + struct.pack("<I", 12 + len(body)) + b"WEBPVP8L" + struct.pack("<I", len(body)) + body


def tiff_header_only(width, height, strips=True):
    """A little-endian TIFF whose one IFD declares width x height 8-bit RGB, and one strip
    that is not there."""
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (262, 3, 1, 2),
               (277, 3, 1, 3)]
    if strips:
        entries += [(273, 4, 1, 1 << 20), (278, 4, 1, height), (279, 4, 1, min(3 * width * height, 2**32 - 1))]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, count, value) for tag, kind, count, value in entries)
    return b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0"


def gif_screen_only(width, height):
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0, 0, 0) + b";"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_header_only(width, height, depth=8, colour=6):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IEND", b"")


def jpeg_with_size(width, height):
    data = small_jpeg()
    i = data.index(b"\xff\xc0")  # baseline frame header: length, precision, height, width
    return data[:i + 5] + struct.pack(">HH", height, width) + data[i + 9:]


def bmp_header_only(width, height, bits=24):
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54, 0, 0, 54) + header


class Workdir(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="effects-hardening-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def expect_refusal(self, args, status, message, out=None):
        """Runs the tool; it must exit with status, say one line containing message on
        stderr, write nothing, and leave an existing output as it was."""
        before = sorted(os.listdir(self.dir))
        p = run(*args)
        self.assertEqual(p.returncode, status, p.stderr)
        self.assertEqual(p.stdout, b"")
        lines = p.stderr.splitlines()
        self.assertEqual(len(lines), 1, p.stderr)
        self.assertTrue(lines[0].startswith("effects: "), lines[0])
        self.assertIn(message, lines[0])
        self.assertNotIn("runtime error", p.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        if out is not None and os.path.exists(out):
            with open(out, "rb") as f:
                self.assertEqual(f.read(), GOOD)
        return lines[0]
