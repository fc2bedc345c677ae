"""The tool's pixel limit, exact at its boundary: a picture of exactly --max-pixels pixels
is read, one pixel more is refused from the header alone."""

import os

from PIL import Image

import toolrun
from toolrun import Workdir, run

LIMIT_MESSAGE = "more than the limit of"


class PixelLimit(Workdir):
    def test_boundary_with_real_pictures(self):
        # 8 x 6 = 48 pixels in each format.
        rgb = toolrun.picture("RGB", (8, 6))
        files = {"png": toolrun.encoded(rgb, "PNG"), "jpg": toolrun.encoded(rgb, "JPEG"),
                 "bmp": toolrun.encoded(rgb, "BMP")}
        for ext, data in files.items():
            src = self.write("in." + ext, data)
            out = self.path("out.png")
            with self.subTest(format=ext, limit=47):
                self.expect_refusal(["invert", "--max-pixels", "47", src, out], 1,
                                    "is 8 x 6 pixels, more than the limit of 47")
            for limit in (48, 49):
                with self.subTest(format=ext, limit=limit):
                    p = run("invert", "--max-pixels", str(limit), src, out)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with Image.open(out) as im:
                        self.assertEqual(im.size, (8, 6))
                    os.remove(out)

    def test_boundary_from_the_header_alone(self):
        # Files that only declare a size: at or under the limit the decoder is reached and
        # fails on the missing pixels; one pixel over, the header check refuses.
        w, h = 3000, 2000
        files = {"png": toolrun.png_header_only(w, h), "jpg": toolrun.jpeg_with_size(w, h),
                 "bmp": toolrun.bmp_header_only(w, h)}
        decoders = {"png": "cannot decode PNG", "jpg": "cannot decode JPEG",
                    "bmp": "cannot decode BMP"}
        for ext, data in files.items():
            src = self.write("in." + ext, data)
            out = self.path("out.png")
            for limit, message in [(w * h - 1, f"is {w} x {h} pixels, more than the limit of "
                                    f"{w * h - 1}"),
                                   (w * h, decoders[ext]), (w * h + 1, decoders[ext])]:
                with self.subTest(format=ext, limit=limit):
                    line = self.expect_refusal(["blur", "--max-pixels", str(limit), src, out],
                                               1, message)
                    if limit >= w * h:
                        self.assertNotIn(LIMIT_MESSAGE, line)

    def test_no_limit_by_default_and_the_range_of_the_option(self):
        # Streamed, a picture needs no pixel limit: this one fails on its missing pixels,
        # unless a limit is asked for.
        src = self.write("wide.png", toolrun.png_header_only(178956971, 1))
        line = self.expect_refusal(["blur", src, self.path("out.png")], 1, "cannot decode PNG")
        self.assertNotIn(LIMIT_MESSAGE, line)
        self.expect_refusal(["blur", "--max-pixels", "178956970", src, self.path("out.png")], 1,
                            "is 178956971 x 1 pixels, more than the limit of 178956970")
        png = self.write("in.png", toolrun.small_png())
        for value in ["0", "-1", "9223372036854775808", "1e9", "lots"]:
            with self.subTest(value=value):
                self.expect_refusal(["blur", "--max-pixels", value, png, self.path("out.png")],
                                    2, "--max-pixels")

    def test_info_applies_the_limit_too(self):
        src = self.write("in.png", toolrun.small_png())
        self.expect_refusal(["info", "--max-pixels", "14", src], 1,
                            "is 5 x 3 pixels, more than the limit of 14")
        p = run("info", "--max-pixels", "15", src)
        self.assertEqual(p.returncode, 0, p.stderr)


if __name__ == "__main__":
    toolrun.main()
