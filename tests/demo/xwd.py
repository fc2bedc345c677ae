"""Reads the window dumps that xwd writes (true-colour visuals) into RGB arrays.

As a script: xwd.py DUMP.xwd OUT.png converts one dump to PNG.
"""
import struct
import sys

import numpy as np

_FIELDS = (
    "header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height "
    "xoffset byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel "
    "bytes_per_line visual_class red_mask green_mask blue_mask bits_per_rgb "
    "colormap_entries ncolors window_width window_height window_x window_y "
    "window_bdrwidth"
).split()

_Z_PIXMAP = 2
_TRUE_COLOR, _DIRECT_COLOR = 4, 5


def _index(pixels, mask):
    shift = (mask & -mask).bit_length() - 1
    return (pixels & mask) >> shift, bin(mask).count("1")


def _channel(pixels, mask):
    value, width = _index(pixels, mask)
    if width == 8:
        return value.astype(np.uint8)
    return (value * 255 // ((1 << width) - 1)).astype(np.uint8)


def _colormap_channel(pixels, mask, colormap, which):
    """A direct-colour channel: the pixel's index for it, looked up in the dumped map."""
    value, width = _index(pixels, mask)
    table = np.arange(1 << width, dtype=np.uint32) * 255 // ((1 << width) - 1)
    for entry, red, green, blue in colormap:
        index, _ = _index(np.uint32(entry), mask)
        table[int(index)] = (red, green, blue)[which] >> 8
    return table[value].astype(np.uint8)


def read(data):
    """Returns an H x W x 3 uint8 array of the dump's pixels."""
    header = dict(zip(_FIELDS, struct.unpack(">25I", data[:100])))
    if header["file_version"] != 7 or header["pixmap_format"] != _Z_PIXMAP:
        raise ValueError("not a Z-pixmap dump of version 7")
    if header["visual_class"] not in (_TRUE_COLOR, _DIRECT_COLOR):
        raise ValueError("only true-colour dumps are read")
    bpp = header["bits_per_pixel"]
    if bpp not in (24, 32):
        raise ValueError(f"{bpp} bits per pixel not read")
    w, h, stride = header["pixmap_width"], header["pixmap_height"], header["bytes_per_line"]
    colormap_at = header["header_size"]
    colormap = [
        struct.unpack(">I3H", data[colormap_at + 12 * i : colormap_at + 12 * i + 10])
        for i in range(header["ncolors"])
    ]
    start = colormap_at + 12 * header["ncolors"]
    rows = np.frombuffer(data, np.uint8, stride * h, start).reshape(h, stride)
    n = bpp // 8
    raw = rows[:, : w * n].reshape(h, w, n).astype(np.uint32)
    if header["byte_order"] != 0:  # MSBFirst
        raw = raw[:, :, ::-1]
    pixels = np.zeros((h, w), np.uint32)
    for i in range(n):
        pixels |= raw[:, :, i] << (8 * i)
    masks = [header[m] for m in ("red_mask", "green_mask", "blue_mask")]
    if header["visual_class"] == _DIRECT_COLOR and colormap:
        return np.dstack([_colormap_channel(pixels, m, colormap, i) for i, m in enumerate(masks)])
    return np.dstack([_channel(pixels, m) for m in masks])


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: xwd.py DUMP.xwd OUT.png\n")
        return 2
    from PIL import Image

    with open(argv[1], "rb") as f:
        Image.fromarray(read(f.read()), "RGB").save(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
