"""JPEG XL through the tool: lossless outputs keep every byte (djxl reads the same), lossy
ones stay close at each distance and grow smaller with it, --lossless, --distance and
--effort taken and their wrong uses refused, EXIF orientation and XMP as exiftool reads
them and the ICC profile carried to the next output, info's line, and truncated files."""

import os
import shutil
import subprocess

import numpy as np

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference
from PIL import ImageCms

from test_metadata import exif_read

DJXL = "/usr/bin/djxl"
EXIFTOOL = shutil.which("exiftool")


def smooth_bgra(width, height):
    """Ramps a lossy coder keeps within a few levels, with an alpha ramp."""
    y, x = np.mgrid[0:height, 0:width]
    a = np.empty((height, width, 4), np.uint8)
    a[..., 0], a[..., 1], a[..., 2] = x * 200 // width, y * 200 // height, (x + y) * 100 // (
        width + height) + 50
    a[..., 3] = 255 - x * 100 // width
    return a


class Jxl(Workdir):
    def to_png(self, src):
        """Our reading of src (as BGRA), through two half turns into a PNG Pillow reads."""
        mid, out = self.path("dec-mid.png"), self.path("dec-out.png")
        for a, b in [(src, mid), (mid, out)]:
            p = run("rotate-and-mirror", a, b)
            self.assertEqual(p.returncode, 0, p.stderr)
        return load_bgra(out)

    def write(self, src_png, out, *options):
        """src_png to out through two half turns (the same pixels), with options on the last."""
        mid = self.path("half.png")
        p = run("rotate-and-mirror", src_png, mid)
        self.assertEqual(p.returncode, 0, p.stderr)
        p = run("rotate-and-mirror", *options, mid, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p

    def test_lossless_keeps_every_byte_and_djxl_reads_the_same(self):
        # djxl is libjxl's own tool (the same library): it checks how we feed and read
        # libjxl, not libjxl.
        print(subprocess.run([DJXL, "--version"], capture_output=True, text=True).stdout
              .splitlines()[0])
        src = random_bgra(41, 29, seed=5)
        src[0, :5, 3] = [0, 1, 127, 128, 254]
        png = self.path("src.png")
        save_png(src, png)
        for effort in ["1", "3", "9"]:
            with self.subTest(effort=effort):
                out = self.path(f"e{effort}.jxl")
                self.write(png, out, "--lossless", "--effort", effort)
                self.assertIsNone(first_difference(src, self.to_png(out)), "our reading")
                theirs = self.path("djxl.png")
                subprocess.run([DJXL, "--quiet", out, theirs], check=True, capture_output=True)
                self.assertIsNone(first_difference(src, load_bgra(theirs)), "djxl's reading")

    def test_lossy_distances_stay_close_and_shrink_the_file(self):
        src = smooth_bgra(96, 64)
        png = self.path("src.png")
        save_png(src, png)
        sizes = []
        for distance, mean in [("0.5", 1.5), ("1", 2.5), ("3", 5.0)]:
            with self.subTest(distance=distance):
                out = self.path(f"d{distance}.jxl")
                self.write(png, out, "--distance", distance, "--effort", "3")
                sizes.append(os.path.getsize(out))
                back = self.to_png(out).astype(int)
                self.assertLess(np.abs(back[..., :3] - src[..., :3]).mean(), mean)
                self.assertLessEqual(np.abs(back[..., 3] - src[..., 3]).max(), 8)
        self.assertEqual(sizes, sorted(sizes, reverse=True))
        # Without --distance, distance 1.
        out = self.path("default.jxl")
        self.write(png, out, "--effort", "3")
        with open(out, "rb") as f, open(self.path("d1.jxl"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_wrong_settings_are_refused(self):
        png = self.path("src.png")
        save_png(random_bgra(6, 5, seed=2), png)
        cases = [
            (["--lossless", "--distance", "2"], "o.jxl",
             "--distance cannot apply to JPEG XL output"),
            (["--effort", "0"], "o.jxl", "--effort 0 is out of range for JPEG XL output"),
            (["--effort", "10"], "o.jxl", "--effort: '10' is out of range"),
            (["--distance", "25.5"], "o.jxl", "--distance: '25.5' is out of range"),
            (["--distance", "-1"], "o.jxl", "--distance"),
            (["--quality", "80"], "o.jxl", "--quality cannot apply to JPEG XL output"),
            (["--near-lossless", "60"], "o.jxl", "--near-lossless cannot apply to JPEG XL"),
            (["--distance", "1"], "o.webp", "--distance cannot apply to WebP output"),
        ]
        for options, out, message in cases:
            with self.subTest(options=options, out=out):
                p = run("invert", *options, png, self.path(out))
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(message, p.stderr)
                self.assertFalse(os.path.exists(self.path(out)))
        # The ends of the ranges are taken.
        for options in [["--distance", "0"], ["--distance", "25"], ["--effort", "1"]]:
            with self.subTest(options=options):
                p = run("invert", *options, png, self.path("ok.jxl"))
                self.assertEqual(p.returncode, 0, p.stderr)

    @clitest.unittest.skipUnless(EXIFTOOL, "exiftool (libimage-exiftool-perl) is not installed")
    def test_metadata_as_exiftool_reads_it(self):
        src = random_bgra(20, 12, seed=7, alpha=False)
        png = self.path("src.png")
        save_png(src, png, "RGB")
        icc = self.path("srgb.icc")
        with open(icc, "wb") as f:
            f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
        subprocess.run([EXIFTOOL, "-q", "-overwrite_original", "-Orientation=6", "-n",
                        "-XMP-dc:Title=Kept", f"-ICC_Profile<={icc}", png], check=True)
        for options in [["--lossless"], ["--distance", "1"]]:
            with self.subTest(options=options):
                out = self.path("tagged.jxl")
                p = run("blur", "--radius", "1", *options, png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                print("exiftool", subprocess.run([EXIFTOOL, "-ver"], capture_output=True,
                                                 text=True).stdout.strip())
                tags = exif_read(out)
                self.assertEqual(tags.get("Orientation"), 6)
                self.assertEqual(tags.get("Title"), "Kept")
                # The profile is inside the codestream, where exiftool does not look: the
                # next output shows it, and info names it.
                p = run("info", out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(b'"sRGB built-in"', p.stdout)
                self.assertIn(b"orientation 6", p.stdout)
                again = self.path("again.png")
                p = run("blur", "--radius", "1", out, again)
                self.assertEqual(p.returncode, 0, p.stderr)
                tags = exif_read(again)
                self.assertEqual(tags.get("ProfileDescription"), "sRGB built-in")
                self.assertEqual(tags.get("Orientation"), 6)
                self.assertEqual(tags.get("Title"), "Kept")
                # --strip writes none of it.
                p = run("blur", "--radius", "1", "--strip", *options, png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                tags = exif_read(out)
                self.assertNotIn("Orientation", tags)
                self.assertNotIn("Title", tags)
        # --auto-orient turns the pixels: the stored 20 x 12 shows 12 x 20.
        out = self.path("upright.jxl")
        p = run("rotate-and-mirror", "--auto-orient", "--lossless", png, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        p = run("info", out)
        self.assertIn(b"JPEG XL, 12 x 20", p.stdout)

    def test_info_and_truncated_files(self):
        png = self.path("src.png")
        save_png(random_bgra(30, 20, seed=9), png)
        out = self.path("o.jxl")
        self.write(png, out, "--lossless")
        p = run("info", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"o.jxl: JPEG XL, 30 x 20, 8-bit RGBA", p.stdout)
        with open(out, "rb") as f:
            data = f.read()
        cut = self.path("cut.jxl")
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        p = run("invert", cut, self.path("never.png"))
        self.assertEqual(p.returncode, 1)
        # Debian's libjxl 0.7 prints its own diagnostics first; ours is the last line.
        self.assertEqual(p.stderr.splitlines()[-1],
                         f"effects: invert: cannot decode JPEG XL '{cut}': the file is truncated")
        self.assertFalse(os.path.exists(self.path("never.png")))
        # Through standard input and output as well.
        p = run("rotate-and-mirror", "--lossless", "--format", "jxl", "-", "-", stdin=data)
        self.assertEqual(p.returncode, 0, p.stderr)
        back = self.path("back.jxl")
        with open(back, "wb") as f:
            f.write(p.stdout)
        self.assertIsNone(first_difference(load_bgra(png)[::-1, ::-1], self.to_png(back)))


if __name__ == "__main__":
    clitest.main()
