"""Outputs under faults: a run that fails changes and creates no output, also when a rename
fails half-way through the outputs of separate; long names; writing through symbolic
links. Faults that need a mount (a full file system, a read-only one, a busy target) are
staged with tmpfs and bind mounts where we may mount, and skipped with a message where not."""

import contextlib
import os
import stat
import subprocess

from PIL import Image

import toolrun
from toolrun import GOOD, Workdir, run

CHANNELS = "bgra"


def mount(*args):
    """Mounts, or returns the reason why not (then the test is skipped)."""
    if os.geteuid() != 0:
        return "mounting needs root"
    p = subprocess.run(["mount", *args], capture_output=True, text=True)
    return None if p.returncode == 0 else "cannot mount here: " + p.stderr.strip()


@contextlib.contextmanager
def mounted(test, *args):
    why = mount(*args)
    if why:
        test.skipTest(why)
    try:
        yield
    finally:
        subprocess.run(["umount", args[-1]], check=True)


class Outputs(Workdir):
    def setUp(self):
        super().setUp()
        self.png = self.write("in.png", toolrun.small_png())

    def noisy_png(self, name, side):
        """A picture that compresses badly, so its outputs need room."""
        data = os.urandom(side * side * 4)
        return self.write(name, toolrun.encoded(Image.frombytes("RGBA", (side, side), data),
                                                "PNG", compress_level=0))

    def contents(self, directory):
        found = {}
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if os.path.isdir(path):
                found[name] = "dir"
            else:
                with open(path, "rb") as f:
                    found[name] = f.read()
        return found

    def expect_unchanged_failure(self, args, directory, message):
        before = self.contents(directory)
        p = run(*args)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
        self.assertIn(message, p.stderr)
        self.assertEqual(self.contents(directory), before)
        return p.stderr

    def test_separate_with_one_output_a_directory_changes_nothing(self):
        for c in CHANNELS:
            with self.subTest(directory=c):
                d = self.path("sep-" + c)
                os.mkdir(d)
                for other in CHANNELS:
                    if other < c:  # those before it exist and must survive
                        with open(os.path.join(d, "p-%s.png" % other), "wb") as f:
                            f.write(GOOD)
                os.mkdir(os.path.join(d, "p-%s.png" % c))
                self.expect_unchanged_failure(
                    ["separate", self.png, "--prefix", os.path.join(d, "p")], d,
                    "'%s/p-%s.png': it is a directory" % (d, c))

    def test_a_rename_failing_half_way_puts_the_earlier_outputs_back(self):
        # A target that is a mount point cannot be renamed over (EBUSY), though it is a
        # regular file to every check: the third of four renames fails.
        d = self.path("busy")
        os.mkdir(d)
        for c in "bgr":
            with open(os.path.join(d, "p-%s.png" % c), "wb") as f:
                f.write(GOOD + c.encode())
        source = self.write("mounted", b"the mounted file")
        target = os.path.join(d, "p-r.png")
        with mounted(self, "--bind", "-o", "ro", source, target):
            message = self.expect_unchanged_failure(
                ["separate", self.png, "--prefix", os.path.join(d, "p")], d,
                "p-r.png': Device or resource busy; no output was changed")
        self.assertNotIn("put back", message)

    def test_a_full_file_system_changes_nothing(self):
        d = self.path("small")
        os.mkdir(d)
        big = self.noisy_png("big.png", 200)  # 160 KB as PNG, 41 KB per gray BMP
        with mounted(self, "-t", "tmpfs", "-o", "size=96k", "effects-test", d):
            # (case, arguments, a part of the message: libpng says only "Write Error")
            cases = [
                ("one output", ["invert", big, os.path.join(d, "out.png")], "out.png"),
                ("a later one of four", ["separate", big, "--format", "bmp", "--prefix",
                                         os.path.join(d, "p")], "No space left on device"),
            ]
            with open(os.path.join(d, "out.png"), "wb") as f:
                f.write(GOOD)
            for name, args, message in cases:
                with self.subTest(case=name):
                    self.expect_unchanged_failure(args, d, message)

    def test_a_read_only_directory_changes_nothing(self):
        d = self.path("ro")
        os.mkdir(d)
        with open(os.path.join(d, "out.png"), "wb") as f:
            f.write(GOOD)
        with mounted(self, "--bind", "-o", "ro", d, d):
            self.expect_unchanged_failure(["invert", self.png, os.path.join(d, "out.png")], d,
                                          "Read-only file system")

    def test_names_up_to_the_longest_a_directory_takes(self):
        # The temporary name is short whatever the output's length.
        name_max = os.pathconf(self.dir, "PC_NAME_MAX")
        for length in (244, 250, name_max - 1, name_max):
            with self.subTest(length=length):
                out = self.path("n" * (length - 4) + ".png")
                p = run("invert", self.png, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                with Image.open(out) as im:
                    self.assertEqual(im.size, (5, 3))
                os.remove(out)
        out = self.path("n" * (name_max - 3) + ".png")
        self.expect_refusal(["invert", self.png, out], 1, "File name too long")

    def test_outputs_through_symbolic_links_replace_the_target_and_keep_the_link(self):
        os.mkdir(self.path("sub"))
        os.mkdir(self.path("other"))
        # (link, what it points to, the file that must receive the output)
        cases = [
            ("relative.png", "real.png", "real.png"),
            ("absolute.png", self.path("abs.png"), "abs.png"),
            ("sub/up.png", "../up-target.png", "up-target.png"),
            ("sub/down.png", "../other/down-target.png", "other/down-target.png"),
            ("chain.png", "chain-2.png", "chain-end.png"),
            ("dangling.png", "created.png", "created.png"),
        ]
        os.symlink("chain-end.png", self.path("chain-2.png"))
        for link, points_to, target in cases:
            with self.subTest(link=link):
                os.symlink(points_to, self.path(link))
                if target != "created.png":
                    with open(self.path(target), "wb") as f:
                        f.write(GOOD)
                    os.chmod(self.path(target), 0o640)
                p = run("invert", self.png, self.path(link))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(os.path.islink(self.path(link)))
                self.assertEqual(os.readlink(self.path(link)), points_to)
                st = os.stat(self.path(target))
                self.assertTrue(stat.S_ISREG(st.st_mode))
                if target != "created.png":
                    self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
                with Image.open(self.path(target)) as im:
                    self.assertEqual(im.size, (5, 3))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_links_that_cannot_be_written_through(self):
        os.mkdir(self.path("dir.png"))
        cases = [
            ("loop.png", "loop.png", "Too many levels of symbolic links"),
            ("to-dir.png", "dir.png", "it is a directory"),
            ("to-device.png", "/dev/null", "it is not a regular file"),
            ("below-a-file.png", "in.png/x.png", "cannot create output"),
        ]
        for link, points_to, message in cases:
            with self.subTest(link=link):
                os.symlink(points_to, self.path(link))
                self.expect_refusal(["invert", self.png, self.path(link)], 1, message)
                self.assertEqual(os.readlink(self.path(link)), points_to)
        self.assertEqual(os.listdir(self.path("dir.png")), [])


if __name__ == "__main__":
    toolrun.main()
