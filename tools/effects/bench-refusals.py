#!/usr/bin/python3
"""Time and peak memory of the tool's refusals of outputs and payload sizes: each case runs
a few times and prints the worst wall time and the largest resident set (GNU time, Debian
package `time`).
    tools/effects/bench-refusals.py [path/to/effects] [runs]"""

import os
import subprocess
import sys
import tempfile

from PIL import Image

EFFECTS = sys.argv[1] if len(sys.argv) > 1 else "build/tools/effects/effects"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3


def measure(args):
    """(status, seconds, peak resident set in MB) of one run. GNU time forks the tool from a
    small process: a child of Python would count Python's own pages in its peak."""
    p = subprocess.run(["/usr/bin/time", "-f", "%e %M", EFFECTS, *args],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds, kilobytes = p.stderr.splitlines()[-1].split()
    return p.returncode, float(seconds), int(kilobytes) / 1024


def main():
    with tempfile.TemporaryDirectory() as d:
        small = os.path.join(d, "small.png")
        Image.new("RGBA", (4, 4), (1, 2, 3, 4)).save(small)
        big = os.path.join(d, "big.png")
        Image.effect_noise((2000, 2000), 64).convert("RGBA").save(big, compress_level=1)
        os.mkdir(os.path.join(d, "p-a.png"))
        os.symlink("loop.png", os.path.join(d, "loop.png"))
        cases = [
            ("export --size 268435455 from 4 x 4",
             ["export", small, "--size", "268435455", "--data", os.path.join(d, "out.bin")]),
            ("export --size 268435455 --distribution custom from 4 x 4",
             ["export", small, "--size", "268435455", "--distribution", "custom", "--data",
              os.path.join(d, "out.bin")]),
            ("separate 2000 x 2000, last output a directory",
             ["separate", big, "--prefix", os.path.join(d, "p")]),
            ("invert to a name of 256 characters",
             ["invert", small, os.path.join(d, "n" * 252 + ".png")]),
            ("invert through a symbolic link loop", ["invert", small, os.path.join(d, "loop.png")]),
        ]
        width = max(len(name) for name, _ in cases)
        print(f"{'case':{width}}  status  worst s  peak MB")
        for name, args in cases:
            runs = [measure(args) for _ in range(RUNS)]
            statuses = {r[0] for r in runs}
            print(f"{name:{width}}  {','.join(map(str, statuses)):>6}  "
                  f"{max(r[1] for r in runs):7.3f}  {max(r[2] for r in runs):7.1f}")


if __name__ == "__main__":
    main()
