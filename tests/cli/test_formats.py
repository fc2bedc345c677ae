"""WebP, TIFF and GIF beside PNG, JPEG and BMP: round trips through every writable format,
files written by Pillow and vips read as Pillow reads them, 16-bit samples reduced with
rounding (and said once), CMYK JPEGs converted, first pages and frames, standard input and
output."""

import struct
import subprocess
import zlib

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference

IDENTITY = ["rotate-and-mirror"]


def rgba_of(bgra):
    return np.ascontiguousarray(bgra[..., [2, 1, 0, 3]])


class Formats(Workdir):
    def decode(self, src):
        """Our decoder's pixels of src (as BGRA), through two half turns into a PNG."""
        mid, out = self.path("dec-mid.png"), self.path("dec-out.png")
        for a, b in [(src, mid), (mid, out)]:
            p = run(*IDENTITY, a, b)
            self.assertEqual(p.returncode, 0, p.stderr)
        return load_bgra(out)

    def test_lossless_outputs_keep_every_byte_and_read_back_in_pillow(self):
        src = random_bgra(37, 23, seed=3)
        src[0, :5, 3] = [0, 1, 127, 128, 254]
        png = self.path("src.png")
        save_png(src, png)
        # (output name, options)
        cases = [("o.png", []), ("o.bmp", []), ("o.webp", ["--lossless"]),
                 ("o-none.tif", ["--tiff-compression", "none"]), ("o-lzw.tif", []),
                 ("o-deflate.tif", ["--tiff-compression", "deflate"])]
        for name, options in cases:
            with self.subTest(name=name):
                out = self.path(name)
                p = run(*IDENTITY, *options, png, self.path("half" + name))
                self.assertEqual(p.returncode, 0, p.stderr)
                p = run(*IDENTITY, *options, self.path("half" + name), out)
                self.assertEqual(p.returncode, 0, p.stderr)
                theirs = load_bgra(out)
                if name.endswith(".bmp"):
                    # Pillow reads no alpha from 32-bit BMPs.
                    theirs[..., 3] = src[..., 3]
                self.assertIsNone(first_difference(src, theirs), "Pillow's reading")
                self.assertIsNone(first_difference(src, self.decode(out)), "our reading")

    def test_lossy_outputs_stay_close_and_read_as_pillow_reads_them(self):
        src = random_bgra(40, 32, seed=4, alpha=False)
        # A smooth picture: lossy coders keep it within a few levels.
        y, x = np.mgrid[0:32, 0:40]
        src[..., 0], src[..., 1], src[..., 2] = x * 6, y * 7, (x + y) * 3
        png = self.path("src.png")
        save_png(src, png, "RGB")
        for name, options in [("o.jpg", ["--quality", "95"]), ("o.webp", ["--quality", "95"]),
                              ("o.tif", ["--tiff-compression", "jpeg", "--quality", "95"])]:
            with self.subTest(name=name):
                out = self.path(name)
                p = run("rotate-and-mirror", *options, png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                theirs = load_bgra(out).astype(int)
                diff = np.abs(theirs - src[::-1, ::-1].astype(int))
                self.assertLess(diff[..., :3].mean(), 3.0)
                # The same file read by us and by Pillow (both libjpeg-turbo, libwebp,
                # libtiff): within one level (colour conversion rounding).
                ours = self.decode(out).astype(int)
                self.assertLessEqual(np.abs(ours - theirs).max(), 1, name)

    def test_files_from_other_writers_read_as_pillow_reads_them(self):
        rgba = rgba_of(random_bgra(29, 17, seed=6))
        rgb = np.ascontiguousarray(rgba[..., :3])
        gray = np.ascontiguousarray(rgba[..., 0])
        pictures = {
            "RGBA": Image.fromarray(rgba, "RGBA"),
            "RGB": Image.fromarray(rgb, "RGB"),
            "L": Image.fromarray(gray, "L"),
            "LA": Image.fromarray(np.dstack([gray, rgba[..., 3]]), "LA"),
            "P": Image.fromarray(rgb, "RGB").quantize(32),
            "1": Image.fromarray(gray, "L").convert("1"),
            "CMYK": Image.fromarray(rgba, "RGBA").convert("RGB").convert("CMYK"),
        }
        # (name, Pillow mode, save arguments)
        cases = [
            ("rgba-lossless.webp", "RGBA", dict(lossless=True)),
            ("rgb-lossless.webp", "RGB", dict(lossless=True)),
            ("rgba-lossy.webp", "RGBA", dict(quality=80)),
            ("rgb-lossy.webp", "RGB", dict(quality=80)),
        ]
        for mode in ["RGBA", "RGB", "L", "LA", "P", "1", "CMYK"]:
            for compression in [None, "tiff_lzw", "tiff_adobe_deflate", "packbits"]:
                if mode == "1" and compression == "packbits":
                    continue
                cases.append((f"{mode}-{compression}.tif", mode, dict(compression=compression)))
        cases.append(("rgb-jpeg.tif", "RGB", dict(compression="jpeg", quality=90)))
        for name, mode, args in cases:
            with self.subTest(name=name):
                path = self.path(name)
                pictures[mode].save(path, **{k: v for k, v in args.items() if v is not None})
                expected = load_bgra(path)
                ours = self.decode(path)
                if "lossy" in name or "jpeg" in name:
                    self.assertLessEqual(np.abs(ours.astype(int) - expected).max(), 1)
                else:
                    # CMYK too: Pillow's conversion from RGB leaves K at 0, where its way
                    # back (255 - C - K) and libtiff's (multiplying the inks) agree.
                    self.assertIsNone(first_difference(expected, ours))

    def test_png_of_many_blocks_is_one_zlib_stream_pillow_reads(self):
        # 700 x 500 RGBA: 1.4 MB of filtered rows, compressed in several blocks at once.
        y, x = np.mgrid[0:500, 0:700]
        src = random_bgra(700, 500, seed=8)
        src[..., 0], src[..., 1] = (x + src[..., 0] % 9) % 256, (y * 3) % 256
        png = self.path("src.png")
        save_png(src, png)
        for level in [0, 1, 6, 9]:
            with self.subTest(level=level):
                half, out = self.path("half.png"), self.path(f"o{level}.png")
                for a, b in [(png, half), (half, out)]:
                    p = run(*IDENTITY, "--compression", level, a, b)
                    self.assertEqual(p.returncode, 0, p.stderr)
                with open(out, "rb") as f:
                    data = f.read()
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                pos, idat, types = 8, b"", []
                while pos < len(data):
                    (n,) = struct.unpack(">I", data[pos:pos + 4])
                    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
                    (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
                    self.assertEqual(crc, zlib.crc32(kind + body), kind)
                    types.append(kind)
                    idat += body if kind == b"IDAT" else b""
                    pos += 12 + n
                self.assertEqual(types[-1], b"IEND")
                z = zlib.decompressobj()
                rows = z.decompress(idat)
                self.assertTrue(z.eof, "the zlib stream does not end")
                self.assertEqual(z.unused_data, b"")
                self.assertEqual(len(rows), 500 * (700 * 4 + 1))
                self.assertIsNone(first_difference(src, load_bgra(out)), "Pillow's reading")

    def test_tiled_tiffs_and_odd_tile_edges(self):
        rgba = rgba_of(random_bgra(45, 38, seed=8))
        png = self.path("src.png")
        Image.fromarray(rgba, "RGBA").save(png)
        for compression in ["none", "lzw", "deflate"]:
            with self.subTest(compression=compression):
                tif = self.path(f"tiled-{compression}.tif")
                subprocess.run(["vips", "tiffsave", png, tif, "--tile", "--tile-width", "16",
                                "--tile-height", "16", "--compression", compression],
                               check=True)
                p = run("info", tif)
                self.assertIn("tiles", p.stdout.decode())
                self.assertIsNone(first_difference(load_bgra(png), self.decode(tif)))

    def test_sixteen_bit_samples_are_rounded_and_said_once(self):
        # Values around the rounding points of v * 255 / 65535.
        values = np.array([0, 128, 129, 32767, 32768, 65407, 65408, 65535] * 4, np.uint16)
        gray16 = values.reshape(4, 8)
        expected = np.floor(gray16.astype(np.int64) * 255 / 65535 + 0.5).astype(np.uint8)
        for name in ["gray16.png", "gray16.tif"]:
            with self.subTest(name=name):
                path = self.path(name)
                Image.fromarray(gray16, "I;16").save(path)
                p = run("invert", "--channels", "bgr", path, self.path("out.png"))
                self.assertEqual(p.returncode, 0, p.stderr)
                lines = [l for l in p.stderr.splitlines() if "16-bit" in l]
                self.assertEqual(len(lines), 1, p.stderr)
                self.assertIn("16-bit samples reduced to 8 bits", lines[0])
                got = load_bgra(self.path("out.png"))
                self.assertTrue(np.array_equal(255 - got[..., 0], expected))

    def test_cmyk_jpegs_come_out_rgb(self):
        # Flat patches (C, M, Y, K) and the RGB they stand for: 255 - ink where the inks
        # do not overlap, which every conversion agrees on.
        patches = [((0, 0, 0, 0), (255, 255, 255)), ((255, 0, 0, 0), (0, 255, 255)),
                   ((0, 200, 0, 0), (255, 55, 255)), ((0, 0, 100, 0), (255, 255, 155)),
                   ((0, 0, 0, 255), (0, 0, 0)), ((0, 0, 0, 64), (191, 191, 191))]
        cmyk = np.zeros((16, 16 * len(patches), 4), np.uint8)
        for i, (ink, _) in enumerate(patches):
            cmyk[:, 16 * i:16 * i + 16] = ink
        path = self.path("cmyk.jpg")
        Image.fromarray(cmyk, "CMYK").save(path, quality=100)
        p = run("rotate-and-mirror", path, self.path("mid.png"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("CMYK converted to RGB", p.stderr)
        got = self.decode(path)
        for i, (_, rgb) in enumerate(patches):
            centre = got[8, 16 * i + 8]
            self.assertLessEqual(np.abs(centre[[2, 1, 0]].astype(int) - rgb).max(), 2,
                                 f"patch {i}: {centre[[2, 1, 0]]} instead of {rgb}")

    def test_gif_first_frame_with_transparency(self):
        rgb = rgba_of(random_bgra(21, 14, seed=9))[..., :3]
        first = Image.fromarray(rgb, "RGB").quantize(16)
        first.info["transparency"] = 2
        second = Image.fromarray(255 - rgb, "RGB").quantize(16)
        still, animated = self.path("still.gif"), self.path("animated.gif")
        first.save(still, transparency=2)
        first.save(animated, save_all=True, append_images=[second], transparency=2, duration=50)
        expected = load_bgra(still)
        for path, note in [(still, False), (animated, True)]:
            with self.subTest(path=path):
                p = run("rotate-and-mirror", path, self.path("mid.png"))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual("first frame" in p.stderr, note, p.stderr)
                got = self.decode(path)
                # Transparent pixels: alpha 0 (their colour is nobody's business).
                self.assertTrue(np.array_equal(got[..., 3], expected[..., 3]))
                opaque = expected[..., 3] == 255
                self.assertTrue(np.array_equal(got[opaque], expected[opaque]))
                self.assertTrue((~opaque).any())

    def test_first_page_and_first_frame_are_said(self):
        # Opaque: an animation's encoder may change the colour under transparent pixels.
        a = Image.fromarray(rgba_of(random_bgra(12, 9, seed=1, alpha=False)), "RGBA")
        b = Image.fromarray(rgba_of(random_bgra(12, 9, seed=2, alpha=False)), "RGBA")
        cases = [("pages.tif", "read the first of 2 pages"),
                 ("frames.webp", "read the first of 2 frames")]
        for name, note in cases:
            with self.subTest(name=name):
                path = self.path(name)
                a.save(path, save_all=True, append_images=[b], lossless=True)
                p = run("rotate-and-mirror", path, self.path("mid.png"))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(note, p.stderr)
                self.assertIsNone(first_difference(load_bgra(self.path("mid.png"))[::-1, ::-1],
                                                   np.asarray(a)[..., [2, 1, 0, 3]]))

    def test_standard_input_and_output(self):
        src = random_bgra(9, 7, seed=12)
        png = self.path("src.png")
        save_png(src, png)
        with open(png, "rb") as f:
            data = f.read()
        for fmt in ["png", "webp", "tif"]:
            with self.subTest(fmt=fmt):
                options = ["--lossless"] if fmt == "webp" else []
                p = run("rotate-and-mirror", *options, "--format", fmt, "-", "-", stdin=data)
                self.assertEqual(p.returncode, 0, p.stderr)
                out = self.path("out." + fmt)
                with open(out, "wb") as f:
                    f.write(p.stdout)
                self.assertIsNone(first_difference(src[::-1, ::-1], load_bgra(out)))
        p = run("invert", "-", "-", stdin=data)
        self.assertEqual(p.returncode, 2)
        self.assertIn("needs --format", p.stderr)
        p = run("info", "-", stdin=data)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"PNG, 9 x 7", p.stdout)

    def test_options_for_another_format_are_refused(self):
        png = self.path("src.png")
        save_png(random_bgra(4, 4, seed=1), png)
        for options, out, message in [
                (["--lossless"], "o.png", "--lossless cannot apply to PNG output"),
                (["--tiff-compression", "lzw"], "o.webp",
                 "--tiff-compression cannot apply to WebP output")]:
            with self.subTest(options=options):
                p = run("invert", *options, png, self.path(out))
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr)


if __name__ == "__main__":
    clitest.main()
