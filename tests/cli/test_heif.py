"""HEIC and AVIF outputs and inputs of the tool: round trips lossy within a tolerance and
lossless exact, the writing options each accepted or refused with one line, truncated files
refused, and the metadata as exiftool reads it (the EXIF orientation becomes the file's
rotation, and EXIF says 1)."""

import json
import os
import shutil
import subprocess
import unittest

import numpy as np
from PIL import ImageCms

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference

EXIFTOOL = shutil.which("exiftool")
IDENTITY = ["rotate-and-mirror"]


def smooth_bgra(width, height, alpha):
    """Ramps a lossy coder keeps within a few levels; with alpha, every alpha value."""
    y, x = np.mgrid[0:height, 0:width]
    a = np.empty((height, width, 4), np.uint8)
    a[..., 0], a[..., 1] = 20 + x * 200 // width, 30 + y * 200 // height
    a[..., 2] = 60 + (x + y) * 100 // (width + height)
    a[..., 3] = (x * 3 + y * 5) % 256 if alpha else 255
    return a


class Heif(Workdir):
    def decode(self, src):
        """Our decoder's pixels of src (as BGRA), through two half turns into a PNG."""
        mid, out = self.path("dec-mid.png"), self.path("dec-out.png")
        for a, b in [(src, mid), (mid, out)]:
            p = run(*IDENTITY, a, b)
            self.assertEqual(p.returncode, 0, p.stderr)
        return load_bgra(out)

    def test_blur_into_heic_and_avif_and_back(self):
        png = self.path("a.png")
        # (output, options, alpha in the source, largest mean error of a colour, of alpha)
        cases = [("b.heic", [], False, 2.0, 0), ("b.avif", [], True, 2.0, 1.0),
                 ("q.heic", ["--quality", "50"], True, 4.0, 2.0),
                 ("s.avif", ["--subsampling", "444", "--quality", "95"], False, 1.0, 0)]
        for name, options, alpha, colour, alpha_error in cases:
            with self.subTest(name=name, options=options):
                src = smooth_bgra(80, 60, alpha)
                save_png(src, png)
                ref, out = self.path("ref.png"), self.path(name)
                p = run("blur", "--radius", "2", png, ref)
                self.assertEqual(p.returncode, 0, p.stderr)
                p = run("blur", "--radius", "2", *options, png, out)
                self.assertEqual((p.returncode, p.stderr), (0, ""))
                want, got = load_bgra(ref).astype(int), self.decode(out).astype(int)
                self.assertEqual(got.shape, want.shape)
                err = np.abs(got - want).mean(axis=(0, 1))
                self.assertLess(err[:3].max(), colour, err)
                self.assertLessEqual(err[3], alpha_error, err)

    def test_lossless_keeps_every_byte(self):
        src = random_bgra(45, 31, seed=5)
        src[0, :4, 3] = [0, 1, 254, 255]
        png = self.path("a.png")
        save_png(src, png)
        for name in ["l.heic", "l.avif"]:
            with self.subTest(name=name):
                half, out = self.path("half-" + name), self.path(name)
                for a, b in [(png, half), (half, out)]:
                    p = run(*IDENTITY, "--lossless", a, b)
                    self.assertEqual((p.returncode, p.stderr), (0, ""))
                self.assertIsNone(first_difference(src, self.decode(out)))

    def test_writing_options_are_accepted_where_they_apply(self):
        png = self.path("a.png")
        save_png(smooth_bgra(40, 30, True), png)
        accepted = [["--quality", "1"], ["--quality", "100"], ["--lossless"],
                    ["--lossless", "--subsampling", "444"], ["--subsampling", "auto"],
                    ["--subsampling", "420"], ["--subsampling", "422"], ["--effort", "0"],
                    ["--effort", "9"], ["--strip"], ["--output-alpha", "drop"]]
        for ext in ["heic", "avif"]:
            for options in accepted:
                with self.subTest(ext=ext, options=options):
                    out = self.path("o." + ext)
                    p = run("invert", *options, png, out)
                    self.assertEqual((p.returncode, p.stderr), (0, ""))
                    self.assertEqual(self.decode(out).shape, (30, 40, 4))

    def test_wrong_writing_options_are_refused_in_one_line(self):
        png = self.path("a.png")
        save_png(smooth_bgra(20, 10, False), png)
        # (options, what the message names)
        refused = [(["--effort", "10"], "--effort"), (["--quality", "0"], "--quality"),
                   (["--subsampling", "411"], "--subsampling"),
                   (["--compression", "5"], "--compression"),
                   (["--progressive"], "--progressive"), (["--distance", "2"], "--distance"),
                   (["--lossless", "--near-lossless", "50"], "--near-lossless"),
                   (["--tiff-compression", "lzw"], "--tiff-compression"),
                   (["--lossless", "--subsampling", "420"], "4:2:0")]
        for ext in ["heic", "avif"]:
            for options, names in refused:
                with self.subTest(ext=ext, options=options):
                    out = self.path("o." + ext)
                    p = run("invert", *options, png, out)
                    self.assertNotEqual(p.returncode, 0)
                    self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                    self.assertIn(names, p.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_truncated_and_damaged_inputs_are_refused_in_one_line(self):
        png = self.path("a.png")
        save_png(random_bgra(30, 20, seed=9), png)
        for ext in ["heic", "avif"]:
            good = self.path("good." + ext)
            p = run("invert", png, good)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(good, "rb") as f:
                data = f.read()
            meta = data.find(b"meta")
            # (name, bytes, what the message says)
            cases = [("cut." + ext, data[:len(data) * 2 // 3], "truncated"),
                     ("cut-meta." + ext, data[:meta + 40], "truncated"),
                     ("sized." + ext, data[:meta - 4] + b"\0\0\0\3" + data[meta:],
                      "impossible size")]
            for name, content, says in cases:
                with self.subTest(name=name):
                    bad = self.path(name)
                    with open(bad, "wb") as f:
                        f.write(content)
                    p = run("invert", bad, self.path("out.png"))
                    self.assertNotEqual(p.returncode, 0)
                    self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                    self.assertIn(f"'{bad}'", p.stderr)
                    self.assertIn(says, p.stderr)
                    self.assertFalse(os.path.exists(self.path("out.png")))


def exif_read(path):
    out = subprocess.run([EXIFTOOL, "-j", "-n", "-Orientation", "-Rotation", "-XMP-dc:Title",
                          "-ICC_Profile:ProfileDescription", "-ImageSize", path],
                         check=True, capture_output=True).stdout
    return json.loads(out)[0]


@unittest.skipUnless(EXIFTOOL, "exiftool (libimage-exiftool-perl) is not installed")
class HeifMetadata(Workdir):
    @classmethod
    def setUpClass(cls):
        version = subprocess.run([EXIFTOOL, "-ver"], capture_output=True, text=True).stdout
        print(f"metadata read by exiftool {version.strip()}")

    def tagged_jpeg(self, pixels):
        """A JPEG of these pixels with orientation 6, an XMP title and the sRGB profile."""
        icc = self.path("srgb.icc")
        with open(icc, "wb") as f:
            f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
        png, jpg = self.path("plain.png"), self.path("tagged.jpg")
        save_png(pixels, png, "RGB")
        p = run(*IDENTITY, "--quality", "100", png, jpg)
        self.assertEqual(p.returncode, 0, p.stderr)
        subprocess.run([EXIFTOOL, "-q", "-overwrite_original", "-Orientation=6", "-n",
                        "-XMP-dc:Title=Kept", f"-ICC_Profile<={icc}", jpg], check=True)
        return jpg

    def test_metadata_goes_in_and_the_orientation_becomes_the_rotation(self):
        pixels = random_bgra(24, 16, seed=3, alpha=False)
        jpg = self.tagged_jpeg(pixels)
        for ext in ["heic", "avif"]:
            with self.subTest(ext=ext):
                out = self.path("out." + ext)
                p = run("invert", "--lossless", jpg, out)
                self.assertEqual((p.returncode, p.stderr), (0, ""))
                tags = exif_read(out)
                # irot 270 (anticlockwise) is orientation 6; the EXIF says 1, so that no
                # reader turns the picture twice; the picture shows 16 x 24.
                self.assertEqual(tags.get("Orientation"), 1)
                self.assertEqual(tags.get("Rotation"), 270)
                self.assertEqual(tags.get("ImageSize"), "16 24")
                self.assertEqual(tags.get("Title"), "Kept")
                self.assertEqual(tags.get("ProfileDescription"), "sRGB built-in")
                # Read back: the picture as shown, the metadata on to the next file.
                back = self.path("back.png")
                p = run(*IDENTITY, out, back)
                self.assertEqual((p.returncode, p.stderr), (0, ""))
                self.assertEqual(load_bgra(back).shape, (24, 16, 4))
                tags = exif_read(back)
                self.assertEqual((tags.get("Orientation"), tags.get("Title")), (1, "Kept"))

    def test_strip_writes_none(self):
        jpg = self.tagged_jpeg(random_bgra(24, 16, seed=4, alpha=False))
        for ext in ["heic", "avif"]:
            with self.subTest(ext=ext):
                out = self.path("stripped." + ext)
                p = run("invert", "--strip", jpg, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                tags = exif_read(out)
                for key in ["Orientation", "Rotation", "Title", "ProfileDescription"]:
                    self.assertNotIn(key, tags)
                self.assertEqual(tags.get("ImageSize"), "24 16")


if __name__ == "__main__":
    clitest.main()
