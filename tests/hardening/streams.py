"""Hostile inputs that arrive as streams: what is sent first, then what repeats (until the
tool stops reading or a total is reached). Shared by test_streams.py, which checks that each
is refused, and bench/input_limits.py, which measures how fast and in how much memory."""

import os
import struct
import subprocess
import threading
import zlib

import toolrun


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
def png_head(width, height):
    return PNG_SIGNATURE + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))


PNG_1X1_HEAD = png_head(1, 1)
# An ancillary chunk nobody knows, 64 KiB of zeros: legal, skipped by every reader.
UNKNOWN_CHUNK = png_chunk(b"prVt", bytes(1 << 16))


def png_with_text(length):
    """A small PNG whose tEXt chunk declares length bytes (and holds a few)."""
    good = toolrun.small_png()
    at = good.index(b"IDAT") - 4
    return good[:at] + struct.pack(">I", length) + b"tEXt" + b"Comment\0x" + good[at:]


# The limits the tool had by default before it streamed pictures, asked for: the refusals
# below are theirs.
LIMITS = ["--max-pixels", "178956970", "--max-input-bytes", "268435456"]

# (name, first bytes, repeated bytes or None, a part of the message)
STREAMS = [
    ("zeros", b"", bytes(1 << 16), "is not a PNG, JPEG, BMP, WebP, TIFF, GIF, HEIC, AVIF or JPEG XL image"),
    ("random bytes", b"\x00random", os.urandom(1 << 16), "is not a PNG"),
    ("PNG header, then zeros", PNG_1X1_HEAD, bytes(1 << 16), "cannot decode PNG"),
    ("PNG header, then chunks without end", PNG_1X1_HEAD, UNKNOWN_CHUNK,
     "more than a 1 x 1 PNG can hold"),
    ("BMP header of 100000 x 100000", toolrun.bmp_header_only(100000, 100000), bytes(1 << 16),
     "is 100000 x 100000 pixels, more than the limit"),
    ("JPEG start, then fill bytes", b"\xff\xd8", b"\xff" * (1 << 16), "no JPEG frame header"),
    ("WebP header, then zeros", toolrun.webp_lossless_header(4, 4)[:30], bytes(1 << 16),
     "cannot decode WebP"),
    ("GIF screen, then extensions without end", toolrun.gif_screen_only(4, 4)[:-1],
     b"\x21\xfe\xff" + bytes(255) + b"\x00", "more than a 4 x 4 GIF can hold"),
    # TIFF must be seekable: a stream of it is held up to the byte limit, never past it.
    ("TIFF header, then zeros", b"II*\0\x08\0\0\0", bytes(1 << 16),
     "is larger than the input limit of 268435456 bytes"),
    ("PNG tEXt declaring 2^31 - 1 bytes", png_with_text(2**31 - 1), None, "cannot decode PNG"),
    ("PNG zTXt declaring 2^31 - 1 bytes",
     png_with_text(2**31 - 1).replace(b"tEXt", b"zTXt"), None, "cannot decode PNG"),
]


def feed(stdin, head, repeat, total):
    """Writes head, then repeat until total bytes are sent or the reader goes away."""
    try:
        stdin.write(head)
        sent = len(head)
        while repeat is not None and sent < total:
            stdin.write(repeat)
            sent += len(repeat)
    except (BrokenPipeError, OSError):
        pass
    finally:
        try:
            stdin.close()
        except (BrokenPipeError, OSError):
            pass


def run_stream(effects, args, head, repeat, total=4 << 30):
    """Runs the tool with the stream on standard input ("-" in args). Returns (exit status,
    stderr text, the child's resource usage)."""
    p = subprocess.Popen([effects, *map(str, args)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    writer = threading.Thread(target=feed, args=(p.stdin, head, repeat, total))
    writer.start()
    err = p.stderr.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    writer.join()
    return p.returncode, err, usage
