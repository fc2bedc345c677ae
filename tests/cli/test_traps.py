"""The tool's former traps: colour operations leave alpha alone unless --channels names it,
the blending recipe of docs/cli.md, import telling export its --size, export without
--size, and output options that cannot apply to the output's format."""

import os
import re
import shlex

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra, first_difference

HERE = os.path.dirname(os.path.abspath(__file__))
CLI_MD = os.path.join(HERE, "..", "..", "docs", "cli.md")

# The colour operations, with the options each needs.
COLOUR_OPERATIONS = [
    ["fill", "--pixel", "10203040"],
    ["invert"],
    ["increase", "--increment", "40"],
    ["contrast", "--increment", "-100"],
    ["saturation", "--factor", "0"],
    ["solorize", "--factor", "60"],
    ["posterize", "--factor", "50"],
    ["noise", "--factor", "30", "--seed", "7"],
]


class ColourDefaults(Workdir):
    def setUp(self):
        super().setUp()
        self.image = random_bgra(11, 7, seed=3)
        self.image[0, :, 3] = 255  # opaque, transparent and half-transparent pixels
        self.image[1, :, 3] = 0
        self.image[2, :, 3] = 128
        self.src = self.path("in.png")
        save_png(self.image, self.src)

    def test_alpha_stays_unless_named_and_the_default_is_bgr(self):
        for op in COLOUR_OPERATIONS:
            with self.subTest(op=op[0]):
                default, bgr, bgra = (self.path(f"{op[0]}-{n}.png") for n in ("d", "bgr", "bgra"))
                for out, extra in [(default, []), (bgr, ["--channels", "bgr"]),
                                   (bgra, ["--channels", "bgra"])]:
                    p = run(*op, *extra, self.src, out)
                    self.assertEqual(p.returncode, 0, p.stderr)
                got = load_bgra(default)
                self.assertTrue(np.array_equal(got[..., 3], self.image[..., 3]),
                                "alpha changed without --channels naming it")
                self.assertIsNone(first_difference(load_bgra(bgr), got))
                if op[0] != "noise":  # noise may leave a byte by chance; the rest must move
                    self.assertFalse(np.array_equal(load_bgra(bgra)[..., 3], self.image[..., 3]),
                                     "--channels bgra did not reach alpha")

    def test_opaque_pictures_stay_opaque(self):
        # The reported traps: an opaque logo inverted became transparent, and a gray made
        # with saturation 0 came out brighter than with --channels bgr.
        opaque = self.image.copy()
        opaque[..., 3] = 255
        logo = self.path("logo.png")
        save_png(opaque, logo)
        p = run("invert", logo, self.path("negative.png"))
        self.assertEqual(p.returncode, 0, p.stderr)
        negative = load_bgra(self.path("negative.png"))
        self.assertTrue((negative[..., 3] == 255).all())
        self.assertIsNone(first_difference(255 - opaque[..., :3], negative[..., :3]))
        jpg = self.path("photo.jpg")
        Image.fromarray(np.ascontiguousarray(opaque[..., [2, 1, 0]]), "RGB").save(jpg, quality=95)
        outs = [self.path("gray.png"), self.path("gray-bgr.png")]
        for out, extra in zip(outs, [[], ["--channels", "bgr"]]):
            self.assertEqual(run("saturation", "--factor", "0", *extra, jpg, out).returncode, 0)
        self.assertIsNone(first_difference(load_bgra(outs[1]), load_bgra(outs[0])))

    def test_solorize_inverts_alpha_only_when_selected(self):
        out = self.path("sol.png")
        self.assertEqual(run("solorize", "--channels", "bgra", "--factor", "0", self.src,
                             out).returncode, 0)
        # Every pixel's mean of four random bytes is above 0: all four bytes inverted.
        self.assertTrue((self.image.astype(int).sum(axis=2) > 3).all())
        inverted = np.where((self.image.astype(int).sum(axis=2) > 3)[..., None],
                            255 - self.image, self.image)
        self.assertIsNone(first_difference(inverted.astype(np.uint8), load_bgra(out)))


class BlendingRecipe(Workdir):
    def recipe(self):
        """The shell lines of docs/cli.md's recipe for blending a PNG with opacity alpha."""
        text = open(CLI_MD, encoding="utf-8").read()
        blocks = re.findall(r"```sh\n(.*?)```", text, re.S)
        recipe = [b for b in blocks if "insert --transparent" in b and "logo-t.png" in b]
        self.assertEqual(len(recipe), 1, "the blending recipe is not in docs/cli.md")
        return [shlex.split(line) for line in recipe[0].strip().splitlines()]

    def test_the_recipe_blends_the_logo_onto_the_photo(self):
        photo = random_bgra(24, 16, seed=8, alpha=False)
        logo = random_bgra(5, 4, seed=9)
        logo[0, :, 3] = 255
        logo[1, :, 3] = 0
        save_png(photo, self.path("photo.png"), mode="RGB")
        save_png(logo, self.path("logo.png"))
        for line in self.recipe():
            self.assertEqual(line[0], "effects")
            args = [a if not a.endswith(".png") else self.path(a) for a in line[1:]]
            p = run(*args)
            self.assertEqual(p.returncode, 0, f"{line}: {p.stderr}")
        i = self.recipe()[1].index("--x")
        x, y = int(self.recipe()[1][i + 1]), int(self.recipe()[1][i + 3])
        expected = photo.copy()
        t = photo[y:y + 4, x:x + 5, :3].astype(np.uint32)
        s = logo[..., :3].astype(np.uint32)
        weight = 255 - logo[..., 3:4].astype(np.uint32)  # the inverted alpha
        expected[y:y + 4, x:x + 5, :3] = ((t * weight + (255 - weight) * s) // 255).astype(np.uint8)
        with Image.open(self.path("out.png")) as im:
            self.assertEqual(im.mode, "RGB", "the result carries an alpha channel")
        got = load_bgra(self.path("out.png"))
        self.assertIsNone(first_difference(expected, got))
        # Opaque logo pixels come out as the logo, transparent ones as the photo.
        self.assertTrue(np.array_equal(got[y, x:x + 5, :3], logo[0, :, :3]))
        self.assertTrue(np.array_equal(got[y + 1, x:x + 5, :3], photo[y + 1, x:x + 5, :3]))


class HiddenDataSize(Workdir):
    def setUp(self):
        super().setUp()
        self.src = self.path("carrier.png")
        save_png(random_bgra(31, 21, seed=4), self.src)
        self.data = bytes(range(200)) + b"payload"
        self.payload = self.path("secret.bin")
        with open(self.payload, "wb") as f:
            f.write(self.data)

    def test_import_prints_the_export_options_that_read_the_data_back(self):
        for layout, size in [([], 207), (["--distribution", "custom", "--factor", "3",
                                           "--start", "5"], 50)]:
            with self.subTest(layout=layout):
                with open(self.payload, "wb") as f:
                    f.write(self.data[:size])
                stego = self.path("stego.png")
                p = run("import", *layout, "--data", self.payload, self.src, stego)
                self.assertEqual(p.returncode, 0, p.stderr)
                m = re.fullmatch(r"effects: import: (\d+) bytes embedded in '.*stego\.png'; "
                                 r"read them back with: export (.*)\n", p.stderr)
                self.assertIsNotNone(m, p.stderr)
                self.assertEqual(int(m.group(1)), size)
                p = run("export", *shlex.split(m.group(2)), "--data", "-", stego)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, self.data[:size])

    def test_export_sizes(self):
        stego = self.path("stego.png")
        self.assertEqual(run("import", "--data", self.payload, self.src, stego).returncode, 0)
        capacity = 31 * 21 * 4 // 8
        # (--size arguments, exit status, bytes written or a part of the message)
        cases = [
            ([], 2, "--size is missing"),
            (["--size", "all"], 0, capacity),
            (["--size", str(len(self.data))], 0, len(self.data)),
            (["--size", "0"], 2, "--size"),
            (["--size", "-1"], 2, "--size"),
            (["--size", "many"], 2, "--size"),
            (["--size", str(capacity + 1)], 1, "does not fit"),
        ]
        for args, status, want in cases:
            with self.subTest(args=args):
                out = self.path("out.bin")
                if os.path.exists(out):
                    os.remove(out)
                p = run("export", *args, "--data", out, stego)
                self.assertEqual(p.returncode, status, p.stderr)
                if status == 0:
                    with open(out, "rb") as f:
                        got = f.read()
                    self.assertEqual(len(got), want)
                    self.assertEqual(got[:len(self.data)], self.data)
                else:
                    self.assertIn(want, p.stderr)
                    self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)
                    self.assertFalse(os.path.exists(out))


class OptionsThatCannotApply(Workdir):
    def test_table(self):
        src = self.path("in.png")
        save_png(random_bgra(6, 5, seed=6), src)
        missing = self.path("missing.png")  # refused before any input is read
        payload = self.path("p.bin")
        with open(payload, "wb") as f:
            f.write(b"x")
        # (arguments with OUT for the output, extension, refused option or None)
        cases = [
            (["invert", "--compression", "5", src, "OUT"], ".jpg", "--compression"),
            (["invert", "--compression", "5", missing, "OUT"], ".bmp", "--compression"),
            (["invert", "--output-alpha", "keep", src, "OUT"], ".jpg", "--output-alpha keep"),
            (["blur", "--output-alpha", "keep", missing, "OUT"], ".JPEG", "--output-alpha keep"),
            (["invert", "--quality", "50", src, "OUT"], ".png", "--quality"),
            (["rotate", "--quality", "50", missing, "OUT"], ".bmp", "--quality"),
            (["insert", "--compression", "1", src, src, "OUT"], ".jpg", "--compression"),
            (["assemble", "--prefix", self.path("none"), "--quality", "5", "OUT"], ".png",
             "--quality"),
            (["import", "--compression", "1", "--data", payload, src, "OUT"], ".bmp",
             "--compression"),
            (["separate", "--prefix", self.path("part"), "--format", "jpg", "--compression", "2",
              src], None, "--compression"),
            # Options that apply, and --output-alpha values that say nothing a JPEG contradicts.
            (["invert", "--quality", "50", src, "OUT"], ".jpg", None),
            (["invert", "--compression", "1", src, "OUT"], ".png", None),
            (["invert", "--output-alpha", "drop", src, "OUT"], ".jpg", None),
            (["invert", "--output-alpha", "auto", src, "OUT"], ".jpg", None),
            (["invert", "--output-alpha", "keep", src, "OUT"], ".bmp", None),
        ]
        for args, ext, option in cases:
            with self.subTest(args=args, ext=ext):
                out = self.path("out" + (ext or ""))
                p = run(*[out if a == "OUT" else a for a in args])
                if option is None:
                    self.assertEqual(p.returncode, 0, p.stderr)
                    os.remove(out)
                    continue
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)
                self.assertIn(option + " cannot apply to", p.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("part")], [])


if __name__ == "__main__":
    clitest.main()
