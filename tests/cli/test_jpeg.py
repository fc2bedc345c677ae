"""JPEGs written in strips joined by restart markers, as other readers see them: djpeg in
strict mode, jpeginfo's check and Pillow read them without a warning and agree on every
pixel, and the metadata rides along."""

import io
import shutil
import subprocess
import unittest

import numpy as np
from PIL import Image, ImageCms

import clitest
from clitest import Workdir, run

DJPEG = shutil.which("djpeg")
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


if __name__ == "__main__":
    clitest.main()
