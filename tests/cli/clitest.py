"""Shared helpers of the command-line tests: running the tool and the reference program,
making test images, and moving pixels between Pillow, numpy and raw BGRA files."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

EFFECTS = None
REFERENCE = None


def main():
    """Runs the unittest cases of the calling module with --effects and --reference."""
    global EFFECTS, REFERENCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--effects", required=True)
    parser.add_argument("--reference", required=True)
    args, rest = parser.parse_known_args()
    EFFECTS, REFERENCE = args.effects, args.reference
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


class Workdir(unittest.TestCase):
    """A test case with a fresh scratch directory."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="effects-cli-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


def run(*args, stdin=None):
    """Runs the tool; returns the completed process (bytes stdout, text stderr)."""
    p = subprocess.run([EFFECTS, *map(str, args)], input=stdin, capture_output=True)
    p.stderr = p.stderr.decode("utf-8", "replace")
    return p


def reference(case, out_raw, in_raw, second_raw=None, mask_raw=None):
    cmd = [REFERENCE, case, out_raw, in_raw, second_raw or "-"]
    if mask_raw:
        cmd.append(mask_raw)
    subprocess.run(cmd, check=True)
    return read_raw(out_raw)


def random_bgra(width, height, seed, alpha=True):
    rng = np.random.RandomState(seed)
    a = rng.randint(0, 256, size=(height, width, 4), dtype=np.uint8)
    if not alpha:
        a[..., 3] = 255
    return a


def save_png(bgra, path, mode="RGBA"):
    """Saves a BGRA array through Pillow (mode RGBA or RGB)."""
    rgba = bgra[..., [2, 1, 0, 3]]
    Image.fromarray(np.ascontiguousarray(rgba), "RGBA").convert(mode).save(path, format="PNG")


def load_bgra(path):
    """Decodes any image with Pillow into a BGRA array (alpha 255 where the file has none)."""
    with Image.open(path) as im:
        rgba = np.asarray(im.convert("RGBA"))
    return np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])


def write_raw(bgra, path):
    h, w = bgra.shape[:2]
    with open(path, "wb") as f:
        f.write(struct.pack("<II", w, h))
        f.write(np.ascontiguousarray(bgra, dtype=np.uint8).tobytes())


def read_raw(path):
    with open(path, "rb") as f:
        w, h = struct.unpack("<II", f.read(8))
        return np.frombuffer(f.read(), dtype=np.uint8).reshape(h, w, 4).copy()


def first_difference(expected, actual):
    """A readable description of where two pixel arrays differ, or None."""
    if expected.shape != actual.shape:
        return f"shape {actual.shape} instead of {expected.shape}"
    diff = np.argwhere(expected != actual)
    if len(diff) == 0:
        return None
    y, x, c = diff[0]
    return (f"{len(diff)} bytes differ; first at x={x} y={y} channel {'bgra'[c]}: "
            f"{actual[y, x, c]} instead of {expected[y, x, c]}")
