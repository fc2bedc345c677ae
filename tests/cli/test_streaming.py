"""Pictures streamed through the operations that run on bands (and the turns, which hold the
input once and make their result in bands) give the bytes of the same run on the picture
held whole: every such operation, every format read and written a band at
a time, bands of awkward heights (EFFECTS_TESTING_BAND_ROWS streams even small pictures in
bands of that many rows). And a stream that fails midway leaves the old output as it was."""

import os
import shutil
import subprocess

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, random_bgra, save_png

W, H = 203, 157

# (operation arguments, whether a mask goes with it): every operation that runs on bands.
OPERATIONS = [
    ["blur", "--radius", "1"],
    ["blur", "--radius", "5"],
    ["sharpen", "--radius", "3", "--type", "contrast", "--percent", "70"],
    ["sharpen", "--radius", "5", "--difference", "2"],
    ["pixelate", "--size", "7x5", "--range-type", "ellipse"],
    ["pixelate", "--size", "3x11", "--no-transparent-range"],
    ["rough-blur", "--size", "6x4", "--radius", "2"],
    ["rough-blur", "--size", "5x3", "--radius", "3", "--fast"],
    ["rough-blur", "--size", "9x2", "--radius", "1", "--no-transparent-range",
     "--range-type", "ellipse"],
    ["invert", "--channels", "bgra"],
    ["fill", "--pixel", "10203040", "--channels", "gr"],
    ["increase", "--increment", "b=40,g=-30,r=90"],
    ["contrast", "--increment", "b=50,g=-40,r=90"],
    ["saturation", "--factor", "170"],
    ["solorize", "--factor", "99"],
    ["posterize", "--factor", "37"],
    ["noise", "--factor", "90", "--seed", "7"],
    ["change", "--channel", "g", "--min", "40", "--max", "170", "--pixel", "01020304"],
    ["change-range", "--min", "b=10,r=90", "--max", "b=200,g=120", "--pixel", "FA054D80"],
    ["mirror"],
    # The turns hold the input once and make the result in bands.
    ["rotate"],
    ["rotate-left"],
    ["rotate-right", "--background", "10203040"],
    ["rotate-and-mirror"],
    ["rotate-custom", "--angle", "30"],
    ["rotate-custom", "--angle", "-73.5", "--background", "10203040"],
    ["rotate-custom", "--angle", "90"],  # the quarter turn, made whole from the held input
]
MASKED = [["blur", "--radius", "4"], ["noise", "--factor", "60", "--seed", "3"],
          ["rough-blur", "--size", "4x3", "--radius", "2"], ["invert"]]
BANDS = ["1", "4", "7", "64"]


def run_tool(args, band_rows=None, stdin=None):
    env = dict(os.environ)
    env.pop("EFFECTS_TESTING_BAND_ROWS", None)
    if band_rows:
        env["EFFECTS_TESTING_BAND_ROWS"] = band_rows
    return subprocess.run([clitest.EFFECTS, *args, "--timings"], capture_output=True, env=env,
                          input=stdin)


class Streaming(Workdir):
    def setUp(self):
        super().setUp()
        bgra = random_bgra(W, H, 29)
        # Smooth parts beside the noise, so that the lossy formats keep something to lose.
        bgra[: H // 2, :, 0] = np.arange(W, dtype=np.uint8)[None, :]
        save_png(bgra, self.path("in.png"))
        rgb = Image.fromarray(np.ascontiguousarray(bgra[..., [2, 1, 0]]), "RGB")
        rgb.save(self.path("in.jpg"), quality=92)
        rgb.save(self.path("in420.jpg"), quality=80, subsampling=2)
        rgb.convert("L").save(self.path("gray.jpg"))
        rgb.save(self.path("in.bmp"))
        Image.fromarray(np.ascontiguousarray(bgra[..., [2, 1, 0, 3]]), "RGBA").save(
            self.path("in.tif"), compression="tiff_lzw")
        subprocess.run(["/usr/bin/vips", "copy", self.path("in.png"),
                        self.path("tiles.tif") + "[tile,tile-width=32,tile-height=32]"],
                       check=True)
        Image.fromarray(np.ascontiguousarray(bgra[..., 2])).convert("P").save(
            self.path("palette.png"))
        Image.fromarray((np.arange(W * H, dtype=np.uint16).reshape(H, W) * 7)).save(
            self.path("deep.png"))
        mask = np.where(np.random.RandomState(4).randint(0, 3, (H, W, 1)) == 0, 0, 255)
        save_png(np.repeat(mask.astype(np.uint8), 4, axis=2), self.path("mask.png"))

    def same(self, args, out_ext, band_rows, source):
        """The run streamed in bands of band_rows and held whole write the same bytes."""
        streamed, whole = self.path("streamed" + out_ext), self.path("whole" + out_ext)
        for path in (streamed, whole):
            if os.path.exists(path):
                os.remove(path)
        p = run_tool([*args, source, whole])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn(b"streamed", p.stderr, "a small picture is held whole")
        p = run_tool([*args, source, streamed], band_rows)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(f"streamed in bands of".encode(), p.stderr)
        with open(streamed, "rb") as a, open(whole, "rb") as b:
            self.assertTrue(a.read() == b.read(), f"{args} in bands of {band_rows}")

    def test_every_operation_in_bands_gives_the_whole_pictures_bytes(self):
        for op in OPERATIONS:
            for rows in BANDS:
                with self.subTest(op=op, band_rows=rows):
                    self.same(op, ".png", rows, self.path("in.png"))
        for op in MASKED:
            for rows in ["1", "7"]:
                with self.subTest(op=op, band_rows=rows, masked=True):
                    self.same([*op, "--mask", self.path("mask.png")], ".png", rows,
                              self.path("in.png"))

    def test_every_format_pair_in_bands_gives_the_whole_pictures_bytes(self):
        inputs = ["in.png", "palette.png", "deep.png", "in.jpg", "in420.jpg", "gray.jpg",
                  "in.bmp", "in.tif", "tiles.tif"]
        for name in inputs:
            for out in [".png", ".jpg", ".tif", ".bmp", ".webp"]:
                for op in (["blur", "--radius", "3"], ["invert"]):
                    with self.subTest(input=name, output=out, op=op[0]):
                        self.same(op, out, "7", self.path(name))

    def test_separate_and_assemble_in_bands_give_the_whole_pictures_bytes(self):
        for rows in ["1", "7", "64"]:
            for channels, ext in [("bgra", "png"), ("gr", "jpg"), ("a", "tif")]:
                with self.subTest(band_rows=rows, channels=channels, format=ext):
                    outs = {}
                    for label, env in [("whole", None), ("streamed", rows)]:
                        p = run_tool(["separate", "--channels", channels, "--format", ext,
                                      "--prefix", self.path(label), self.path("in.png")], env)
                        self.assertEqual(p.returncode, 0, p.stderr)
                        self.assertEqual(b"streamed" in p.stderr, env is not None)
                        p = run_tool(["assemble", "--channels", channels, "--format", ext,
                                      "--prefix", self.path(label),
                                      self.path(label + "-joined.png")], env)
                        self.assertEqual(p.returncode, 0, p.stderr)
                        self.assertEqual(b"streamed" in p.stderr, env is not None)
                        outs[label] = [open(self.path(f"{label}-{c}.{ext}"), "rb").read()
                                       for c in channels] + [
                            open(self.path(label + "-joined.png"), "rb").read()]
                    self.assertTrue(outs["whole"] == outs["streamed"])

    def test_assemble_checks_every_channel_file_whole(self):
        # Files of different sizes: the output has the smallest; a pixel with colour in the
        # larger file's rows past it is refused as the whole route refuses it.
        gray = np.repeat(random_bgra(W, H, 5)[..., :1], 3, axis=2)
        Image.fromarray(np.ascontiguousarray(gray)).save(self.path("c-b.png"))
        tall = np.repeat(random_bgra(W - 3, H + 9, 6)[..., :1], 3, axis=2)
        tall[H + 4, 7] = [1, 2, 3]
        Image.fromarray(np.ascontiguousarray(tall)).save(self.path("c-g.png"))
        for env in (None, "7"):
            p = run_tool(["assemble", "--channels", "bg", "--prefix", self.path("c"),
                          self.path("j.png")], env)
            self.assertEqual(p.returncode, 1, p.stderr)
            self.assertIn(f"is not a gray image (pixel 7, {H + 4} has colour)".encode(), p.stderr)
            self.assertFalse(os.path.exists(self.path("j.png")))

    def test_import_and_export_in_bands_give_the_whole_pictures_bytes(self):
        data = bytes(np.random.RandomState(8).randint(0, 256, 3000, np.uint8))
        with open(self.path("data.bin"), "wb") as f:
            f.write(data)
        layouts = [[], ["--distribution", "custom", "--factor", "3", "--start", "17"],
                   ["--start", "1001"]]
        for layout in layouts:
            for rows in ["1", "7", "64"]:
                with self.subTest(layout=layout, band_rows=rows):
                    outs = []
                    for env in (None, rows):
                        out = self.path(f"carrier-{env}.png")
                        p = run_tool(["import", *layout, "--data", self.path("data.bin"),
                                      self.path("in.png"), out], env)
                        self.assertEqual(p.returncode, 0, p.stderr)
                        self.assertEqual(b"streamed" in p.stderr, env is not None)
                        self.assertIn(b"3000 bytes embedded", p.stderr)
                        # The whole capacity holds only where its layout has room for it.
                        for size in ["3000"] + ([] if layout else ["all"]):
                            back = self.path(f"back-{env}-{size}.bin")
                            p = run_tool(["export", *layout, "--size", size, "--data", back, out],
                                         env)
                            self.assertEqual(p.returncode, 0, p.stderr)
                            self.assertEqual(b"streamed" in p.stderr, env is not None)
                            outs.append(open(back, "rb").read())
                        outs.append(open(out, "rb").read())
                    self.assertEqual(outs[0], data)
                    half = len(outs) // 2
                    self.assertTrue(outs[:half] == outs[half:])
        # Too much to embed: the whole route's refusal, word for word.
        big = self.path("big.bin")
        with open(big, "wb") as f:
            f.write(bytes(W * H))
        lines = [run_tool(["import", "--data", big, self.path("in.png"), self.path("x.png")],
                          env).stderr for env in (None, "7")]
        self.assertIn(b"does not fit into", lines[0])
        self.assertEqual(lines[0], lines[1])

    def test_standard_input_is_streamed(self):
        with open(self.path("in.png"), "rb") as f:
            data = f.read()
        p = run_tool(["blur", "--radius", "2", "-", self.path("piped.png")], stdin=data)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"streamed", p.stderr)
        p = run_tool(["blur", "--radius", "2", self.path("in.png"), self.path("file.png")])
        with open(self.path("piped.png"), "rb") as a, open(self.path("file.png"), "rb") as b:
            self.assertTrue(a.read() == b.read())

    def test_a_stream_cut_midway_leaves_the_old_output(self):
        with open(self.path("in.png"), "rb") as f:
            data = f.read()
        out = self.path("out.png")
        shutil.copy(self.path("in.jpg"), out)
        for name, cut in [("cut.png", data[: len(data) * 2 // 3]),
                          ("cut.jpg", open(self.path("in.jpg"), "rb").read()[:3000])]:
            with self.subTest(input=name):
                with open(self.path(name), "wb") as f:
                    f.write(cut)
                before = open(out, "rb").read()
                p = run_tool(["blur", "--radius", "2", self.path(name), out], "7")
                self.assertEqual(p.returncode, 1, p.stderr)
                lines = p.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, p.stderr)
                self.assertIn(name, lines[0])
                self.assertEqual(open(out, "rb").read(), before)
                self.assertEqual(sorted(os.listdir(self.dir)).count("out.png"), 1)
                self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".out")])

    def test_a_tiff_output_counts_as_streamed_in_the_memory_check(self):
        # 36 MB of pixels: held whole by its writer the run would need twice that.
        big = self.path("big.png")
        subprocess.run(["/usr/bin/vips", "black", big, "3000", "3000", "--bands", "3"],
                       check=True)
        p = run_tool(["invert", "--max-memory", "30000000", big, self.path("big.tif")], "64")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"streamed", p.stderr)

    def test_progress_counts_rows(self):
        env = dict(os.environ, EFFECTS_TESTING_BAND_ROWS="16")
        p = subprocess.run([clitest.EFFECTS, "invert", "--progress", self.path("in.png"),
                            self.path("o.png")], capture_output=True, env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(f"{H}/{H} rows".encode(), p.stderr)

    def test_a_run_over_the_memory_limit_is_refused_from_the_header(self):
        out = self.path("o.png")
        p = run_tool(["blur", "--max-memory", "100000", "--max-input-bytes", "10000000",
                      self.path("in.png"), out], "7")
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"streaming it would hold", p.stderr)
        self.assertIn(b"(see --max-memory)", p.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    clitest.main()
