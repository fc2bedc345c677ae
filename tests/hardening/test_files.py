"""Hostile input files through the tool: each is refused with exit status 1 and one line
naming the file, and nothing is written; an existing output stays as it was."""

import os
import struct

from PIL import Image

import toolrun
from toolrun import GOOD, Workdir, run


def bmp(bits=8, width=4, height=2, planes=1, compression=0, colours_used=0, header_size=40,
        masks=(), offset_delta=0, pixel_bytes=None, table=None, fill=1):
    """A BMP assembled field by field; pixel_bytes cuts the pixel data short."""
    row = (width * bits + 31) // 32 * 4 if width > 0 else 4
    rows = abs(height) if height not in (0, -2**31) else 1
    pixels = bytes([fill]) * (row * min(rows, 64))
    if pixel_bytes is not None:
        pixels = pixels[:pixel_bytes]
    if table is None:
        table = (colours_used or (1 << bits)) if bits <= 8 else 0
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, planes, bits, compression,
                       len(pixels), 2835, 2835, colours_used, 0)
    info += b"".join(struct.pack("<I", m) for m in masks)
    info += bytes(max(0, header_size - len(info)))
    palette = b"".join(struct.pack("<I", (i * 0x010203) & 0xFFFFFF) for i in range(table))
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset + offset_delta)
    return head + info + palette + pixels


# (name, file contents, a part of the message)
BAD_FILES = [
    ("one byte", b"B", "is not a PNG, JPEG, BMP, WebP, TIFF, GIF, HEIC, AVIF or JPEG XL image"),
    ("PNG signature only", b"\x89PNG\r\n\x1a\n", "cannot decode PNG"),
    ("JPEG start only", b"\xff\xd8\xff", "truncated before its frame header"),
    ("BM only", b"BM", "cannot decode BMP"),
    ("BMP width 0", bmp(width=0), "has no pixels (0 x 2)"),
    ("BMP height 0", bmp(height=0), "has no pixels (4 x 0)"),
    ("BMP negative width", bmp(width=-4), "has no pixels (-4 x 2)"),
    ("BMP height INT_MIN", bmp(height=-2**31), "more than the limit"),
    ("BMP offset past the end", bmp(offset_delta=1 << 20), "past the end of the file"),
    ("BMP unknown header size", bmp(header_size=44), "unsupported info header size 44"),
    ("BMP 0 bits", bmp(bits=0), "bit depth"),
    ("BMP 3 bits", bmp(bits=3), "bit depth"),
    ("BMP 7 bits", bmp(bits=7), "bit depth"),
    ("BMP 64 bits", bmp(bits=64), "bit depth"),
    ("BMP 2 planes", bmp(planes=2), "planes must be 1"),
    ("BMP 0 planes", bmp(planes=0), "planes must be 1"),
    ("BMP 300 colours of 8 bits", bmp(colours_used=300, table=256), "colours used exceed"),
    ("BMP 3 colours of 1 bit", bmp(bits=1, colours_used=3, table=2), "colours used exceed"),
    ("BMP zero mask", bmp(bits=16, compression=3, masks=(0xF800, 0, 0x1F)), "mask is zero"),
    ("BMP overlapping masks", bmp(bits=16, compression=3, masks=(0xF800, 0x0FE0, 0x1F)),
     "overlap"),
    ("BMP mask wider than 16 bits", bmp(bits=16, compression=3, masks=(0x1F800, 0x7E0, 0x1F)),
     "wider than the bit depth"),
    ("BMP mask wider than 32 bits is impossible, gap instead",
     bmp(bits=32, compression=3, masks=(0xFF0F0000, 0xFF00, 0xFF)), "not contiguous"),
    # Rows of 01 bytes read as RLE: one-pixel runs that never end the first row.
    ("BMP RLE8 stream cut short", bmp(compression=1), "truncated RLE data"),
    ("BMP RLE4 stream cut short", bmp(bits=4, compression=2), "truncated RLE data"),
    ("BMP RLE8 at 24 bits", bmp(bits=24, compression=1), "RLE8 needs 8 bits per pixel"),
    ("BMP RLE8 top-down", bmp(height=-2, compression=1), "cannot be top-down"),
    ("BMP pixel data one byte short", bmp(bits=24, pixel_bytes=15), "truncated pixel data"),
    ("BMP pixel data missing", bmp(bits=32, pixel_bytes=0), "truncated pixel data"),
    ("BMP colour table cut", bmp(bits=8, table=10, pixel_bytes=0)[:80], "truncated"),
    # Past libpng's own 2^31 - 1: refused from the header, before libpng sees it.
    ("PNG width 2^31", toolrun.png_header_only(2**31, 1), "is 2147483648 x 1 pixels"),
    ("PNG width 0", toolrun.png_header_only(0, 5), "has no pixels (0 x 5)"),
    ("PNG bit depth 3", toolrun.png_header_only(4, 4, depth=3), "cannot decode PNG"),
    ("PNG 100000 x 100000", toolrun.png_header_only(100000, 100000),
     "is 100000 x 100000 pixels, more than the limit of 178956970"),
    ("PNG wider than libpng's default limit", toolrun.png_header_only(1000001, 1),
     "cannot decode PNG"),
    ("JPEG 65535 x 65535", toolrun.jpeg_with_size(65535, 65535),
     "is 65535 x 65535 pixels, more than the limit"),
    ("JPEG width 0", toolrun.jpeg_with_size(0, 7), "has no pixels (0 x 7)"),
    ("WebP RIFF header only", b"RIFF\x04\0\0\0WEBP", "cannot decode WebP"),
    ("WebP 16384 x 16384", toolrun.webp_lossless_header(16384, 16384),
     "is 16384 x 16384 pixels, more than the limit"),
    ("WebP bitstream of zeros", toolrun.small_webp()[:20] + bytes(64), "cannot decode WebP"),
    ("WebP declaring more than there is", toolrun.small_webp()[:4] + b"\xff\xff\xff\x0f" +
     toolrun.small_webp()[8:], "cannot decode WebP"),
    ("TIFF header only", b"II*\0\x08\0\0\0", "cannot decode TIFF"),
    ("TIFF IFD past the end", b"MM\0*\x7f\xff\xff\xf0", "cannot decode TIFF"),
    ("TIFF 100000 x 100000", toolrun.tiff_header_only(100000, 100000),
     "is 100000 x 100000 pixels, more than the limit"),
    ("TIFF without strips", toolrun.tiff_header_only(4, 4, strips=False), "cannot decode TIFF"),
    ("TIFF strip past the end", toolrun.tiff_header_only(4, 4), "cannot decode TIFF"),
    ("GIF signature only", b"GIF89a", "cannot decode GIF"),
    ("GIF 65535 x 65535", toolrun.gif_screen_only(65535, 65535),
     "is 65535 x 65535 pixels, more than the limit"),
    ("GIF screen without a picture", toolrun.gif_screen_only(4, 4), "it has no picture"),
]


def png_with_huge_chunk():
    good = toolrun.small_png()
    at = good.index(b"IDAT") - 4
    return good[:at] + struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + good[at + 8:]


class BadFiles(Workdir):
    def test_each_bad_file_is_refused_and_nothing_is_written(self):
        cases = BAD_FILES + [("PNG chunk length near 2^31", png_with_huge_chunk(),
                              "cannot decode PNG")]
        for name, data, message in cases:
            for existing in (False, True):
                with self.subTest(case=name, existing_output=existing):
                    src = self.write("in.bin", data)
                    out = self.path("out.png")
                    if existing:
                        self.write("out.png", GOOD)
                    elif os.path.exists(out):
                        os.remove(out)
                    # With the pixel limit the tool had by default before it streamed.
                    line = self.expect_refusal(["blur", "--max-pixels", "178956970", src, out],
                                               1, message, out)
                    self.assertIn(src, line)

    def test_every_prefix_of_a_valid_file_is_refused(self):
        for fmt, data in [("PNG", toolrun.small_png()), ("JPEG", toolrun.small_jpeg()),
                          ("BMP", toolrun.small_bmp()), ("WebP", toolrun.small_webp()),
                          ("TIFF", toolrun.small_tiff()), ("GIF", toolrun.small_gif())]:
            whole = self.write("whole.bin", data)
            self.assertEqual(run("invert", whole, self.path("whole.png")).returncode, 0, fmt)
            os.remove(self.path("whole.png"))
            # A GIF without its final trailer byte is still read, as common readers do, and
            # one cut after some of its rows keeps those, saying so; cut before them, refused.
            for n in range(len(data) - (fmt == "GIF")):
                with self.subTest(format=fmt, length=n):
                    src = self.write("prefix.bin", data[:n])
                    out = self.path("out.png")
                    if fmt == "GIF":
                        p = run("invert", src, out)
                        if p.returncode == 0:
                            self.assertRegex(p.stderr, r"^effects: invert: '[^']*': "
                                             r"truncated: \d+ of \d+ rows read, the rest left "
                                             r"transparent\n$")
                            os.remove(out)
                            continue
                    self.expect_refusal(["invert", src, out], 1, src)

    def test_palette_indices_past_the_table_read_as_black(self):
        # Two colours in the table, pixel index 5: the pixel is black, not a stray read.
        src = self.write("in.bmp", bmp(bits=8, colours_used=2, fill=5))
        out = self.path("out.png")
        p = run("invert", "--channels", "a", src, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        with Image.open(out) as im:
            self.assertEqual(set(im.convert("RGB").getdata()), {(0, 0, 0)})


class Names(Workdir):
    def setUp(self):
        super().setUp()
        self.png = self.write("in.png", toolrun.small_png())

    def test_format_follows_the_contents_not_the_input_name(self):
        for name, data in [("a.bmp", toolrun.small_png()), ("b.png", toolrun.small_jpeg()),
                           ("c.jpg", toolrun.small_bmp()), ("d", toolrun.small_png())]:
            with self.subTest(name=name):
                p = run("invert", self.write(name, data), self.path("out.png"))
                self.assertEqual(p.returncode, 0, p.stderr)
                os.remove(self.path("out.png"))

    def test_outputs_that_cannot_be_written(self):
        os.mkdir(self.path("sub"))
        self.write("plain", b"x")
        cases = [
            ("unknown extension", self.path("out.xyz"), 2,
             "name it .png, .jpg, .jpeg, .bmp, .webp, .tif, .tiff, .heic, .heif, .avif or .jxl"),
            ("no extension", self.path("out"), 2, "cannot tell the format"),
            ("dot in a directory name only", self.path("sub.png/out"), 2,
             "cannot tell the format"),
            ("an existing directory", self.path("sub") + "/.png", 1, ".png"),
            ("below a regular file", self.path("plain") + "/out.png", 1, "cannot create output"),
            ("read-only file system", "/proc/effects-hardening-out.png", 1,
             "cannot create output"),
        ]
        os.mkdir(self.path("sub") + "/.png")
        for name, out, status, message in cases:
            with self.subTest(case=name):
                self.expect_refusal(["invert", self.png, out], status, message)
        self.assertEqual(os.listdir(self.path("sub") + "/.png"), [])

    def test_a_directory_as_input(self):
        os.mkdir(self.path("dir.png"))
        self.expect_refusal(["invert", self.path("dir.png"), self.path("out.png")], 1,
                            "cannot read")


if __name__ == "__main__":
    toolrun.main()
