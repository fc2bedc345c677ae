#!/usr/bin/python3
"""The dependency audit on traces written here: each case is a few strace lines and the list
that stands for install-deps' packages; the audit must name what the list does not provide
and let the rest pass."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

AUDIT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-deps.py"
# Everything install-deps installs that the cases use.
FULL = ["libvips-tools", "python3-numpy"]


def execve(pid, path, *args):
    argv = ", ".join(f'"{a}"' for a in (path, *args))
    return f'{pid} execve("{path}", [{argv}], 0x7ffd0 /* 40 vars */) = 0'


def openat(pid, path):
    return f'{pid} openat(AT_FDCWD, "{path}", O_RDONLY|O_CLOEXEC) = 3'


NUMPY_PYC = "/usr/lib/python3/dist-packages/numpy/__pycache__/__init__.cpython-311.pyc"
OWN = str(AUDIT.parent / "bench-scripts.sh")

# (name, trace lines, packages install-deps stands for, what stderr must name, or None: passes)
CASES = [
    ("a program from a package that is provided",
     [execve(1, "/usr/bin/vips", "invert", "a.png", "b.png")], FULL, None),
    ("a program from a package nobody installs",
     [execve(1, "/usr/bin/vips", "invert", "a.png", "b.png")], ["python3-numpy"],
     ["/usr/bin/vips", "libvips-tools", "vips invert a.png b.png"]),
    ("an exec split by another process's call",
     [f'7 execve("/usr/bin/vips", ["vips"], 0x7ffd0 /* 40 vars */ <unfinished ...>',
      openat(8, "/etc/passwd"), "7 <... execve resumed>) = 0"], ["python3-numpy"],
     ["/usr/bin/vips", "libvips-tools"]),
    ("an exec that failed is no use",
     [f'7 execve("/usr/bin/vips", ["vips"], 0x7ffd0 /* 40 vars */ <unfinished ...>',
      "7 <... execve resumed>) = -1 ENOENT (No such file or directory)"], [], None),
    ("a program that no package owns",
     [execve(3, "/opt/by-hand/bin/tool", "--go")], FULL,
     ["/opt/by-hand/bin/tool", "no Debian package", "tool --go"]),
    ("a module's cached byte code stands for its source",
     [execve(2, "/usr/bin/python3", "-c", "import numpy"), openat(2, NUMPY_PYC)],
     ["libvips-tools"], ["python3-numpy", "/usr/bin/python3 -c import numpy"]),
    ("a module from a package that is provided",
     [execve(2, "/usr/bin/python3"), openat(2, NUMPY_PYC)], FULL, None),
    ("a module in a tree no package owns",
     [execve(2, "/usr/bin/python3"),
      openat(2, "/opt/py/lib/python3.11/json/__init__.py")], FULL,
     ["/opt/py/lib/python3.11/", "no Debian package"]),
    ("the project's own files and scratch files are not counted",
     [execve(4, OWN), execve(5, "/tmp/x/tool"),
      openat(5, "/tmp/x/lib/python3.11/mod.py")], [], None),
]


class Audit(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as work:
            for name, lines, packages, named in CASES:
                with self.subTest(name):
                    trace = pathlib.Path(work, "trace.log")
                    trace.write_text("\n".join(lines) + "\n")
                    listed = pathlib.Path(work, "packages.txt")
                    listed.write_text("\n".join(packages) + "\n")
                    run = subprocess.run([sys.executable, str(AUDIT), "audit", str(trace)],
                                         capture_output=True, text=True,
                                         env={**os.environ, "EFFECTS_DEPS_LIST": str(listed)})
                    if named is None:
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertEqual(run.stderr, "")
                    else:
                        self.assertEqual(run.returncode, 1, run.stdout)
                        for text in named:
                            self.assertIn(text, run.stderr)


if __name__ == "__main__":
    unittest.main()
