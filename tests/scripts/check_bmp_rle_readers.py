#!/usr/bin/env python3
"""Reads the RLE files in DIR (written by bmp_rle_samples) with Pillow and ImageMagick and
compares each with our reader's picture in NAME.txt.

DIR/cases.txt says for each file whether the format fixes its picture ("defined") or leaves
it to readers ("open": runs past a row, pixels that a delta or an early end leaves out).
Only defined files use the other readers as references: such a file fails when a reader
reads it differently and no reader reads it as we do, or when no reader reads it at all.
On an open file readers refuse or differ from version to version; what they do is printed
and never fails the test, since ours is the documented choice that tests/bmp_rle_test.cpp
checks.

Exits 77 (skipped) when neither reader is installed, 1 when a defined file fails.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_bmp_pillow import (differences, expected, magick_version, pillow_version,  # noqa: E402
                              read_magick, read_pillow)


def reading(reader: str, bmp: pathlib.Path) -> str:
    """"same", "differs: ..." or "refused: ..." for one reader and one file."""
    width, height, drops, want = expected(bmp)
    try:
        if reader == "pillow":
            size, got = read_pillow(bmp)
            if size != (width, height):
                return f"differs: size {size}, expected {(width, height)}"
        else:
            got = read_magick(bmp, width, height)
    except Exception as e:
        return f"refused: {type(e).__name__}: {' '.join(str(e).split())[:160]}"
    errors = differences(got, want, width, drops)
    return "differs: " + "; ".join(errors) if errors else "same"


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    readers = {name: version for name, version in
               (("pillow", pillow_version()), ("magick", magick_version())) if version}
    if not readers:
        print("neither Pillow nor ImageMagick is installed: skipped")
        return 77
    print("references: " + ", ".join(readers.values()))
    cases = [line.split() for line in (folder / "cases.txt").read_text().splitlines()]
    if not cases:
        print(f"no cases in {folder}")
        return 1
    failed = 0
    for name, kind in cases:
        bmp = folder / f"{name}.bmp"
        results = {reader: reading(reader, bmp) for reader in readers}
        same = [r for r, result in results.items() if result == "same"]
        read = [r for r, result in results.items() if not result.startswith("refused")]
        report = "; ".join(f"{readers[r]}: {result}" for r, result in results.items())
        if kind != "defined":
            print(f"open {name} (left to readers, ours as documented): {report}")
        elif same:
            print(f"ok   {name}: {report}")
        else:
            failed += 1
            why = "read differently by every reference" if read else "refused by every reference"
            print(f"FAIL {name}, fixed by the format, {why}: {report}")
    print(f"{len(cases) - failed} of {len(cases)} files without a failure")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
