#!/usr/bin/env python3
"""Reads every NAME.bmp in DIR with Pillow (or with ImageMagick's `convert`, given --magick)
and compares its size and colours with NAME.txt.

NAME.txt holds "W H R G B" (the size and the bits kept of each channel), then one RRGGBB
line per pixel. Decoders widen 5- and 6-bit channels differently, so only the kept top bits
of each channel are compared.

Exits 77 (skipped) when the reader is not installed, 1 when any file disagrees.
"""
import pathlib
import shutil
import subprocess
import sys

MAGICK = "--magick" in sys.argv[1:]
if MAGICK:
    if not shutil.which("convert"):
        print("ImageMagick is not installed: skipped")
        sys.exit(77)
else:
    try:
        from PIL import Image
    except ImportError:
        print("Pillow is not installed: skipped")
        sys.exit(77)


def read_magick(bmp: pathlib.Path, width: int, height: int) -> list[str]:
    """The pixels as RRGGBB strings, rows from the top. ImageMagick exits 1 with a warning
    ("unexpected end-of-file") for streams that leave pixels out, but still gives them."""
    run = subprocess.run(["convert", str(bmp), "-depth", "8", "rgb:-"], capture_output=True)
    if len(run.stdout) != 3 * width * height:
        raise ValueError(f"{len(run.stdout)} bytes of pixels: {run.stderr.decode().strip()}")
    raw = run.stdout
    return ["%02X%02X%02X" % tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def check(bmp: pathlib.Path) -> list[str]:
    lines = bmp.with_suffix(".txt").read_text().split()
    width, height = int(lines[0]), int(lines[1])
    drops = [8 - int(b) for b in lines[2:5]]
    want = lines[5:]
    if MAGICK:
        got = read_magick(bmp, width, height)
        errors = [f"pixel ({i % width}, {i // width}) is {g}, expected {e}"
                  for i, (g, e) in enumerate(zip(got, want)) if g != e]
        return errors[:5]
    with Image.open(bmp) as image:
        image.load()
        if image.format != "BMP":
            return [f"decoded as {image.format}"]
        if image.size != (width, height):
            return [f"size {image.size}, expected {(width, height)}"]
        rgb = image.convert("RGB")
        errors = []
        for y in range(height):
            for x in range(width):
                got = "%02X%02X%02X" % rgb.getpixel((x, y))
                exp = want[y * width + x]
                if any(int(got[2 * c:2 * c + 2], 16) >> drops[c] != int(exp[2 * c:2 * c + 2], 16) >> drops[c]
                       for c in range(3)):
                    errors.append(f"pixel ({x}, {y}) is {got}, expected {exp}")
        return errors[:5]


def main() -> int:
    folder = pathlib.Path([a for a in sys.argv[1:] if a != "--magick"][0])
    files = sorted(folder.glob("*.bmp"))
    if not files:
        print(f"no BMP files in {folder}")
        return 1
    passed = failed = 0
    for bmp in files:
        try:
            errors = check(bmp)
        except Exception as e:  # a decoder refusing the file is a failure too
            errors = [f"{type(e).__name__}: {e}"]
        if errors:
            failed += 1
            print(f"FAIL {bmp.name}: " + "; ".join(errors))
        else:
            passed += 1
            print(f"ok   {bmp.name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
