"""JPEGs written in strips joined by restart markers, as other readers see them: djpeg in
strict mode, jpeginfo's check and Pillow read them without a warning and agree on every
pixel, and the metadata rides along. The writing options give the library's bytes (through
the Python module, which calls it), damaged files read as djpeg reads them, cut ones are
refused, and a profile too large for a JPEG is left out with a note."""

import importlib
import io
import os
import shutil
import subprocess
import sys
import unittest

import numpy as np
from PIL import Image, ImageCms, JpegImagePlugin

import clitest
from clitest import Workdir, run

DJPEG = shutil.which("djpeg")
DJPEG = "/usr/bin/djpeg" if os.path.exists("/usr/bin/djpeg") else DJPEG
JPEGINFO = shutil.which("jpeginfo")


def markers(data):
    """The markers before the scan, in order, and the restart markers in the scan."""
    head, pos = [], 2
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker = data[pos + 1]
        head.append(marker)
        if marker == 0xDA:
            break
        pos += 2 + int.from_bytes(data[pos + 2:pos + 4], "big")
    scan = data[pos:]
    restarts = [scan[i + 1] for i in range(len(scan) - 1)
                if scan[i] == 0xFF and 0xD0 <= scan[i + 1] <= 0xD7]
    return head, restarts


def photo(width, height):
    """Ramps and noise: every block has something to code."""
    y, x = np.mgrid[0:height, 0:width]
    a = np.stack([x * 255 // width, y * 255 // height, (x * 3 + y) % 256], -1)
    noise = np.random.RandomState(5).randint(-3, 4, a.shape)
    return Image.fromarray((a + noise).clip(0, 255).astype(np.uint8), "RGB")


@unittest.skipUnless(DJPEG and JPEGINFO, "djpeg (libjpeg-turbo-progs) or jpeginfo is missing")
class JpegStrips(Workdir):
    def test_other_readers_accept_the_joined_file_and_agree(self):
        src = photo(1203, 1001)
        icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        exif = Image.Exif()
        exif[0x0112] = 1
        exif[0x010E] = "strips"  # ImageDescription
        png = self.path("src.png")
        src.save(png, icc_profile=icc, exif=exif.tobytes())
        # 4:4:4 at quality 90, 4:2:0 below it.
        for quality in (90, 75):
            with self.subTest(quality=quality):
                out = self.path(f"o{quality}.jpg")
                p = run("rotate-and-mirror", "--quality", str(quality), png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(out, "rb") as f:
                    data = f.read()
                head, restarts = markers(data)
                self.assertIn(0xDD, head, "a restart interval")
                self.assertGreater(len(restarts), 1)
                self.assertEqual(restarts, [0xD0 + i % 8 for i in range(len(restarts))])

                p = subprocess.run([JPEGINFO, "-c", out], capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                self.assertEqual(p.stdout.split()[-1], "OK", p.stdout)
                self.assertIn("1203 x 1001", p.stdout)
                p = subprocess.run([DJPEG, "-strict", "-pnm", out], capture_output=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, b"")
                theirs = np.asarray(Image.open(io.BytesIO(p.stdout)).convert("RGB")).astype(int)

                with Image.open(out) as im:
                    self.assertEqual(im.size, (1203, 1001))
                    self.assertEqual(im.info.get("icc_profile"), icc)
                    self.assertEqual(im.getexif().get(0x010E), "strips")
                    pillow = np.asarray(im.convert("RGB")).astype(int)
                self.assertEqual(np.abs(pillow - theirs).max(), 0, "djpeg and Pillow")
                # The source turned a half turn, within what JPEG loses.
                self.assertLess(np.abs(pillow - np.asarray(src)[::-1, ::-1]).mean(), 4.0)



def library():
    """The Python module of the build the tool belongs to, or None (built without it)."""
    package = os.path.join(os.path.dirname(os.path.abspath(clitest.EFFECTS)), os.pardir,
                           os.pardir, "python", "package")
    if not os.path.isdir(package):
        return None
    sys.path.insert(0, package)
    try:
        return importlib.import_module("effects")
    except ImportError:
        return None


def frame_marker(data):
    """The frame header's marker: 0xC0 baseline, 0xC2 progressive."""
    head, _ = markers(data)
    return next(m for m in head if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC))


class WritingOptions(Workdir):
    def test_the_tools_options_write_the_librarys_bytes(self):
        effects = library()
        if effects is None:
            self.skipTest("the Python module is not built")
        src = photo(517, 389)
        png = self.path("src.png")
        src.save(png)
        picture = effects.load(png)
        inverted = effects.invert(picture)
        # (output, the tool's options, encode's options, frame marker, Pillow's sampling)
        cases = [
            ("jpg", ["--progressive"], {"progressive": True}, 0xC2, 0),
            ("jpg", ["--subsampling", "422"], {"subsampling": "422"}, 0xC0, 1),
            ("jpg", ["--progressive", "--subsampling", "420", "--quality", "95"],
             {"progressive": True, "subsampling": "420", "quality": 95}, 0xC2, 2),
            ("jpg", ["--subsampling", "444", "--quality", "60"],
             {"subsampling": "444", "quality": 60}, 0xC0, 0),
            ("webp", ["--effort", "0"], {"effort": 0}, None, None),
            ("webp", ["--effort", "6", "--quality", "70"], {"effort": 6, "quality": 70},
             None, None),
            ("webp", ["--lossless", "--near-lossless", "60"],
             {"lossless": True, "near_lossless": 60}, None, None),
            ("webp", ["--lossless", "--effort", "1"], {"lossless": True, "effort": 1},
             None, None),
        ]
        for ext, args, options, marker, sampling in cases:
            with self.subTest(args=args):
                out = self.path("out." + ext)
                p = run("invert", *args, png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(out, "rb") as f:
                    data = f.read()
                self.assertEqual(data, effects.encode(inverted, ext, **options))
                if marker is not None:
                    self.assertEqual(frame_marker(data), marker)
                    with Image.open(out) as im:
                        self.assertEqual(JpegImagePlugin.get_sampling(im), sampling)

    def test_near_lossless_keeps_each_channel_within_its_bound(self):
        src = photo(301, 203)
        png = self.path("src.png")
        src.save(png)
        ours = 255 - np.asarray(src).astype(int)
        sizes = {}
        for level, bound in [(100, 0), (80, 1), (60, 2), (20, 8)]:
            with self.subTest(level=level):
                out = self.path(f"n{level}.webp")
                p = run("invert", "--lossless", "--near-lossless", level, png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                with Image.open(out) as im:
                    back = np.asarray(im.convert("RGB")).astype(int)
                self.assertLessEqual(np.abs(back - ours).max(), bound)
                sizes[level] = os.path.getsize(out)
        self.assertLess(sizes[60], sizes[100])


@unittest.skipUnless(DJPEG, "djpeg (libjpeg-turbo-progs) is missing")
class DamagedFiles(Workdir):
    def setUp(self):
        super().setUp()
        p = subprocess.run([DJPEG, "-version"], capture_output=True, text=True)
        print("\ncompared with djpeg:", (p.stdout + p.stderr).strip(), file=sys.stderr)
        png = self.path("src.png")
        photo(1600, 1200).save(png)
        good = self.path("good.jpg")
        p = run("rotate-and-mirror", "--quality", "80", png, good)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(good, "rb") as f:
            self.good = f.read()

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_file_djpeg_reads_with_a_warning_is_its_picture_with_a_note(self):
        flipped = bytearray(self.good)
        third = self.good.index(b"\xff\xd1") + 2
        for i in range(third + 10, third + 60):
            if 0xFF not in (flipped[i], flipped[i - 1], flipped[i] ^ 0x5A):
                flipped[i] ^= 0x5A
        short = self.good.index(b"\xff\xd5")
        cases = [
            ("one segment's data changed", bytes(flipped), "Corrupt JPEG data"),
            ("one segment cut short", self.good[:short - 200] + self.good[short:],
             "premature end of data segment"),
            ("bytes before EOI", self.good[:-2] + bytes(range(1, 41)) + b"\xff\xd9",
             "extraneous bytes before marker 0xd9"),
        ]
        for name, data, warning in cases:
            with self.subTest(case=name):
                src = self.write("damaged.jpg", data)
                p = subprocess.run([DJPEG, "-ppm", src], capture_output=True)
                self.assertEqual(p.returncode, 2, "djpeg warns")
                self.assertIn(warning, p.stderr.decode())
                theirs = np.asarray(Image.open(io.BytesIO(p.stdout)).convert("RGB")).astype(int)
                out = self.path("out.png")
                p = run("invert", src, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                lines = p.stderr.splitlines()
                self.assertEqual(len(lines), 1, p.stderr)
                self.assertTrue(lines[0].startswith(
                    f"effects: invert: '{src}': damaged data read as libjpeg reads them: "),
                    lines[0])
                self.assertIn(warning, lines[0])
                with Image.open(out) as im:
                    ours = 255 - np.asarray(im.convert("RGB")).astype(int)
                self.assertEqual(np.abs(ours - theirs).max(), 0)

    def test_a_cut_file_is_refused_as_truncated(self):
        sos = self.good.index(b"\xff\xda")
        cases = [
            ("cut in the middle", self.good[:len(self.good) // 2], "the file is truncated in "),
            ("no EOI marker", self.good[:-2], "the file is truncated in "),
            ("cut, EOI after", self.good[:len(self.good) // 2] + b"\xff\xd9",
             "the file is truncated: its scan's data end in "),
            ("cut in the headers", self.good[:sos], "the file is truncated before its first scan"),
            ("cut in an APP segment", self.good[:2] + b"\xff\xe1\x10\x00" + b"x" * 100,
             "the file is truncated before its frame header"),
        ]
        for name, data, message in cases:
            with self.subTest(case=name):
                src = self.write("cut.jpg", data)
                out = self.path("out.png")
                p = run("invert", src, out)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
                self.assertIn(f"cannot decode JPEG '{src}': {message}", p.stderr)
                self.assertFalse(os.path.exists(out))


class LargeProfile(Workdir):
    def test_a_profile_too_large_for_a_jpeg_is_left_out_with_a_note(self):
        most = 255 * 65519
        src = self.path("big.webp")
        # The profile rides in a WebP, which holds any size; only the JPEG output drops it.
        Image.new("RGB", (16, 16), (1, 2, 3)).save(src, lossless=True,
                                                    icc_profile=b"\x07" * (most + 1))
        out = self.path("out.jpg")
        p = run("invert", src, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, f"effects: invert: '{out}': the ICC profile of {most + 1} "
                         f"bytes left out: a JPEG holds at most {most}\n")
        with Image.open(out) as im:
            self.assertIsNone(im.info.get("icc_profile"))
        # A format that holds it keeps it, without a word.
        out = self.path("out.webp")
        p = run("invert", src, out)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        with Image.open(out) as im:
            self.assertEqual(len(im.info.get("icc_profile", b"")), most + 1)


if __name__ == "__main__":
    clitest.main()
