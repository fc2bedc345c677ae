#!/usr/bin/env python3
"""The browser test's pictures: `make PATH W H` writes an opaque test picture (gradients,
stripes and a noisy block, so blurs, cells and turns all have edges to get wrong);
`same A B` compares two pictures' RGBA bytes and exits 1 at the first difference."""
import random
import sys

from PIL import Image


def make(path, width, height):
    rnd = random.Random(21)
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            if (x // 23 + y // 17) % 3 == 0:
                px[x, y] = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
            else:
                px[x, y] = ((x * 255) // width, (y * 255) // height, ((x ^ y) * 7) & 255)
    img.save(path)


def same(a, b):
    ia, ib = Image.open(a).convert("RGBA"), Image.open(b).convert("RGBA")
    if ia.size != ib.size:
        print(f"{a} is {ia.size[0]} x {ia.size[1]}, {b} is {ib.size[0]} x {ib.size[1]}")
        return 1
    da, db = ia.tobytes(), ib.tobytes()
    if da != db:
        i = next(i for i in range(len(da)) if da[i] != db[i])
        x, y = (i // 4) % ia.size[0], (i // 4) // ia.size[0]
        print(f"{a} and {b} first differ at pixel ({x}, {y}), byte {'RGBA'[i % 4]}: "
              f"{da[i]} against {db[i]}")
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        sys.exit(0)
    sys.exit(same(sys.argv[2], sys.argv[3]))
