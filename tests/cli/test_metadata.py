"""Metadata from input to output, as exiftool reads it: EXIF orientation, XMP and the ICC
profile through every pair of formats that holds them, --strip, --auto-orient for all eight
orientations, and geometric operations that leave the orientation tag alone."""

import json
import os
import shutil
import subprocess
import unittest

import numpy as np
from PIL import Image, ImageCms

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference

EXIFTOOL = shutil.which("exiftool")
FORMATS = ["jpg", "png", "webp", "tif"]


def exif_read(path):
    out = subprocess.run([EXIFTOOL, "-j", "-n", "-Orientation", "-XMP-dc:Title",
                          "-ICC_Profile:ProfileDescription", "-ImageWidth", "-ImageHeight", path],
                         check=True, capture_output=True).stdout
    return json.loads(out)[0]


# What each orientation does to the stored pixels to show them upright.
UPRIGHT = {
    1: lambda a: a,
    2: lambda a: a[:, ::-1],
    3: lambda a: a[::-1, ::-1],
    4: lambda a: a[::-1],
    5: lambda a: a.transpose(1, 0, 2),
    6: lambda a: np.rot90(a, -1),
    7: lambda a: np.rot90(a, -1)[::-1],
    8: lambda a: np.rot90(a, 1),
}


@unittest.skipUnless(EXIFTOOL, "exiftool (libimage-exiftool-perl) is not installed")
class Metadata(Workdir):
    def setUp(self):
        super().setUp()
        self.icc = self.path("srgb.icc")
        with open(self.icc, "wb") as f:
            f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())

    def tagged(self, fmt, orientation=6, pixels=None):
        """A picture in format fmt with an orientation, an XMP title and an ICC profile."""
        pixels = random_bgra(20, 12, seed=7, alpha=False) if pixels is None else pixels
        png = self.path("plain.png")
        save_png(pixels, png, "RGB")
        path = self.path(f"tagged.{fmt}")
        if fmt == "png":
            shutil.copy(png, path)
        else:
            p = run("rotate-and-mirror", png, self.path("half.png"))
            self.assertEqual(p.returncode, 0, p.stderr)
            options = {"jpg": ["--quality", "100"], "webp": ["--lossless"]}.get(fmt, [])
            p = run("rotate-and-mirror", *options, self.path("half.png"), path)
            self.assertEqual(p.returncode, 0, p.stderr)
        subprocess.run([EXIFTOOL, "-q", "-overwrite_original", f"-Orientation={orientation}",
                        "-n", "-XMP-dc:Title=Kept", f"-ICC_Profile<={self.icc}", path], check=True)
        return path

    def test_every_format_pair_carries_orientation_xmp_and_icc(self):
        for src_fmt in FORMATS:
            src = self.tagged(src_fmt)
            self.assertEqual(exif_read(src).get("Orientation"), 6, src_fmt)
            for out_fmt in FORMATS:
                with self.subTest(src=src_fmt, out=out_fmt):
                    out = self.path(f"out.{out_fmt}")
                    p = run("blur", "--radius", "1", src, out)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    tags = exif_read(out)
                    self.assertEqual(tags.get("Orientation"), 6)
                    self.assertEqual(tags.get("Title"), "Kept")
                    self.assertEqual(tags.get("ProfileDescription"), "sRGB built-in")

    def test_strip_drops_all_metadata(self):
        for fmt in FORMATS:
            with self.subTest(fmt=fmt):
                out = self.path(f"stripped.{fmt}")
                p = run("invert", "--strip", self.tagged(fmt), out)
                self.assertEqual(p.returncode, 0, p.stderr)
                tags = exif_read(out)
                for key in ["Orientation", "Title", "ProfileDescription"]:
                    self.assertNotIn(key, tags)

    def test_auto_orient_turns_the_pixels_and_writes_orientation_1(self):
        pixels = random_bgra(5, 3, seed=11, alpha=False)
        for orientation, upright in UPRIGHT.items():
            for fmt in ["png", "tif"]:
                with self.subTest(orientation=orientation, fmt=fmt):
                    src = self.tagged(fmt, orientation, pixels)
                    out = self.path("upright.png")
                    # Two half turns keep the pixels: what comes out is the oriented input.
                    p = run("rotate-and-mirror", "--auto-orient", src, self.path("mid.png"))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    p = run("rotate-and-mirror", self.path("mid.png"), out)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIsNone(first_difference(upright(pixels), load_bgra(out)))
                    tags = exif_read(out)
                    # TIFF keeps orientation 1 in its own tag (its default), not in EXIF.
                    if orientation != 1 or fmt != "tif":
                        self.assertEqual(tags.get("Orientation"), 1)
                    self.assertEqual(tags.get("Title"), "Kept")

    def test_geometric_operations_leave_the_orientation_tag_as_it_was(self):
        src = self.tagged("jpg", 8)
        for operation in ["rotate-left", "rotate-right", "mirror", "rotate"]:
            with self.subTest(operation=operation):
                out = self.path(f"{operation}.jpg")
                p = run(operation, src, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(exif_read(out).get("Orientation"), 8)

    def test_bmp_output_holds_none_and_says_nothing(self):
        out = self.path("out.bmp")
        p = run("invert", self.tagged("jpg"), out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        self.assertNotIn("Orientation", exif_read(out))


if __name__ == "__main__":
    clitest.main()
