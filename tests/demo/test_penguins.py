#!/usr/bin/python3
"""The demo picture's generator writes a JPEG that shows its scene.

usage: test_penguins.py MAKE_PENGUINS
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "PenguinsB.jpg")
        subprocess.run([argv[1], out], check=True, timeout=60)
        with Image.open(out) as im:
            if im.format != "JPEG" or im.size != (400, 300):
                print(f"FAILED: wrote a {im.format} of {im.size}, expected a 400 x 300 JPEG")
                return 1
            rgb = np.asarray(im.convert("RGB")).astype(int)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    # Sky on top, penguins' black bodies and orange beaks and feet below.
    checks = {
        "blue sky at the top": (b[:20] > r[:20] + 60).mean() > 0.9,
        "black penguin bodies": ((r < 50) & (g < 50) & (b < 60)).mean() > 0.03,
        "orange beaks and feet": ((r > 200) & (g > 110) & (g < 190) & (b < 80)).sum() > 200,
        "white bellies and ice": ((r > 235) & (g > 235) & (b > 235)).mean() > 0.1,
    }
    missing = [name for name, ok in checks.items() if not ok]
    if missing:
        print("FAILED: the picture lacks " + ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
