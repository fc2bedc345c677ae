"""import then export gives the payload back byte for byte, for each layout and carrier
format, through files and through stdin and stdout."""

import os

import numpy as np

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra

# (distribution options, payload bytes, carrier input mode, output extension)
LAYOUTS = [
    ([], 100, "RGBA", ".png"),
    ([], 1, "RGB", ".png"),
    (["--distribution", "custom"], 300, "RGBA", ".png"),
    (["--distribution", "custom", "--factor", "3", "--start", "5"], 90, "RGB", ".png"),
    (["--distribution", "even", "--start", "77"], 50, "RGBA", ".bmp"),
    (["--distribution", "custom", "--factor", "2", "--start", "1"], 120, "RGB", ".bmp"),
    # WebP is written lossless for import, TIFF with LZW: the low bits survive both.
    ([], 100, "RGBA", ".webp"),
    (["--distribution", "custom", "--factor", "3"], 60, "RGB", ".tif"),
]


class Stream(Workdir):
    def setUp(self):
        super().setUp()
        self.image = random_bgra(31, 21, seed=4)  # capacity 31 * 21 * 4 // 8 = 325 bytes
        self.rng = np.random.RandomState(5)

    def payload(self, size):
        data = self.rng.randint(0, 256, size, dtype=np.uint8).tobytes()
        path = self.path(f"payload{size}.bin")
        with open(path, "wb") as f:
            f.write(data)
        return data, path

    def test_import_then_export_returns_the_payload(self):
        for i, (layout, size, mode, ext) in enumerate(LAYOUTS):
            with self.subTest(layout=" ".join(layout), mode=mode, ext=ext):
                src = self.path(f"carrier{i}.png")
                save_png(self.image, src, mode)
                data, path = self.payload(size)
                stego = self.path(f"stego{i}{ext}")
                p = run("import", *layout, "--data", path, src, stego)
                self.assertEqual(p.returncode, 0, p.stderr)
                # Only the lowest bits may change (Pillow reads PNG alpha; not all BMP readers do).
                if ext == ".png":
                    diff = load_bgra(stego).astype(int) ^ load_bgra(src).astype(int)
                    self.assertLessEqual(diff.max(), 1)
                back = self.path(f"back{i}.bin")
                p = run("export", *layout, "--size", size, "--data", back, stego)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(back, "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_stdin_and_stdout(self):
        src, stego = self.path("carrier.png"), self.path("stego.png")
        save_png(self.image, src)
        data = bytes(range(256)) + bytes(range(44))
        p = run("import", "--data", "-", src, stego, stdin=data)
        self.assertEqual(p.returncode, 0, p.stderr)
        p = run("export", "--size", len(data), "--data", "-", stego)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, data)

    def test_export_size_all_takes_the_whole_capacity(self):
        src, stego = self.path("carrier.png"), self.path("stego.png")
        save_png(self.image, src)
        data, path = self.payload(40)
        opts = ["--distribution", "custom"]
        self.assertEqual(run("import", *opts, "--data", path, src, stego).returncode, 0)
        p = run("export", *opts, "--size", "all", "--data", "-", stego)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(len(p.stdout), 31 * 21 * 4 // 8)
        self.assertEqual(p.stdout[:40], data)


if __name__ == "__main__":
    clitest.main()
