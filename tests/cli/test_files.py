"""Reading and writing files: PNG, JPEG and BMP round trips, layouts that load into 32-bit
pixels, the output's alpha channel, format by content and by extension, info."""

import os
import struct
import zlib

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference

def interlaced_png(rgba, path):
    """Writes an Adam7-interlaced RGBA PNG (Pillow writes none), filter 0 on every row."""
    h, w = rgba.shape[:2]
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        sub = rgba[y0::dy, x0::dx]
        if sub.size:
            raw += b"".join(b"\0" + row.tobytes() for row in sub)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 1))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# Two half turns give the input back: a pixel-exact path through decoder and encoder.
IDENTITY = ["rotate-and-mirror"]


class Files(Workdir):
    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def roundtrip(self, src, out, *options):
        """Runs the identity through two half turns; returns the final file."""
        mid = self.path("mid" + os.path.splitext(out)[1])
        for a, b in [(src, mid), (mid, out)]:
            p = run(*IDENTITY, *options, a, b)
            self.assertEqual(p.returncode, 0, p.stderr)
        return out

    def test_png_layouts_load_into_bgra(self):
        rgba = random_bgra(13, 11, seed=5)[..., [2, 1, 0, 3]]
        gray = rgba[..., 0]
        # (Pillow image, expected BGRA, output has alpha)
        palette = Image.fromarray(rgba[..., :3], "RGB").quantize(16)
        pal_rgb = np.asarray(palette.convert("RGB"))
        transparent = palette.copy()
        transparent.info["transparency"] = 3
        trans_rgba = np.asarray(transparent.convert("RGBA"))
        sixteen = Image.fromarray((gray.astype(np.uint16) * 257), "I;16")
        layouts = [
            ("rgba", Image.fromarray(rgba, "RGBA"), rgba, True),
            ("rgb", Image.fromarray(rgba[..., :3], "RGB"),
             np.dstack([rgba[..., :3], np.full(gray.shape, 255, np.uint8)]), False),
            ("gray", Image.fromarray(gray, "L"),
             np.dstack([gray, gray, gray, np.full(gray.shape, 255, np.uint8)]), False),
            ("gray-alpha", Image.fromarray(rgba[..., [0, 3]], "LA"),
             np.dstack([gray, gray, gray, rgba[..., 3]]), True),
            ("palette", palette, np.dstack([pal_rgb, np.full(gray.shape, 255, np.uint8)]),
             False),
            ("palette-transparency", transparent, trans_rgba, True),
            ("1-bit", Image.fromarray(gray > 127),
             np.dstack([np.where(gray > 127, 255, 0).astype(np.uint8)] * 3 +
                       [np.full(gray.shape, 255, np.uint8)]), False),
            ("16-bit-gray", sixteen,
             np.dstack([gray, gray, gray, np.full(gray.shape, 255, np.uint8)]), False),
        ]
        layouts.append(("interlaced", None, rgba, True))
        for name, im, expected_rgba, alpha in layouts:
            with self.subTest(layout=name):
                src = self.path(name + ".png")
                if im is None:
                    interlaced_png(rgba, src)
                else:
                    im.save(src)
                out = self.roundtrip(src, self.path(name + "-out.png"))
                with Image.open(out) as o:
                    self.assertEqual(o.mode, "RGBA" if alpha else "RGB")
                self.assertIsNone(first_difference(
                    np.ascontiguousarray(expected_rgba[..., [2, 1, 0, 3]]), load_bgra(out)))

    def test_bmp_round_trips(self):
        a = random_bgra(13, 11, seed=6)
        opaque = a.copy()
        opaque[..., 3] = 255
        # (input written how, expected pixels after the tool wrote BMP and read it back)
        cases = [("from-png-rgba", "RGBA", a), ("from-png-rgb", "RGB", opaque)]
        for name, mode, expected in cases:
            with self.subTest(case=name):
                src = self.path(name + ".png")
                save_png(a, src, mode)
                bmp = self.roundtrip(src, self.path(name + ".bmp"))
                back = self.roundtrip(bmp, self.path(name + "-back.png"))
                self.assertIsNone(first_difference(expected, load_bgra(back)))
        with self.subTest(case="read-by-pillow"):
            src = self.path("rgb.png")
            save_png(a, src, "RGB")
            bmp = self.roundtrip(src, self.path("pillow.bmp"))
            self.assertIsNone(first_difference(opaque, load_bgra(bmp)))
        with self.subTest(case="palette-written-by-pillow"):
            src = self.path("pillow-palette.bmp")
            palette = Image.fromarray(np.ascontiguousarray(a[..., [2, 1, 0]]), "RGB").quantize(50)
            palette.save(src)
            out = self.roundtrip(src, self.path("from-pillow-palette.png"))
            expected = load_bgra(src)
            self.assertIsNone(first_difference(expected, load_bgra(out)))
        with self.subTest(case="written-by-pillow"):
            src = self.path("pillow-written.bmp")
            Image.fromarray(np.ascontiguousarray(a[..., [2, 1, 0]]), "RGB").save(src)
            out = self.roundtrip(src, self.path("from-pillow-bmp.png"))
            self.assertIsNone(first_difference(opaque, load_bgra(out)))

    def test_jpeg_decodes_like_pillow_and_encodes_at_the_chosen_quality(self):
        rng = np.random.RandomState(7)
        smooth = np.cumsum(rng.randint(0, 3, size=(40, 48, 3)), axis=1).clip(0, 255)
        src = self.path("in.jpg")
        Image.fromarray(smooth.astype(np.uint8), "RGB").save(src, quality=90)
        out = self.roundtrip(src, self.path("from-jpeg.png"))
        diff = np.abs(load_bgra(out).astype(int) - load_bgra(src).astype(int))
        self.assertLessEqual(diff.max(), 1)
        with Image.open(out) as o:
            self.assertEqual(o.mode, "RGB")
        sizes = {}
        for q in ["20", "95"]:
            jpg = self.roundtrip(out, self.path(f"q{q}.jpg"), "--quality", q)
            with Image.open(jpg) as o:
                self.assertEqual((o.format, o.size), ("JPEG", (48, 40)))
            err = np.abs(load_bgra(jpg).astype(int) - load_bgra(out).astype(int)).mean()
            self.assertLess(err, 12 if q == "20" else 3)
            sizes[q] = os.path.getsize(jpg)
        self.assertLess(sizes["20"], sizes["95"])

    def test_format_is_told_by_content_and_output_by_extension(self):
        a = random_bgra(8, 6, seed=8)
        disguised = self.path("really-a-png.jpg")
        save_png(a, disguised)
        out = self.path("OUT.PNG")
        self.roundtrip(disguised, out)
        with Image.open(out) as o:
            self.assertEqual(o.format, "PNG")
        self.assertIsNone(first_difference(a, load_bgra(out)))
        for ext, fmt in [(".jpeg", "JPEG"), (".Jpg", "JPEG"), (".bmp", "BMP")]:
            with self.subTest(ext=ext):
                out = self.roundtrip(disguised, self.path("out" + ext))
                with Image.open(out) as o:
                    self.assertEqual(o.format, fmt)

    def test_output_alpha_follows_the_input_unless_told(self):
        a = random_bgra(8, 6, seed=9)
        rgb, rgba = self.path("rgb.png"), self.path("rgba.png")
        save_png(a, rgb, "RGB")
        save_png(a, rgba)
        # (input, --output-alpha, mode of the PNG written)
        cases = [(rgb, "auto", "RGB"), (rgba, "auto", "RGBA"), (rgb, "keep", "RGBA"),
                 (rgba, "drop", "RGB")]
        for src, mode, expected in cases:
            with self.subTest(src=os.path.basename(src), mode=mode):
                out = self.path(f"alpha-{mode}.png")
                p = run("mirror", "--output-alpha", mode, src, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                with Image.open(out) as o:
                    self.assertEqual(o.mode, expected)

    def test_an_output_that_would_replace_an_input_is_refused_unless_in_place(self):
        a = random_bgra(8, 6, seed=12)
        src = self.path("same.png")
        save_png(a, src)
        other = self.path("other.png")
        save_png(random_bgra(8, 6, seed=14), other)
        os.link(src, self.path("hard.png"))
        os.symlink("same.png", self.path("link.png"))
        os.mkdir(self.path("sub"))
        payload = self.path("payload.png")  # bytes to embed, named like a picture
        with open(payload, "wb") as f:
            f.write(b"abc")
        # (arguments, the output named in the message): every spelling of one file.
        cases = [
            (["invert", src, src], src),
            (["invert", src, os.path.join(self.dir, "sub", "..", "same.png")], "same.png"),
            (["invert", src, self.path("hard.png")], "hard.png"),
            (["invert", src, self.path("link.png")], "link.png"),
            (["invert", "--mask", other, src, other], other),
            (["insert", other, src, src], src),
            (["import", "--data", payload, src, payload], payload),
            (["export", "--size", "3", "--data", src, src], src),
        ]
        listing = sorted(os.listdir(self.dir))
        before = {n: self.read(n) for n in listing
                  if os.path.isfile(self.path(n)) and not os.path.islink(self.path(n))}
        for args, shown in cases:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn("would replace input", p.stderr)
                self.assertIn(shown, p.stderr)
                self.assertIn("--in-place", p.stderr)
                for n, b in before.items():
                    self.assertEqual(self.read(n), b, n)
                self.assertEqual(sorted(os.listdir(self.dir)), listing)
        # Asked for: the edit is made, all or nothing through the staged file.
        p = run("invert", "--channels", "bgra", "--in-place", src, src)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        self.assertIsNone(first_difference(255 - a, load_bgra(src)))
        self.assertIsNone(first_difference(255 - a, load_bgra(self.path("link.png"))))
        self.assertTrue(os.path.islink(self.path("link.png")))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".effects-")], [])
        # A file that fails with --in-place stays as it was.
        bad = self.path("bad.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n cut")
        p = run("invert", "--in-place", bad, bad)
        self.assertEqual(p.returncode, 1, p.stderr)
        with open(bad, "rb") as f:
            self.assertEqual(f.read(), b"\x89PNG\r\n\x1a\n cut")
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".effects-")], [])

    def test_the_output_folder_is_checked_before_any_input_is_read(self):
        # The input does not exist: a message about it would mean it was read first.
        missing = self.path("missing.png")
        with open(self.path("file"), "wb") as f:
            f.write(b"x")
        cases = [(self.path("nowhere/out.png"), "does not exist"),
                 (self.path("file/out.png"), "is not a folder")]
        if os.geteuid() != 0:  # root may write anywhere
            os.mkdir(self.path("locked"), 0o500)
            cases.append((self.path("locked/out.png"), "is not writable"))
        for out, message in cases:
            for command in (["invert"], ["insert", missing]):
                with self.subTest(out=out, command=command[0]):
                    p = run(*command, missing, out)
                    self.assertEqual(p.returncode, 1, p.stderr)
                    self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                    self.assertIn(message, p.stderr)
                    self.assertIn(out, p.stderr)
                    self.assertNotIn("missing.png", p.stderr)

    def test_images_without_alpha_load_opaque(self):
        a = random_bgra(8, 6, seed=10)
        src, out = self.path("rgb.png"), self.path("alpha.png")
        save_png(a, src, "RGB")
        p = run("mirror", "--output-alpha", "keep", src, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue((load_bgra(out)[..., 3] == 255).all())

    def test_timings_report_the_three_phases_on_one_line(self):
        src, out = self.path("t.png"), self.path("t-out.jpg")
        save_png(random_bgra(8, 6, seed=13), src)
        p = run("blur", "--timings", src, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stderr, r"^timings: decode \d+\.\d ms, operation \d+\.\d ms, "
                                   r"encode \d+\.\d ms\n$")

    def test_info_reports_format_size_and_capacity(self):
        a = random_bgra(10, 6, seed=11)
        png, jpg = self.path("a.png"), self.path("b.jpg")
        save_png(a, png)
        Image.fromarray(np.ascontiguousarray(a[..., :3]), "RGB").save(jpg)
        p = run("info", png, jpg)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.decode().splitlines()
        self.assertEqual(lines[0], f"{png}: PNG, 10 x 6, 8-bit RGBA, alpha, capacity 30 bytes")
        self.assertTrue(lines[1].startswith(f"{jpg}: JPEG, 10 x 6, 8-bit YCbCr"), lines[1])
        self.assertTrue(lines[1].endswith("no alpha, capacity 30 bytes"), lines[1])

    def test_info_describes_a_png_by_its_header(self):
        rgba = random_bgra(10, 6, seed=15)[..., [2, 1, 0, 3]]
        gray = rgba[..., 0]
        # (Pillow image, the description and alpha words the IHDR's type and depth give)
        cases = [
            ("rgb", Image.fromarray(rgba[..., :3], "RGB"), "8-bit RGB, no alpha"),
            ("rgba", Image.fromarray(rgba, "RGBA"), "8-bit RGBA, alpha"),
            ("gray", Image.fromarray(gray, "L"), "8-bit gray, no alpha"),
            ("gray-alpha", Image.fromarray(rgba[..., [0, 3]], "LA"), "8-bit gray+alpha, alpha"),
            ("16-bit-gray", Image.fromarray(gray.astype(np.uint16) * 257, "I;16"),
             "16-bit gray, no alpha"),
            ("1-bit", Image.fromarray(gray > 127), "1-bit gray, no alpha"),
        ]
        for name, im, words in cases:
            with self.subTest(layout=name):
                path = self.path(name + ".png")
                im.save(path)
                with open(path, "rb") as f:
                    depth, kind = f.read(26)[24:26]
                # Pillow chose the layout the words name.
                self.assertEqual((depth, kind), {"rgb": (8, 2), "rgba": (8, 6), "gray": (8, 0),
                                                 "gray-alpha": (8, 4), "16-bit-gray": (16, 0),
                                                 "1-bit": (1, 0)}[name])
                p = run("info", path)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout.decode(),
                                 f"{path}: PNG, 10 x 6, {words}, capacity 30 bytes\n")
        with self.subTest(layout="palette"):
            path = self.path("palette.png")
            Image.fromarray(rgba[..., :3], "RGB").quantize(200).save(path)
            with open(path, "rb") as f:
                depth, kind = f.read(26)[24:26]
            self.assertEqual(kind, 3)
            p = run("info", path)
            self.assertEqual(p.stdout.decode(),
                             f"{path}: PNG, 10 x 6, {depth}-bit palette, no alpha, "
                             "capacity 30 bytes\n")


if __name__ == "__main__":
    clitest.main()
