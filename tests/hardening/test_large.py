"""Large declared sizes, run under an address-space limit (prlimit --as, set by the test's
registration): a refusal must come from the header checks, and an accepted size must fit
the memory it asks for, so a regression fails here instead of being killed."""

import resource

import toolrun
from toolrun import Workdir

HIGHEST = "536870911"  # the largest picture held whole


class LargeSizes(Workdir):
    def test_the_address_space_is_limited(self):
        soft, _ = resource.getrlimit(resource.RLIMIT_AS)
        self.assertNotEqual(soft, resource.RLIM_INFINITY, "run this under prlimit --as")

    def test_sizes_over_the_limit_are_refused_before_allocating(self):
        policy = ["--max-pixels", "178956970"]
        cases = [
            ("PNG", toolrun.png_header_only(100000, 100000), policy,
             "is 100000 x 100000 pixels"),
            ("PNG", toolrun.png_header_only(2**31 - 1, 2**31 - 1), ["--max-pixels", HIGHEST],
             "more than the limit of 536870911"),
            ("JPEG", toolrun.jpeg_with_size(65535, 65535), ["--max-pixels", HIGHEST],
             "is 65535 x 65535 pixels"),
            ("BMP", toolrun.bmp_header_only(100000, 100000), policy,
             "is 100000 x 100000 pixels"),
            ("BMP", toolrun.bmp_header_only(100000, -100000, 32), ["--max-pixels", HIGHEST],
             "is 100000 x 100000 pixels"),
        ]
        for fmt, data, options, message in cases:
            with self.subTest(format=fmt, message=message):
                src = self.write("in.bin", data)
                self.expect_refusal(["blur", *options, src, self.path("out.png")], 1, message)

    def test_streamed_sizes_fail_on_their_missing_pixels_in_little_memory(self):
        # No pixel limit by default: a streamed picture holds a few bands of rows, well
        # within the address-space limit, whatever size it declares.
        for fmt, data, message in [
                ("PNG", toolrun.png_header_only(100000, 100000), "cannot decode PNG"),
                ("PNG", toolrun.png_header_only(1000000, 1000), "cannot decode PNG")]:
            with self.subTest(format=fmt):
                src = self.write("in.bin", data)
                self.expect_refusal(["invert", src, self.path("out.png")], 1, message)

    def test_sizes_within_the_limit_fail_on_their_missing_pixels(self):
        # Accepted from the header: the bitmap (1 GiB here) is
        # allocated within the address-space limit, then the decoder finds no data.
        cases = [
            ("PNG", toolrun.png_header_only(16384, 16384), "cannot decode PNG"),
            ("JPEG", toolrun.jpeg_with_size(16384, 16384), "cannot decode JPEG"),
            # The BMP reader checks the pixel data's length before allocating anything.
            ("BMP", toolrun.bmp_header_only(16384, 16384, 32), "truncated pixel data"),
        ]
        for fmt, data, message in cases:
            with self.subTest(format=fmt):
                src = self.write("in.bin", data)
                self.expect_refusal(["info", "--max-pixels", HIGHEST, src], 1, message)


if __name__ == "__main__":
    toolrun.main()
