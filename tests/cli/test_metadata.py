"""Metadata from input to output, as exiftool reads it: EXIF orientation, XMP and the ICC
profile through every pair of formats that holds them, --strip, --auto-orient for all eight
orientations, geometric operations that leave the orientation tag alone, a JPEG's note on
what it cannot hold, and what info says of the metadata."""

import json
import os
import re
import shutil
import struct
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


def v2_profile(description):
    """An ICC v2 profile of a header, a tag table and one 'desc' tag (textDescriptionType)."""
    text = description.encode("ascii") + b"\0"
    tag = b"desc" + bytes(4) + struct.pack(">I", len(text)) + text + bytes(4 + 4 + 2 + 1 + 67)
    tag += bytes(-len(tag) % 4)
    header = bytearray(128)
    header[8:12] = bytes([2, 0x10, 0, 0])
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    header[68:80] = struct.pack(">iii", 0xF6D6, 0x10000, 0xD32D)  # the D50 illuminant
    table = struct.pack(">I4sII", 1, b"desc", 128 + 16, len(tag))
    profile = header + table + tag
    profile[0:4] = struct.pack(">I", len(profile))
    return bytes(profile)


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

    def tagged(self, fmt, orientation=6, pixels=None, icc=None):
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
                        "-n", "-XMP-dc:Title=Kept", f"-ICC_Profile<={icc or self.icc}", path],
                       check=True)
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

    def test_a_jpeg_leaves_out_an_exif_it_cannot_hold_and_says_so(self):
        # A PNG's eXIf takes any size; a JPEG's APP1 segment 64 KiB.
        src = self.tagged("png")
        subprocess.run([EXIFTOOL, "-q", "-overwrite_original", "-ImageDescription=" + "d" * 70000,
                        src], check=True)
        p = run("invert", src, self.path("kept.png"))
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        big = re.search(r"EXIF (\d+) bytes", run("info", src).stdout.decode())
        self.assertGreater(int(big.group(1)), 65527)
        out = self.path("out.jpg")
        p = run("invert", src, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, f"effects: invert: '{out}': EXIF of {big.group(1)} bytes "
                                   f"left out: a JPEG holds at most 65527\n")
        tags = exif_read(out)
        self.assertNotIn("Orientation", tags)
        self.assertEqual(tags.get("Title"), "Kept")
        self.assertEqual(tags.get("ProfileDescription"), "sRGB built-in")

    def test_info_names_the_orientation_the_icc_profile_and_xmp(self):
        with open(self.icc, "rb") as f:
            srgb = f.read()
        v2, damaged = self.path("v2.icc"), self.path("cut.icc")
        with open(v2, "wb") as f:
            f.write(v2_profile("Hand-made RGB v2"))
        with open(damaged, "wb") as f:
            f.write(srgb[:300])  # its header still says the whole size
        unreadable = (f"unreadable description (the ICC profile is truncated: its header says "
                      f"{len(srgb)} bytes, 300 are there)")
        # (format, orientation, profile, what info says of the profile, its orientation).
        cases = [
            ("jpg", 6, v2, '"Hand-made RGB v2"', "EXIF * bytes, orientation 6"),
            ("png", 3, self.icc, '"sRGB built-in"', "EXIF * bytes, orientation 3"),
            ("webp", 8, damaged, unreadable, "EXIF * bytes, orientation 8"),
            ("tif", 5, self.icc, '"sRGB built-in"', "orientation 5 (TIFF tag)"),
        ]
        for fmt, orientation, icc, profile, oriented in cases:
            with self.subTest(fmt=fmt, icc=icc):
                path = self.tagged(fmt, orientation, icc=icc)
                if icc != damaged:  # the name exiftool reads
                    self.assertEqual(f'"{exif_read(path)["ProfileDescription"]}"', profile)
                p = run("info", path)
                self.assertEqual(p.returncode, 0, p.stderr)
                metadata = "; ".join([oriented, f"ICC profile {os.path.getsize(icc)} bytes, "
                                                f"{profile}", "XMP * bytes"])
                pattern = re.escape(metadata).replace(r"\*", r"\d+")
                self.assertRegex(p.stdout.decode(),
                                 rf"^{re.escape(path)}: .*, capacity \d+ bytes; {pattern}\n$")
        # Without metadata the line ends as it always did; with XMP alone, just that is said.
        plain, xmp_only = self.path("nothing.png"), self.path("xmp.jpg")
        save_png(random_bgra(4, 3, seed=2, alpha=False), plain, "RGB")
        Image.open(plain).save(xmp_only)
        subprocess.run([EXIFTOOL, "-q", "-overwrite_original", "-XMP-dc:Title=Only", xmp_only],
                       check=True)
        p = run("info", plain, xmp_only)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"alpha, capacity \d+ bytes$")
        self.assertRegex(lines[1], r"alpha, capacity \d+ bytes; XMP \d+ bytes$")

    def test_bmp_output_holds_none_and_says_nothing(self):
        out = self.path("out.bmp")
        p = run("invert", self.tagged("jpg"), out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        self.assertNotIn("Orientation", exif_read(out))


if __name__ == "__main__":
    clitest.main()
