"""Endless and oversized inputs: each stream is refused with one line and exit status 1
(how fast and in how little memory is measured by bench/input_limits.py); a stream is read
no further than its picture; --max-input-bytes caps every input."""

import os
import threading

import toolrun
from toolrun import Workdir, run
from streams import STREAMS, run_stream, feed

import streams


class Streams(Workdir):
    def test_each_hostile_stream_is_refused(self):
        for name, head, repeat, message in STREAMS:
            with self.subTest(case=name):
                out = self.path("out.png")
                status, err, _ = run_stream(toolrun.EFFECTS, ["invert", *streams.LIMITS, "-", out],
                                            head, repeat)
                self.assertEqual(status, 1, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertIn(message, lines[0])
                self.assertFalse(os.path.exists(out))

    def test_a_fifo_of_zeros_is_refused(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)

        def writer():
            with open(fifo, "wb") as f:
                feed(f, b"", bytes(1 << 16), 1 << 30)

        t = threading.Thread(target=writer)
        t.start()
        self.expect_refusal(["invert", fifo, self.path("out.png")], 1, "is not a PNG")
        t.join()

    def test_the_zero_device_is_refused(self):
        self.expect_refusal(["invert", "/dev/zero", self.path("out.png")], 1, "is not a PNG")

    def test_reading_stops_at_the_end_of_the_picture(self):
        # A good picture, then endless zeros: the tool has what it needs at the picture's end.
        for name, data in [("PNG", toolrun.small_png()), ("JPEG", toolrun.small_jpeg()),
                           ("BMP", toolrun.small_bmp()), ("WebP", toolrun.small_webp()),
                           ("GIF", toolrun.small_gif())]:
            with self.subTest(format=name):
                out = self.path("out.png")
                status, err, _ = run_stream(toolrun.EFFECTS, ["invert", "-", out], data,
                                            bytes(1 << 16), total=1 << 30)
                self.assertEqual(status, 0, err)
                os.remove(out)

    def test_max_input_bytes_caps_files_and_streams(self):
        data = toolrun.small_png()
        src = self.write("in.png", data)
        n = len(data)
        self.assertEqual(run("invert", "--max-input-bytes", n, src, self.path("a.png")).returncode,
                         0)
        self.expect_refusal(["invert", "--max-input-bytes", n - 1, src, self.path("b.png")], 1,
                            f"is larger than the input limit of {n - 1} bytes "
                            "(see --max-input-bytes)")
        status, err, _ = run_stream(toolrun.EFFECTS,
                                    ["invert", "--max-input-bytes", 1 << 20, "-",
                                     self.path("c.png")],
                                    streams.png_head(4096, 4096), streams.UNKNOWN_CHUNK)
        self.assertEqual(status, 1, err)
        self.assertIn("larger than the input limit of 1048576 bytes", err)
        p = run("invert", "--help")
        self.assertIn("by default\n      --max-memory", p.stdout.decode())


if __name__ == "__main__":
    toolrun.main()
