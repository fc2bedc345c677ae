"""The batch form: many inputs, -o PATTERN or --out-dir DIR, -j workers. Results must not
depend on -j or on the order of the files, a bad file must not stop the others, and output
names that collide are refused before anything is read. Progress through a pseudo-terminal."""

import os
import pty
import re
import select
import shutil
import subprocess

import numpy as np
from PIL import Image

import clitest
from clitest import Workdir, run, random_bgra, save_png, load_bgra


class Batch(Workdir):
    def setUp(self):
        super().setUp()
        self.inputs = []
        for i in range(6):
            p = self.path(f"in{i}.png")
            save_png(random_bgra(23 + 7 * i, 17 + 3 * i, seed=i), p)
            self.inputs.append(p)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_each_file_gets_the_bytes_of_a_run_on_its_own(self):
        # (operation arguments, output extension): noise --seed is the one that draws.
        cases = [(["invert"], "png"), (["blur", "--radius", "3"], "jpg"),
                 (["noise", "--seed", "77", "--factor", "90"], "png"),
                 (["rotate-left"], "bmp"),
                 # Sized ahead into memory that held the previous file's result: the corners
                 # must still be what a fresh bitmap holds.
                 (["rotate-custom", "--angle", "30"], "png")]
        for args, ext in cases:
            with self.subTest(args=args):
                alone = []
                for i, p in enumerate(self.inputs):
                    out = self.path(f"alone{i}.{ext}")
                    r = run(*args, p, out)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    alone.append(self.read(out))
                for jobs, order in [(1, self.inputs), (4, self.inputs[::-1]), (6, self.inputs)]:
                    d = self.path(f"j{jobs}-{args[0]}")
                    os.mkdir(d)
                    r = run(*args, "-j", jobs, *order, "-o", os.path.join(d, "%s." + ext))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stderr, "")
                    for i in range(len(self.inputs)):
                        self.assertEqual(self.read(os.path.join(d, f"in{i}.{ext}")), alone[i],
                                         f"-j {jobs}, file {i}")

    def test_a_bad_file_does_not_stop_the_others(self):
        bad = self.path("bad.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n truncated")
        missing = self.path("missing.png")
        out = self.path("out")
        os.mkdir(out)
        # An old output of a failing file stays as it was.
        with open(os.path.join(out, "bad.png"), "wb") as f:
            f.write(b"old")
        files = [self.inputs[0], bad, self.inputs[1], missing, self.inputs[2]]
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                r = run("invert", f"-j{jobs}", *files, "--out-dir", out)
                self.assertEqual(r.returncode, 1)
                lines = r.stderr.splitlines()
                # One line per failure in input order, then the summary.
                self.assertEqual(len(lines), 3, r.stderr)
                self.assertIn("bad.png", lines[0])
                self.assertIn("missing.png", lines[1])
                self.assertIn("2 of 5 files failed", lines[2])
                for i in range(3):
                    got = load_bgra(os.path.join(out, f"in{i}.png"))
                    want = load_bgra(self.inputs[i])
                    self.assertTrue(((255 - want[..., :3]) == got[..., :3]).all())
                self.assertEqual(self.read(os.path.join(out, "bad.png")), b"old")
                self.assertFalse(os.path.exists(os.path.join(out, "missing.png")))
                self.assertEqual([n for n in os.listdir(out) if n.startswith(".effects-")], [])

    def test_names_that_cannot_work_are_refused_before_anything_is_read(self):
        other = self.path("sub")
        os.mkdir(other)
        twin = os.path.join(other, "in0.jpg")
        save_png(random_bgra(5, 5, seed=9), twin)
        prefixed = self.path("xin0.png")  # what x%s.png makes of in0.png
        save_png(random_bgra(5, 5, seed=9), prefixed)
        cases = [
            ([self.inputs[0], twin, "-o", self.path("o-%s.png")], "would both be written"),
            ([self.inputs[0], self.inputs[1], "-o", self.path("one.png")], "put %s"),
            ([self.inputs[0], prefixed, "-o", self.path("x%s.png")], "would overwrite"),
            ([self.inputs[0], "-o", self.path("%s.gifx")], "cannot tell the format"),
            ([self.inputs[0], "-o", self.path("%d.png")], "only %s"),
            ([self.inputs[0], "-o", "-"], "standard output"),
            (["-", "-o", self.path("%s.png")], "standard input"),
            ([self.inputs[0], "-o", self.path("%s.png"), "--out-dir", other], "not both"),
            (["-o", self.path("%s.png")], "missing file names"),
            ([self.inputs[0], self.path("x.png"), "-j", "2"], "batch form"),
            ([self.inputs[0], "-j", "0", "-o", self.path("%s.png")], "--jobs"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.dir))
                r = run("invert", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_outputs_over_their_own_inputs_are_refused_unless_in_place(self):
        originals = [self.read(p) for p in self.inputs]
        mask = self.path("mask.png")
        save_png(random_bgra(23, 17, seed=40), mask)
        # (arguments, words of the message): all refused before anything is read.
        cases = [
            (["--out-dir", self.dir], "--out-dir is the inputs' own folder"),
            (["--out-dir", self.dir + "/"], "would replace input"),
            (["--out-dir", os.path.join(self.dir, ".", "")], "would replace input"),
            (["-o", self.path("%s.png")], "would replace input"),
            (["-o", os.path.join(self.dir, "x", "..", "%s.png")], "would replace input"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                listing = sorted(os.listdir(self.dir))
                r = run("invert", *self.inputs, *extra)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("--in-place", r.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), listing)
                self.assertEqual([self.read(p) for p in self.inputs], originals)
        # Another file's input or the mask would make the result depend on the order:
        # refused even with --in-place.
        first = os.path.basename(self.inputs[0])
        renamed = self.path("r-" + first)
        os.link(self.inputs[1], renamed)  # r-in0.png is in1.png: -o r-%s.png writes it
        os.mkdir(self.path("sub"))
        named_like_mask = self.path("sub/mask.png")
        save_png(random_bgra(23, 17, seed=41), named_like_mask)
        for extra, message in [
                ([self.inputs[0], renamed, "-o", self.path("r-%s.png")], "would overwrite input"),
                ([self.inputs[0], named_like_mask, "--mask", mask, "-o", self.path("%s.png")],
                 "would overwrite the mask")]:
            with self.subTest(extra=extra):
                r = run("invert", "--in-place", *extra)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
        self.assertEqual([self.read(p) for p in self.inputs], originals)
        # Asked for: every original replaced by its result, whatever -j.
        r = run("invert", "--channels", "bgra", "-j", "3", "--in-place", *self.inputs,
                "--out-dir", self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        for p, before in zip(self.inputs, originals):
            with open(self.path("was.png"), "wb") as f:
                f.write(before)
            self.assertTrue((load_bgra(p) == 255 - load_bgra(self.path("was.png"))).all(), p)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".effects-")], [])

    def test_the_output_folder_is_checked_before_any_input_is_read(self):
        # Inputs that do not exist: a message about them would mean they were read first.
        missing = [self.path("gone1.png"), self.path("gone2.png")]
        with open(self.path("file"), "wb") as f:
            f.write(b"x")
        for extra, message in [(["--out-dir", self.path("nowhere")], "does not exist"),
                               (["-o", self.path("nowhere/%s.png")], "does not exist"),
                               (["--out-dir", self.path("file")], "is not a folder")]:
            with self.subTest(extra=extra):
                r = run("invert", *missing, *extra)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("gone2", r.stderr)

    def test_the_progress_line_counts_every_file_once(self):
        bad = self.path("bad.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n cut")
        out = self.path("out")
        os.mkdir(out)
        files = self.inputs[:2] + [bad] + self.inputs[2:4]
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                r = run("invert", "-j", jobs, "--progress", *files, "--out-dir", out)
                self.assertEqual(r.returncode, 1, r.stderr)
                progress, rest = r.stderr.split("\n", 1)
                lines = [l for l in progress.split("\r\033[K") if l]
                counts = []
                for line in lines:
                    m = re.fullmatch(r"invert: (\d+)/(\d+) files, \d+\.\d MP/s, \d+ s left", line)
                    self.assertIsNotNone(m, line)
                    self.assertEqual(int(m[2]), 5, line)
                    counts.append(int(m[1]))
                # The first file done is shown, every count once, and the last is all five,
                # the failed file among them.
                self.assertEqual(counts[0], 1, lines)
                self.assertEqual(counts, sorted(set(counts)), lines)
                self.assertEqual(counts[-1], 5, lines)
                self.assertEqual(lines[-1].split(",")[0], "invert: 5/5 files")
                self.assertIn("1 of 5 files failed", rest)

    def test_progress_only_on_a_terminal_unless_asked(self):
        out = self.path("out")
        os.mkdir(out)
        args = [clitest.EFFECTS, "blur", *self.inputs, "--out-dir", out]

        def on_terminal(extra):
            master, slave = pty.openpty()
            p = subprocess.Popen(args + extra, stderr=slave, stdout=subprocess.DEVNULL)
            os.close(slave)
            text = b""
            while True:
                ready, _, _ = select.select([master], [], [], 30)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other side closed
                    break
                if not chunk:
                    break
                text += chunk
            os.close(master)
            self.assertEqual(p.wait(), 0)
            return text.decode()

        shown = on_terminal([])
        self.assertIn("6/6 files", shown)
        self.assertIn("MP/s", shown)
        self.assertIn("s left", shown)
        self.assertEqual(on_terminal(["--quiet"]), "")
        # One file on a terminal: its stages.
        single = on_terminal([])
        self.assertIn("6/6", single)
        args = [clitest.EFFECTS, "blur", self.inputs[0], os.path.join(out, "one.png")]
        stages = on_terminal([])
        for stage in ("decode", "operation", "encode"):
            self.assertIn(stage, stages)
        # Not a terminal: nothing, unless --progress.
        r = run("blur", *self.inputs, "--out-dir", out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = run("blur", *self.inputs, "--out-dir", out, "--progress")
        self.assertIn("6/6 files", r.stderr)


def peak_threads(args, cores):
    """Runs the tool on the given cores (as `taskset -c` would) and returns the most threads
    seen in /proc while it ran, with the completed process."""
    p = subprocess.Popen([clitest.EFFECTS, *map(str, args)], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, cores))
    peak = 0
    while p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/status") as f:
                for line in f:
                    if line.startswith("Threads:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            break
    p.wait()
    return peak, p


class OneCore(Workdir):
    """A run confined to one core starts no threads: they would only queue for it. And the
    bytes do not depend on how many cores the run may use."""

    def test_a_run_on_one_core_keeps_to_one_thread(self):
        core = min(os.sched_getaffinity(0))
        rng = np.random.RandomState(5)
        # Large enough that the decoders and encoders would split their work and the
        # sampling sees any helper they start.
        for i in range(2):
            Image.fromarray(rng.randint(0, 256, (1200, 1600, 3), np.uint8)).save(
                self.path(f"in{i}.jpg"), quality=90)
        ins = [self.path("in0.jpg"), self.path("in1.jpg")]
        cases = [
            ("single form", ["blur", "--radius", "3", ins[0], "{d}/in0.jpg"]),
            ("rotate-custom", ["rotate-custom", "--angle", "30", ins[0], "{d}/in0.png"]),
            ("batch form", ["blur", "--radius", "3", *ins, "-o", "{d}/%s.jpg"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                outs = {}
                for label, cores in [("one", {core}), ("all", os.sched_getaffinity(0))]:
                    d = self.path(f"{label}-{name.replace(' ', '-')}")
                    os.mkdir(d)
                    peak, p = peak_threads([a.format(d=d) for a in args], cores)
                    self.assertEqual(p.returncode, 0, p.stderr.read())
                    if label == "one":
                        self.assertEqual(peak, 1, "threads seen on one core")
                    outs[label] = {n: open(os.path.join(d, n), "rb").read()
                                   for n in sorted(os.listdir(d))}
                self.assertTrue(outs["one"])
                self.assertEqual(outs["one"], outs["all"])


class SameBytesOnEveryCoreCount(Workdir):
    """Each operation's outputs do not depend on the cores the tool may use or on -j: its
    bands, its batch workers and the codecs' threads all give the one-thread bytes."""

    def test_outputs_are_the_same_for_every_core_count_and_jobs(self):
        rng = np.random.RandomState(28)
        all_cores = sorted(os.sched_getaffinity(0))
        # Wide enough for several bands of rows; heights that do not divide evenly.
        for i, (w, h) in enumerate([(701, 433), (517, 389)]):
            save_png(random_bgra(w, h, 40 + i), self.path(f"in{i}.png"))
        mask = np.where(rng.randint(0, 3, (433, 701, 1)) == 0, 0, 255).astype(np.uint8)
        save_png(np.repeat(mask, 4, axis=2), self.path("mask.png"))
        with open(self.path("data.bin"), "wb") as f:
            f.write(bytes(rng.randint(0, 256, 5000, np.uint8)))
        ins = [self.path("in0.png"), self.path("in1.png")]
        shutil.copy(ins[0], self.path("in0b.png"))
        masked = ["--mask", self.path("mask.png")]
        operations = [
            ("blur", ["--radius", "5"], ".png"),
            ("blur", ["--radius", "2", *masked], ".jpg"),
            ("sharpen", ["--radius", "4", "--difference", "3", "--percent", "90"], ".png"),
            ("pixelate", ["--size", "7x5", "--range-type", "ellipse"], ".png"),
            ("rough-blur", ["--size", "6x9", "--radius", "2"], ".png"),
            ("contrast", ["--increment", "b=40,g=-20,r=70"], ".png"),
            ("saturation", ["--factor", "170"], ".png"),
            ("noise", ["--factor", "90", "--seed", "7"], ".png"),
            ("noise", ["--factor", "40", "--seed", "9", *masked], ".png"),
            ("change-range", ["--min", "b=0,g=16,r=32", "--max", "b=192,g=240,r=224",
                              "--pixel", "10203040"], ".png"),
            ("rotate-left", [], ".png"),
            ("rotate-and-mirror", [], ".png"),
            ("rotate-custom", ["--angle", "33.3"], ".png"),
            ("import", ["--data", self.path("data.bin")], ".png"),
        ]
        # The single form and the batch form, on one core, two and all, with -j unset or set.
        runs = [("single", {all_cores[0]}, None), ("single", set(all_cores[:2]), None),
                ("single", set(all_cores), None), ("batch", {all_cores[0]}, "2"),
                ("batch", set(all_cores), "1"), ("batch", set(all_cores), "2"),
                ("batch", set(all_cores), "3")]
        for k, (op, args, ext) in enumerate(operations):
            with self.subTest(op=op, args=args):
                seen = None
                for n, (form, cores, jobs) in enumerate(runs):
                    if form == "batch" and op == "import":
                        continue  # one carrier, one output: no batch form
                    d = self.path(f"out{k}-{n}")
                    os.mkdir(d)
                    if form == "single":
                        # The mask has the first picture's size.
                        cmd = [op, *args, ins[0], os.path.join(d, "in0" + ext)]
                    else:
                        # A mask fits the first picture only: its copy is the second input.
                        second = ins[0].replace("in0", "in0b") if masked[1] in args else ins[1]
                        cmd = [op, *args, ins[0], second, "-o", os.path.join(d, "%s" + ext),
                               "-j", jobs]
                    p = subprocess.run([clitest.EFFECTS, *cmd], capture_output=True, text=True,
                                       preexec_fn=lambda c=cores: os.sched_setaffinity(0, c))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(os.path.join(d, sorted(os.listdir(d))[0]), "rb") as f:
                        got = f.read()
                    where = f"{form} form on {len(cores)} cores, -j {jobs}"
                    if seen is None:
                        seen = (got, where)
                    else:
                        self.assertTrue(got == seen[0], f"{where} differs from {seen[1]}")


if __name__ == "__main__":
    clitest.main()
