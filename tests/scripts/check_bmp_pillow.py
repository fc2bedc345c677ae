#!/usr/bin/env python3
"""Reads every NAME.bmp in DIR with Pillow and compares its size and colours with NAME.txt.

NAME.txt holds "W H R G B" (the size and the bits kept of each channel), then one RRGGBB
line per pixel. Decoders widen 5- and 6-bit channels differently, so only the kept top bits
of each channel are compared. The files are our writer's, every pixel fixed by the format,
so Pillow is a reference for all of them.

Exits 77 (skipped) when Pillow is not installed, 1 when any file disagrees. The readers
here are also used by check_bmp_rle_readers.py.
"""
import pathlib
import shutil
import subprocess
import sys

# Debian's ImageMagick by its full name: another `convert` first on the PATH may be a wrapper
# or another release.
CONVERT = "/usr/bin/convert"


def expected(bmp: pathlib.Path) -> tuple[int, int, list[int], list[str]]:
    """Width, height, the bits dropped of each channel and the RRGGBB pixels from NAME.txt."""
    lines = bmp.with_suffix(".txt").read_text().split()
    return int(lines[0]), int(lines[1]), [8 - int(b) for b in lines[2:5]], lines[5:]


def pillow_version() -> str | None:
    try:
        import PIL
    except ImportError:
        return None
    return f"Pillow {PIL.__version__}"


def magick_version() -> str | None:
    if not shutil.which(CONVERT):
        return None
    first = subprocess.run([CONVERT, "-version"], capture_output=True, text=True).stdout
    # "Version: ImageMagick 6.9.11-60 Q16 x86_64 ...": the name and the release.
    words = first.split()
    return " ".join(words[1:3]) if len(words) >= 3 else "ImageMagick"


def read_pillow(bmp: pathlib.Path) -> tuple[tuple[int, int], list[str]]:
    """The size and the pixels as RRGGBB strings, rows from the top; raises when refused."""
    from PIL import Image
    with Image.open(bmp) as image:
        image.load()
        if image.format != "BMP":
            raise ValueError(f"decoded as {image.format}")
        rgb = image.convert("RGB")
        return image.size, ["%02X%02X%02X" % p for p in rgb.getdata()]


def read_magick(bmp: pathlib.Path, width: int, height: int) -> list[str]:
    """The pixels as RRGGBB strings, rows from the top; raises when refused. Some versions of
    ImageMagick exit 1 with a warning ("unexpected end-of-file") for streams that leave
    pixels out but still give them; others give none."""
    run = subprocess.run([CONVERT, str(bmp), "-depth", "8", "rgb:-"], capture_output=True)
    if len(run.stdout) != 3 * width * height:
        raise ValueError(f"{len(run.stdout)} bytes of pixels: {run.stderr.decode().strip()}")
    raw = run.stdout
    return ["%02X%02X%02X" % tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def differences(got: list[str], want: list[str], width: int, drops: list[int]) -> list[str]:
    """The first pixels whose kept bits differ, as messages."""
    errors = []
    for i, (g, e) in enumerate(zip(got, want)):
        if any(int(g[2 * c:2 * c + 2], 16) >> drops[c] != int(e[2 * c:2 * c + 2], 16) >> drops[c]
               for c in range(3)):
            errors.append(f"pixel ({i % width}, {i // width}) is {g}, expected {e}")
    return errors[:5]


def check(bmp: pathlib.Path) -> list[str]:
    width, height, drops, want = expected(bmp)
    size, got = read_pillow(bmp)
    if size != (width, height):
        return [f"size {size}, expected {(width, height)}"]
    return differences(got, want, width, drops)


def main() -> int:
    version = pillow_version()
    if not version:
        print("Pillow is not installed: skipped")
        return 77
    print(f"reference: {version}")
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.bmp"))
    if not files:
        print(f"no BMP files in {folder}")
        return 1
    passed = failed = 0
    for bmp in files:
        try:
            errors = check(bmp)
        except Exception as e:  # Pillow refusing the file is a failure too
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
