#!/usr/bin/python3
"""Writes the seed files of the image loading fuzzer: small PNG, JPEG and BMP files in the
layouts the readers handle, made with Pillow and by hand. The committed corpus was made
by this script and then grown and merged by the fuzzer itself."""

import io
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image


def picture(mode, size=(5, 3)):
    im = Image.new("RGBA", size)
    im.putdata([(37 * i % 256, 91 * i % 256, 53 * i % 256, 255 - 17 * i % 256)
                for i in range(size[0] * size[1])])
    return im.convert(mode)


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, format=fmt, **options)
    return out.getvalue()


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_header_only(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IEND", b"")


def bmp_bitfields(bits, masks, width=3, height=2):
    row = (width * bits + 31) // 32 * 4
    pixels = bytes((7 * i) % 256 for i in range(row * height))
    header = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, bits, 3 if len(masks) == 3 else 6,
                         len(pixels), 2835, 2835, 0, 0)
    table = b"".join(struct.pack("<I", m) for m in masks)
    offset = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + table + pixels


def bmp_core(bits=8, width=3, height=2):
    colours = 1 << bits
    row = (width * bits + 31) // 32 * 4
    header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    table = bytes((i * 3 + c) % 256 for i in range(colours) for c in range(3))
    pixels = bytes(i % colours for i in range(row * height))
    offset = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + table + pixels


def seeds():
    rgba = picture("RGBA")
    yield "rgba8.png", encoded(rgba, "PNG")
    yield "rgb8-interlaced.png", encoded(picture("RGB"), "PNG", interlace=1)
    yield "gray.png", encoded(picture("L"), "PNG")
    yield "gray16.png", encoded(picture("L").convert("I;16"), "PNG")
    yield "palette-trns.png", encoded(picture("RGB").convert("P"), "PNG", transparency=0)
    yield "one-bit.png", encoded(picture("1"), "PNG")
    yield "header-only.png", png_header_only(100000, 100000)
    yield "baseline.jpg", encoded(picture("RGB", (9, 7)), "JPEG", quality=50)
    yield "progressive.jpg", encoded(picture("RGB", (9, 7)), "JPEG", quality=50, progressive=True)
    yield "gray.jpg", encoded(picture("L", (9, 7)), "JPEG", quality=50)
    yield "subsampled.jpg", encoded(picture("RGB", (17, 9)), "JPEG", quality=40, subsampling=2)
    yield "rgb24.bmp", encoded(picture("RGB"), "BMP")
    yield "palette8.bmp", encoded(picture("RGB").convert("P"), "BMP")
    yield "one-bit.bmp", encoded(picture("1"), "BMP")
    yield "core8.bmp", bmp_core(8)
    yield "core4.bmp", bmp_core(4)
    yield "fields565.bmp", bmp_bitfields(16, [0xF800, 0x07E0, 0x001F])
    yield "fields4444.bmp", bmp_bitfields(16, [0x0F00, 0x00F0, 0x000F, 0xF000])
    yield "fields32.bmp", bmp_bitfields(32, [0xFF0000, 0xFF00, 0xFF, 0xFF000000])
    yield "fields10.bmp", bmp_bitfields(32, [0x3FF00000, 0x000FFC00, 0x000003FF])


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
