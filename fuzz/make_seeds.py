#!/usr/bin/python3
"""Writes the seed files of the image loading fuzzer: small PNG, JPEG, BMP, WebP, TIFF (12-bit,
16-bit CMYK, premultiplied and undeclared alpha among them), GIF,
JPEG XL, HEIC and AVIF files in the layouts the readers handle (RLE8, RLE4, OS/2 2.x headers
and 2-bit BMPs among them), with metadata, made with Pillow, libjpeg-turbo's, libjxl's and
libheif's tools and by hand. The committed corpus was made by this script and then grown
and merged by the fuzzer itself."""

import hashlib
import io
import struct
import subprocess
import sys
import tempfile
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


def cjpeg(im, *options):
    """The picture through libjpeg-turbo's cjpeg, for what Pillow cannot write (restart
    markers)."""
    return subprocess.run(["cjpeg", *options], input=encoded(im, "PPM"), capture_output=True,
                          check=True).stdout


def cjxl(im, fmt, *options):
    """The picture (saved by Pillow as fmt) through libjxl's cjxl, which takes files only."""
    with tempfile.TemporaryDirectory() as folder:
        src, out = Path(folder) / ("in." + fmt.lower()), Path(folder) / "out.jxl"
        src.write_bytes(encoded(im, fmt, **({"save_all": True, "append_images": [im.rotate(180)]}
                                            if fmt == "GIF" else {})))
        subprocess.run(["cjxl", str(src), str(out), "--quiet", *options], capture_output=True,
                       check=True)
        return out.read_bytes()


def heif_enc(im, fmt, *options):
    """The picture (saved by Pillow as fmt: its EXIF and ICC go along) through libheif's
    heif-enc, as HEIC, or AVIF with -A."""
    with tempfile.TemporaryDirectory() as folder:
        src, out = Path(folder) / ("in." + fmt.lower()), Path(folder) / "out.heif"
        src.write_bytes(im if isinstance(im, bytes) else encoded(im, fmt))
        subprocess.run(["heif-enc", str(src), "-o", str(out), *options], capture_output=True,
                       check=True)
        return out.read_bytes()


def heif_huge(data, width, height):
    """A HEIF file whose every picture declares width x height in its ispe box."""
    out, at = bytearray(data), data.find(b"ispe")
    while at >= 0:
        out[at + 8:at + 16] = struct.pack(">II", width, height)
        at = data.find(b"ispe", at + 4)
    return bytes(out)


def jxl_box(kind, data):
    return struct.pack(">I", 8 + len(data)) + kind + data


def jxl_container(codestream, exif=None, xmp=None):
    """A bare codestream in the container, after an Exif box and an XMP box. Pillow's EXIF
    starts with "Exif\\0\\0": the box's 4-byte offset to the TIFF structure steps over it."""
    out = jxl_box(b"JXL ", b"\r\n\x87\n") + jxl_box(b"ftyp", b"jxl \0\0\0\0jxl ")
    if exif is not None:
        out += jxl_box(b"Exif", struct.pack(">I", 6 if exif[:4] == b"Exif" else 0) + exif)
    if xmp is not None:
        out += jxl_box(b"xml ", xmp)
    return out + jxl_box(b"jxlc", codestream)


def jxl_header_only(width, height):
    """A bare codestream declaring width x height (the 30-bit forms), its metadata all
    defaults, and no frame."""
    bits = [0]  # not in the small form
    for value in (height - 1, None, width - 1):
        if value is None:
            bits += [0, 0, 0]  # no ratio: the width follows
            continue
        bits += [1, 1] + [value >> i & 1 for i in range(30)]
    bits += [1] + [0] * 64  # metadata all defaults, then something of a frame header
    packed = bytes(sum(b << i for i, b in enumerate(bits[k:k + 8])) for k in range(0, len(bits), 8))
    return b"\xff\x0a" + packed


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


def bmp_indexed(bits, stream, compression, width=5, height=3, header=40, top_down=False):
    """An indexed BMP with a full table and the given pixel data (rows or an RLE stream)."""
    colours = 1 << bits
    info = struct.pack("<IiiHH", header, width, -height if top_down else height, 1, bits)
    if header > 16:
        info += struct.pack("<IIiiII", compression, len(stream), 2835, 2835, colours, 0)
        info += bytes(header - len(info))
    table = b"".join(struct.pack("<I", (16 + 15 * i) % 256 << 16 | (240 - 13 * i) % 256 << 8 | i)
                     for i in range(colours))
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset) + info + table + stream


# RLE streams for 5 x 3: runs, an odd absolute run with its padding, a delta, a run past
# the row, an early end of bitmap.
RLE8 = bytes([3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 9, 2, 0, 0, 0, 1])
RLE4 = bytes([5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 0, 2, 0xAB, 0, 1])


def tiff_raw(width, height, bits, samples, photometric, extra=None, ink_set=None):
    """An uncompressed little-endian TIFF in one strip, of samples a pixel at bits each
    (8, 12 or 16; 12 packed two to three bytes), with ExtraSamples as given (None: no tag)."""
    count = width * height * samples
    if bits == 12:
        values = [(97 * i) % 4096 for i in range(count + count % 2)]
        data = b"".join(bytes([a >> 4, (a & 15) << 4 | b >> 8, b & 255])
                        for a, b in zip(values[::2], values[1::2]))
    else:
        data = b"".join(struct.pack("<H" if bits == 16 else "<B", (97 * i) % (1 << bits))
                        for i in range(count))
    tags = [(256, 4, 1, width), (257, 4, 1, height), (259, 3, 1, 1), (262, 3, 1, photometric),
            (277, 3, 1, samples), (278, 4, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1)]
    if ink_set is not None:
        tags.append((332, 3, 1, ink_set))
    if extra is not None:
        tags.append((338, 3, 1, extra))
    blobs = struct.pack("<" + "H" * samples, *([bits] * samples))
    entries = len(tags) + 2  # with BitsPerSample and StripOffsets
    directory = 8
    after = directory + 2 + 12 * entries + 4
    bits_at, strip_at = after, after + len(blobs)
    tags += [(258, 3, samples, bits_at if samples > 2 else bits), (273, 4, 1, strip_at)]
    out = b"II*\0" + struct.pack("<IH", directory, entries)
    for tag, kind, n, value in sorted(tags):
        out += struct.pack("<HHI", tag, kind, n) + struct.pack("<I" if kind == 4 else "<HH", *(
            (value,) if kind == 4 else (value, 0)))
    return out + b"\0\0\0\0" + blobs + data


def exif_orientation(value):
    exif = Image.Exif()
    exif[0x0112] = value
    return exif.tobytes()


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
    # Restart segments of one MCU row: decoded in groups on several threads.
    yield "restarts-420.jpg", cjpeg(picture("RGB", (17, 41)), "-quality", "40", "-restart", "1")
    yield "restarts-444.jpg", cjpeg(picture("RGB", (9, 30)), "-quality", "40", "-sample", "1x1",
                                    "-restart", "1")
    yield "rgb24.bmp", encoded(picture("RGB"), "BMP")
    yield "palette8.bmp", encoded(picture("RGB").convert("P"), "BMP")
    yield "one-bit.bmp", encoded(picture("1"), "BMP")
    yield "core8.bmp", bmp_core(8)
    yield "core4.bmp", bmp_core(4)
    yield "fields565.bmp", bmp_bitfields(16, [0xF800, 0x07E0, 0x001F])
    yield "fields4444.bmp", bmp_bitfields(16, [0x0F00, 0x00F0, 0x000F, 0xF000])
    yield "fields32.bmp", bmp_bitfields(32, [0xFF0000, 0xFF00, 0xFF, 0xFF000000])
    yield "fields10.bmp", bmp_bitfields(32, [0x3FF00000, 0x000FFC00, 0x000003FF])
    yield "rle8.bmp", bmp_indexed(8, RLE8, 1)
    yield "rle4.bmp", bmp_indexed(4, RLE4, 2)
    yield "os2v2-rle8.bmp", bmp_indexed(8, RLE8, 1, header=64)
    yield "os2v2-16.bmp", bmp_indexed(4, bytes(i * 37 % 256 for i in range(12)), 0, header=16)
    yield "two-bit.bmp", bmp_indexed(2, bytes(i * 53 % 256 for i in range(12)), 0)
    yield "two-bit-top-down.bmp", bmp_indexed(2, bytes(i * 29 % 256 for i in range(12)), 0,
                                              top_down=True)
    exif = exif_orientation(6)
    yield "exif.jpg", encoded(picture("RGB", (9, 7)), "JPEG", quality=50, exif=exif,
                              icc_profile=b"\0" * 200)
    yield "cmyk.jpg", encoded(picture("RGB", (9, 7)).convert("CMYK"), "JPEG", quality=50)
    yield "exif.png", encoded(rgba, "PNG", exif=exif, icc_profile=b"\0" * 200)
    yield "lossless.webp", encoded(rgba, "WEBP", lossless=True)
    yield "lossy.webp", encoded(picture("RGB"), "WEBP", quality=50)
    yield "lossy-alpha.webp", encoded(rgba, "WEBP", quality=50, exif=exif)
    yield "animated.webp", encoded(rgba, "WEBP", save_all=True, lossless=True,
                                   append_images=[picture("RGBA", (5, 3)).rotate(180)])
    yield "rgba-lzw.tif", encoded(rgba, "TIFF", compression="tiff_lzw")
    yield "rgb-deflate.tif", encoded(picture("RGB"), "TIFF", compression="tiff_adobe_deflate")
    yield "rgb-jpeg.tif", encoded(picture("RGB", (16, 16)), "TIFF", compression="jpeg")
    yield "gray16.tif", encoded(picture("L").convert("I;16"), "TIFF")
    yield "palette.tif", encoded(picture("RGB").convert("P"), "TIFF")
    yield "pages.tif", encoded(rgba, "TIFF", save_all=True, append_images=[rgba])
    yield "rgb12.tif", tiff_raw(5, 3, 12, 3, 2)
    yield "cmyk16.tif", tiff_raw(5, 3, 16, 4, 5, ink_set=1)
    yield "premultiplied.tif", tiff_raw(5, 3, 8, 4, 2, extra=1)
    yield "undeclared-extra.tif", tiff_raw(5, 3, 8, 4, 2)
    yield "transparent.gif", encoded(picture("RGB").convert("P"), "GIF", transparency=0)
    yield "interlaced.gif", encoded(picture("RGB", (9, 7)).convert("P"), "GIF", interlace=1)
    yield "animated.gif", encoded(picture("RGB").convert("P"), "GIF", save_all=True,
                                  append_images=[picture("RGB").rotate(180).convert("P")])
    yield "lossless.jxl", cjxl(rgba, "PNG", "-d", "0", "-e", "1")
    yield "lossy.jxl", cjxl(picture("RGB", (9, 7)), "PNG", "-d", "2", "-e", "3")
    yield "lossy-alpha.jxl", cjxl(rgba, "PNG", "-d", "1", "-e", "1")
    yield "gray16.jxl", cjxl(picture("L").convert("I;16"), "PNG", "-d", "0", "-e", "1")
    yield "animated.jxl", cjxl(picture("RGB").convert("P"), "GIF", "-d", "0", "-e", "1")
    yield "boxes.jxl", jxl_container(cjxl(picture("RGB"), "PNG", "-d", "0", "-e", "1"), exif,
                                     b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
    yield "header-only.jxl", jxl_header_only(100000, 100000)
    lossless = ["-L", "-p", "chroma=444"]
    yield "rgba.heic", heif_enc(rgba, "PNG", "-q", "50")
    yield "lossless.heic", heif_enc(rgba, "PNG", *lossless)
    yield "exif.heic", heif_enc(encoded(picture("RGB", (9, 7)), "JPEG", quality=50, exif=exif,
                                        icc_profile=b"\0" * 200), "JPEG", "-q", "30")
    yield "deep.heic", heif_enc(picture("L").convert("I;16"), "PNG", "-b", "12", *lossless)
    yield "header-only.heic", heif_huge(heif_enc(picture("RGB"), "PNG", "-q", "10"), 100000,
                                        100000)
    yield "rgba.avif", heif_enc(rgba, "PNG", "-A", "-q", "50")
    yield "lossless.avif", heif_enc(rgba, "PNG", "-A", *lossless)
    yield "exif-420.avif", heif_enc(encoded(picture("RGB", (9, 7)), "JPEG", quality=50,
                                            exif=exif), "JPEG", "-A", "-q", "30")
    yield "deep.avif", heif_enc(picture("L").convert("I;16"), "PNG", "-A", "-b", "12", "-q", "60")


def main():
    """Writes the seeds into the folder named, by name, or by their SHA-1 as libFuzzer
    names its corpus files with --sha1. With --rows, the seeds of the row readers' fuzzer:
    the PNG, JPEG, TIFF and BMP files, each after a byte that chooses the band height."""
    out = Path(sys.argv[1])
    by_hash = "--sha1" in sys.argv[2:]
    rows = "--rows" in sys.argv[2:]
    out.mkdir(parents=True, exist_ok=True)
    for i, (name, data) in enumerate(seeds()):
        if rows:
            if not name.endswith((".png", ".jpg", ".tif", ".bmp")):
                continue
            data = bytes([i * 7 % 37]) + data
        (out / (hashlib.sha1(data).hexdigest() if by_hash else name)).write_bytes(data)


if __name__ == "__main__":
    main()
