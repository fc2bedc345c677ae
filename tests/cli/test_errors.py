"""Every class of error: its exit status, one line on stderr naming the file or option,
and no output written (a good file already there is left as it was)."""

import os
import resource
import struct
import subprocess
import threading
import unittest
import zlib

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, run, random_bgra, save_png

GOOD = b"a good file that must survive"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_with_header_only(width, height):
    """A PNG that claims a size and holds (almost) no pixel data."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0"))
            + chunk(b"IEND", b""))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def patch_jpeg_size(data, width, height):
    i = data.index(b"\xff\xc0")  # baseline frame header: length, precision, height, width
    return data[:i + 5] + struct.pack(">HH", height, width) + data[i + 9:]


def patch_bmp_size(data, width, height):
    return data[:18] + struct.pack("<ii", width, height) + data[26:]


# (name, arguments with {placeholders}, exit status, text the message must contain)
# The pixel limit the tool had by default before it streamed pictures, asked for.
POLICY = ["--max-pixels", "178956970"]

CASES = [
    ("unknown operation", ["frobnicate", "{png}", "{out}"], 2, "unknown operation 'frobnicate' (see"),
    ("misspelt operation", ["rotate-rigth", "{png}", "{out}"], 2, "did you mean 'rotate-right'?"),
    ("unknown option", ["blur", "--radious", "2", "{png}", "{out}"], 2,
     "unknown option '--radious'; did you mean '--radius'?"),
    ("value out of range", ["blur", "--radius", "9", "{png}", "{out}"], 2,
     "--radius: '9' is out of range 1..5"),
    ("not a number", ["posterize", "--factor", "lots", "{png}", "{out}"], 2, "--factor"),
    ("missing value", ["blur", "{png}", "{out}", "--radius"], 2, "--radius needs a value"),
    ("bad pixel", ["fill", "--pixel", "12345", "{png}", "{out}"], 2, "--pixel: '12345'"),
    ("bad hex digit", ["fill", "--pixel", "0000FFFG", "{png}", "{out}"], 2, "'G'"),
    ("bad channels", ["invert", "--channels", "rgx", "{png}", "{out}"], 2, "--channels"),
    ("repeated channel", ["invert", "--channels", "rr", "{png}", "{out}"], 2, "twice"),
    ("per-channel list of three values", ["increase", "--increment", "1,2,3", "{png}", "{out}"],
     2, "is not a per-channel list: give one value, four (b,g,r,a)"),
    ("bad per-channel list", ["increase", "--increment", "r=1,x=2", "{png}", "{out}"], 2,
     "--increment"),
    ("per-channel value out of range", ["increase", "--increment", "g=300", "{png}", "{out}"],
     2, "--increment (g): '300' is out of range -255..255"),
    ("per-channel value for an unselected channel",
     ["increase", "--channels", "rg", "--increment", "b=3", "{png}", "{out}"], 2,
     "channel b, which --channels does not select"),
    ("required option missing", ["fill", "{png}", "{out}"], 2, "--pixel BBGGRRAA is required"),
    ("bad choice", ["pixelate", "--range-type", "hexagon", "{png}", "{out}"], 2,
     "is not one of rect, ellipse"),
    ("flag with a value", ["rough-blur", "--fast=1", "{png}", "{out}"], 2, "--fast takes no value"),
    ("missing file names", ["blur", "{png}"], 2, "missing file names"),
    ("too many file names", ["blur", "{png}", "{png}", "{out}"], 2, "too many file names"),
    ("unknown output extension", ["blur", "{png}", "{dir}/out.xyz"], 2,
     "name it .png, .jpg, .jpeg, .bmp, .webp, .tif, .tiff, .heic, .heif, .avif or .jxl"),
    ("read-only output format", ["blur", "{png}", "{dir}/out.gif"], 2, "GIF is read only"),
    ("unknown format for standard output", ["blur", "{png}", "-", "--format", "xyz"], 2,
     "is not one of png, jpg, bmp, webp, tif"),
    ("import into JPEG", ["import", "--data", "{payload}", "{png}", "{dir}/out.jpg"], 2,
     "lossy"),
    ("missing input", ["blur", "{dir}/nothing.png", "{out}"], 1,
     "cannot open '{dir}/nothing.png': No such file or directory"),
    ("input is a directory", ["blur", "{dir}", "{out}"], 1, "cannot read '{dir}'"),
    ("not an image", ["blur", "{text}", "{out}"], 1, "'{text}' is not a PNG, JPEG, BMP, WebP, TIFF, GIF, HEIC, AVIF or JPEG XL image"),
    ("empty file", ["blur", "{empty}", "{out}"], 1, "'{empty}' is empty"),
    ("truncated PNG", ["blur", "{short_png}", "{out}"], 1, "cannot decode PNG '{short_png}'"),
    ("corrupt PNG", ["blur", "{bad_crc}", "{out}"], 1, "cannot decode PNG '{bad_crc}'"),
    ("truncated JPEG", ["blur", "{short_jpg}", "{out}"], 1, "cannot decode JPEG '{short_jpg}'"),
    ("truncated BMP", ["blur", "{short_bmp}", "{out}"], 1, "cannot decode BMP '{short_bmp}'"),
    ("PNG over the pixel limit", ["blur", *POLICY, "{huge_png}", "{out}"], 1,
     "'{huge_png}' is 100000 x 100000 pixels, more than the limit of 178956970"),
    ("JPEG over the pixel limit", ["blur", *POLICY, "{huge_jpg}", "{out}"], 1,
     "'{huge_jpg}' is 60000 x 50000 pixels"),
    ("BMP over the pixel limit", ["blur", *POLICY, "{huge_bmp}", "{out}"], 1,
     "'{huge_bmp}' is 100000 x 100000 pixels"),
    ("over the memory limit, streamed", ["blur", "--max-memory", "1000000", "{huge_png}",
                                        "{out}"], 1,
     "'{huge_png}' is 100000 x 100000 pixels: streaming it would hold"),
    # A mask, stretched to the picture, keeps a turn on the whole route.
    ("over the memory limit, held whole", ["rotate-custom", "--angle", "30", "--mask", "{png}",
                                           "--max-memory", "1000000000", "{big_png}", "{out}"],
     1,
     "'{big_png}' is 20000 x 20000 pixels: reading it whole with its result would hold "),
    ("over the memory limit, turned", ["rotate-left", "--max-memory", "1000000000",
                                       "{big_png}", "{out}"], 1,
     "'{big_png}' is 20000 x 20000 pixels: streaming it would hold "),
    ("over what a picture held whole may have", ["rotate-custom", "--angle", "1", "--mask",
                                                 "{png}", "{huge_png}", "{out}"], 1,
     "'{huge_png}' is 100000 x 100000 pixels, more than the limit of 536870911"),
    ("lowered pixel limit", ["blur", "--max-pixels", "47", "{png}", "{out}"], 1,
     "is 8 x 6 pixels, more than the limit of 47 (see --max-pixels)"),
    ("missing mask", ["invert", "--mask", "{dir}/no-mask.png", "{png}", "{out}"], 1,
     "cannot open '{dir}/no-mask.png'"),
    ("mask smaller than the image", ["invert", "--mask", "{small}", "{png}", "{out}"], 1,
     "mask '{small}' is 4 x 3, smaller than the image (8 x 6)"),
    ("insert without overlap", ["insert", "--x", "8", "{small}", "{png}", "{out}"], 1,
     "does not overlap the target"),
    ("payload does not fit", ["import", "--data", "{big_payload}", "{png}", "{out}"], 1,
     "'{big_payload}' (100 bytes) does not fit into '{png}' (8 x 6): room for 24 bytes"),
    ("payload does not fit at this factor",
     ["import", "--distribution", "custom", "--factor", "2", "--data", "{payload}", "{png}",
      "{out}"], 1, "room for 12 bytes"),
    ("empty payload", ["import", "--data", "{empty}", "{png}", "{out}"], 1, "nothing to embed"),
    ("export beyond the capacity", ["export", "--size", "25", "--data", "{out}", "{png}"], 1,
     "--size (25 bytes) does not fit"),
    ("output directory missing", ["blur", "{png}", "{dir}/no/such/out.png"], 1,
     "cannot create output '{dir}/no/such/out.png'"),
]


class Errors(Workdir):
    def setUp(self):
        super().setUp()
        f = {"dir": self.dir, "png": self.path("in.png"), "out": self.path("out.png")}
        save_png(random_bgra(8, 6, seed=1), f["png"])
        png = read_bytes(f["png"])
        jpg_path = self.path("in.jpg")
        rng = np.random.RandomState(2)
        Image.fromarray(rng.randint(0, 256, (64, 64, 3), dtype=np.uint8), "RGB").save(jpg_path)
        jpg = read_bytes(jpg_path)
        bmp_path = self.path("in.bmp")
        Image.fromarray(rng.randint(0, 256, (6, 8, 3), dtype=np.uint8), "RGB").save(bmp_path)
        bmp = read_bytes(bmp_path)
        idat = png.index(b"IDAT")
        files = {
            "text": b"hello, world\n",
            "empty": b"",
            "short_png": png[:len(png) // 2],
            "bad_crc": png[:idat + 6] + bytes([png[idat + 6] ^ 0xFF]) + png[idat + 7:],
            "short_jpg": jpg[:len(jpg) * 3 // 5],
            "short_bmp": bmp[:len(bmp) // 2],
            "huge_png": png_with_header_only(100000, 100000),
            "big_png": png_with_header_only(20000, 20000),
            "huge_jpg": patch_jpeg_size(jpg, 60000, 50000),
            "huge_bmp": patch_bmp_size(bmp, 100000, 100000),
            "payload": bytes(range(13)),
            "big_payload": bytes(100),
        }
        for name, data in files.items():
            f[name] = self.path(name + ".bin")
            with open(f[name], "wb") as fh:
                fh.write(data)
        f["small"] = self.path("small.png")
        save_png(random_bgra(4, 3, seed=3), f["small"])
        self.files = f

    def test_each_error_exits_with_one_line_and_writes_nothing(self):
        for name, args, status, message in CASES:
            for existing in (False, True):
                with self.subTest(case=name, existing_output=existing):
                    out = self.files["out"]
                    if existing:
                        with open(out, "wb") as fh:
                            fh.write(GOOD)
                    elif os.path.exists(out):
                        os.remove(out)
                    before = sorted(os.listdir(self.dir))
                    p = run(*[a.format(**self.files) for a in args])
                    self.assertEqual(p.returncode, status, p.stderr)
                    self.assertEqual(p.stdout, b"")
                    lines = p.stderr.splitlines()
                    self.assertEqual(len(lines), 1, p.stderr)
                    self.assertTrue(lines[0].startswith("effects: "), lines[0])
                    self.assertIn(message.format(**self.files), lines[0])
                    self.assertEqual(sorted(os.listdir(self.dir)), before)
                    if existing:
                        self.assertEqual(read_bytes(out), GOOD)

    def test_an_oversized_picture_is_refused_before_the_rest_is_read(self):
        # Through a pipe that never ends: only a refusal from the header can finish the run.
        fifo = self.path("endless.png")
        os.mkfifo(fifo)
        header = png_with_header_only(100000, 100000)[:33]

        done = threading.Event()

        def feed():
            try:
                with open(fifo, "wb") as f:
                    f.write(header + bytes(1 << 20))
                    f.flush()
                    done.wait()  # keep the pipe open: the file never ends
            except (BrokenPipeError, OSError):
                pass

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        p = subprocess.run([clitest.EFFECTS, "blur", *POLICY, fifo, self.files["out"]],
                           capture_output=True, timeout=120)
        done.set()
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"is 100000 x 100000 pixels, more than the limit", p.stderr)
        writer.join(timeout=60)

    @unittest.skipIf(os.environ.get("EFFECTS_SANITIZED"),
                     "the address sanitizer cannot start under an address space limit")
    def test_running_out_of_memory_names_the_file(self):
        # A picture just under --max-pixels whose pixels cannot fit under the address space
        # limit: the allocation really fails, in the tool's own buffers and in io's.
        huge = self.path("huge.png")
        with open(huge, "wb") as f:
            f.write(png_with_header_only(20000, 20000))
        small = self.files["png"]
        # Operations that hold the picture whole, past the memory check, which would
        # otherwise refuse them first.
        limit = ["--max-pixels", str(20000 * 20000), "--max-memory", str(1 << 40)]
        message = "'" + huge + "': out of memory for its 20000 x 20000 pixels"
        cases = [
            (["rotate", *limit, huge, self.files["out"]], 1),
            (["rotate-left", *limit, huge, self.files["out"]], 1),
            (["insert", *limit, small, huge, self.files["out"]], 1),
            (["info", *limit, huge], 1),
            (["rotate", *limit, small, huge, "-o", self.path("b-%s.png")], 2),
        ]

        def one_gigabyte():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        for args, lines in cases:
            with self.subTest(args=args[0]):
                before = sorted(os.listdir(self.dir))
                p = subprocess.run([clitest.EFFECTS, *args], capture_output=True,
                                   preexec_fn=one_gigabyte, timeout=120)
                stderr = p.stderr.decode()
                self.assertEqual(p.returncode, 1, stderr)
                self.assertEqual(len(stderr.splitlines()), lines, stderr)
                self.assertIn(message, stderr.splitlines()[0])
                if lines == 2:  # the batch's other file is done
                    before.append("b-" + os.path.basename(small))
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(before))

    def test_help_and_version_succeed_on_stdout(self):
        for args in [["--help"], ["blur", "--help"], ["help", "change-range"], ["--version"]]:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, "")
                self.assertTrue(p.stdout)
        listing = run("--help").stdout.decode()
        for op in ["blur", "sharpen", "pixelate", "rough-blur", "invert", "fill", "increase",
                   "contrast", "saturation", "solorize", "posterize", "noise", "change",
                   "change-range", "rotate", "rotate-left", "rotate-right", "mirror",
                   "rotate-and-mirror", "rotate-custom", "insert", "separate", "assemble",
                   "import", "export", "info"]:
            self.assertIn(f"\n  {op} ", listing)
        blur = run("blur", "--help").stdout.decode()
        self.assertIn("--radius N", blur)
        self.assertIn("range 1..5; default: 1", blur)

    def test_no_arguments_is_a_usage_error(self):
        p = run()
        self.assertEqual(p.returncode, 2)
        self.assertIn("usage: effects OPERATION", p.stderr)


if __name__ == "__main__":
    clitest.main()
