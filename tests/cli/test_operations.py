"""Every operation through the tool, compared with the library's own result on the same
pixels (cli-reference), plus a few expectations computed here independently."""

import numpy as np

import clitest
from clitest import Workdir, run, reference, random_bgra, save_png, load_bgra, write_raw
from clitest import first_difference

W, H = 23, 17

# (reference case, tool arguments before the file names, inputs)
# inputs: "in" = one image; "insert" = SECOND into IN; "mask"/"green" add --mask.
CASES = [
    ("blur", ["blur"], "in"),
    ("blur-r3-rg", ["blur", "--radius", "3", "--channels", "rg"], "in"),
    ("blur-masked", ["blur", "--radius=2"], "mask"),
    ("sharpen", ["sharpen"], "in"),
    ("sharpen-contrast", ["sharpen", "--radius", "2", "--difference", "5", "--percent", "120.5",
                          "--type", "contrast", "--channels", "bgr"], "in"),
    ("pixelate", ["pixelate"], "in"),
    ("pixelate-ellipse", ["pixelate", "--size", "5x3", "--range-type", "ellipse",
                          "--no-transparent-range", "--channels", "bgr"], "in"),
    ("pixelate-triangle", ["pixelate", "--size", "6", "--range-type", "triangle2",
                           "--shape-offset", "1"], "in"),
    ("rough-blur", ["rough-blur"], "in"),
    ("rough-blur-fast", ["rough-blur", "--size", "4x3", "--radius", "2", "--fast",
                         "--range-type", "cross", "--channels", "br"], "in"),
    ("invert", ["invert", "--channels", "bgra"], "in"),
    ("invert-ra", ["invert", "--channels", "ar"], "in"),
    ("invert-masked", ["invert", "--channels", "all"], "mask"),
    ("invert-positive", ["invert", "--channels", "bgr", "--positive-pixel", "00FF00FF"], "green"),
    ("fill", ["fill", "--channels", "gr", "--pixel", "10203040"], "in"),
    ("increase", ["increase", "--channels", "bgra", "--increment", "40"], "in"),
    ("increase-per-channel", ["increase", "--channels", "bgr", "--increment",
                              "b=10,g=-20,r=250", "--ignore-borders", "r"], "in"),
    ("increase-four-values", ["increase", "--channels", "bgra", "--increment", "10,-20,250,5"],
     "in"),
    ("contrast", ["contrast", "--channels", "bgra", "--increment", "-100"], "in"),
    ("contrast-per-channel", ["contrast", "--channels", "br", "--increment", "b=50,r=-30"], "in"),
    ("saturation", ["saturation", "--channels", "bgra"], "in"),
    ("saturation-bgr", ["saturation", "--channels", "bgr", "--factor", "100"], "in"),
    ("solorize", ["solorize", "--channels", "ra", "--factor", "90"], "in"),
    ("posterize", ["posterize", "--channels", "bgra"], "in"),
    ("posterize-50", ["posterize", "--channels", "bg", "--factor", "50"], "in"),
    ("noise", ["noise", "--channels", "bg", "--factor", "20", "--seed", "1234"], "in"),
    ("change", ["change", "--channel", "r", "--min", "100", "--max", "200", "--pixel",
                "11223344", "--change-type", "not-equal"], "in"),
    ("change-range", ["change-range", "--min", "b=10,g=20", "--max", "r=100", "--change-types",
                      "g=not-equal", "--change-type", "not-equal", "--alpha", "--pixel",
                      "01020304"], "in"),
    ("change-range-default", ["change-range", "--pixel", "09080706"], "in"),
    ("rotate", ["rotate"], "in"),
    ("rotate-left", ["rotate-left"], "in"),
    ("rotate-right", ["rotate-right"], "in"),
    ("mirror", ["mirror"], "in"),
    ("rotate-and-mirror", ["rotate-and-mirror"], "in"),
    ("rotate-left-masked", ["rotate-left", "--background", "10203040"], "mask"),
    ("rotate-custom-30", ["rotate-custom", "--angle", "30"], "in"),
    ("rotate-custom-minus-90", ["rotate-custom", "--angle", "-90"], "in"),
    ("rotate-custom-radians", ["rotate-custom", "--angle", "0.7", "--radians", "--background",
                               "10203040"], "in"),
    ("rotate-custom-masked", ["rotate-custom", "--angle", "200", "--background", "10203040"],
     "mask"),
    ("insert", ["insert"], "insert"),
    ("insert-transparent", ["insert", "--x", "5", "--y", "-2", "--transparent"], "insert"),
    ("insert-masked", ["insert", "--x", "-3", "--y", "4"], "insert+mask"),
]


def clip(a):
    return np.clip(a, 0, 255).astype(np.uint8)


# Expectations computed here, independent of the library: (arguments, function of the input).
INDEPENDENT = [
    (["invert", "--channels", "bgra"], lambda a: 255 - a),
    (["invert", "--channels", "g"], lambda a: np.dstack([a[..., 0], 255 - a[..., 1], a[..., 2:]])),
    (["mirror"], lambda a: a[:, ::-1]),
    (["rotate"], lambda a: a[::-1]),
    (["rotate-left"], lambda a: np.rot90(a, 1)),
    (["rotate-right"], lambda a: np.rot90(a, -1)),
    (["rotate-and-mirror"], lambda a: a[::-1, ::-1]),
    (["rotate-custom", "--angle", "90"], lambda a: np.rot90(a, 1)),
    (["rotate-custom", "--angle", "360"], lambda a: a),
    (["fill", "--channels", "bgra", "--pixel", "0000FFFF"], lambda a: np.broadcast_to(
        np.array([0, 0, 255, 255], np.uint8), a.shape)),
    (["increase", "--channels", "r", "--increment", "-30"], lambda a: np.dstack(
        [a[..., :2], clip(a[..., 2].astype(int) - 30), a[..., 3]])),
    (["increase", "--channels", "b", "--increment", "100", "--ignore-borders", "b"],
     lambda a: np.dstack([(a[..., 0].astype(int) + 100) % 256, a[..., 1:]]).astype(np.uint8)),
]


class Operations(Workdir):
    def setUp(self):
        super().setUp()
        self.image = random_bgra(W, H, seed=1)
        self.second = random_bgra(9, 7, seed=2)
        rng = np.random.RandomState(3)
        on = rng.rand(H, W) < 0.5
        self.mask = np.where(on[..., None], np.uint8(255), np.uint8(0)).repeat(4, axis=2)
        self.green = np.zeros((H, W, 4), np.uint8)
        self.green[on] = [0, 255, 0, 255]
        for name, a in [("in", self.image), ("second", self.second), ("mask", self.mask),
                        ("green", self.green)]:
            save_png(a, self.path(name + ".png"))
            write_raw(a, self.path(name + ".raw"))

    def test_each_operation_matches_the_library(self):
        for case, args, inputs in CASES:
            with self.subTest(case=case):
                out = self.path(case + ".png")
                mask = {"mask": "mask", "green": "green", "insert+mask": "mask"}.get(inputs)
                extra = ["--mask", self.path(mask + ".png")] if mask else []
                files = ([self.path("second.png"), self.path("in.png")]
                         if inputs.startswith("insert") else [self.path("in.png")])
                p = run(*args, *extra, *files, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, "")
                expected = reference(case, self.path(case + ".raw"), self.path("in.raw"),
                                     self.path("second.raw") if inputs.startswith("insert")
                                     else None,
                                     self.path(mask + ".raw") if mask else None)
                self.assertIsNone(first_difference(expected, load_bgra(out)))

    def test_simple_operations_match_expectations_computed_here(self):
        for i, (args, expect) in enumerate(INDEPENDENT):
            with self.subTest(args=" ".join(args)):
                out = self.path(f"independent{i}.png")
                p = run(*args, self.path("in.png"), out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIsNone(first_difference(np.ascontiguousarray(expect(self.image)),
                                                   load_bgra(out)))

    def test_noise_is_reproducible_by_seed(self):
        outs = []
        for i, seed in enumerate(["7", "7", "8"]):
            outs.append(self.path(f"noise{i}.png"))
            p = run("noise", "--seed", seed, "--factor", "50", self.path("in.png"), outs[-1])
            self.assertEqual(p.returncode, 0, p.stderr)
        a, b, c = (load_bgra(o) for o in outs)
        self.assertIsNone(first_difference(a, b))
        self.assertIsNotNone(first_difference(a, c))

    def test_separate_writes_gray_channels_and_assemble_puts_them_back(self):
        prefix = self.path("parts")
        p = run("separate", "--prefix", prefix, self.path("in.png"))
        self.assertEqual(p.returncode, 0, p.stderr)
        from PIL import Image
        for c, letter in enumerate("bgra"):
            with Image.open(f"{prefix}-{letter}.png") as im:
                self.assertEqual(im.mode, "L")
                self.assertTrue(np.array_equal(np.asarray(im), self.image[..., c]), letter)
        out = self.path("assembled.png")
        p = run("assemble", "--prefix", prefix, out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIsNone(first_difference(self.image, load_bgra(out)))

    def test_assemble_of_some_channels_leaves_the_others_zero_and_opaque(self):
        prefix = self.path("parts")
        self.assertEqual(run("separate", "--channels", "rg", "--prefix", prefix,
                             "--format", "bmp", self.path("in.png")).returncode, 0)
        out = self.path("rg.png")
        p = run("assemble", "--channels", "gr", "--prefix", prefix, "--format", "bmp", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        expected = self.image.copy()
        expected[..., 0] = 0
        expected[..., 3] = 255
        self.assertIsNone(first_difference(expected, load_bgra(out)))


if __name__ == "__main__":
    clitest.main()
