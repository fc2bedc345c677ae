"""Every function gives the bytes the command-line tool gives for the same file."""

from __future__ import annotations

import numpy as np
import pytest

import effects as e
from conftest import load_png, make_picture, run_tool, save_png, tool_result

def masked(call):
    call.masked = True
    return call


# (tool operation, tool options, the same call in Python); a mask, where a case uses one,
# goes to the tool as a PNG of opaque white (selected) and black pixels.
CASES = [
    ("invert", [], lambda p, m: e.invert(p)),
    ("invert", ["--channels", "rgb"], masked(lambda p, m: e.invert(p, channels="rgb", mask=m))),
    ("fill", ["--pixel", "10203040", "--channels", "ga"],
     masked(lambda p, m: e.fill(p, (0x10, 0x20, 0x30, 0x40), channels="ga", mask=m))),
    ("increase", ["--increment", "b=10,g=-5,r=40", "--channels", "bgr", "--ignore-borders", "r"],
     masked(lambda p, m: e.increase(p, {"b": 10, "g": -5, "r": 40}, channels="bgr",
                             ignore_borders="r", mask=m))),
    ("increase", ["--increment", "-30"], lambda p, m: e.increase(p, -30)),
    ("contrast", ["--increment", "-60"], masked(lambda p, m: e.contrast(p, -60, mask=m))),
    ("contrast", ["--increment", "90", "--channels", "rg"],
     lambda p, m: e.contrast(p, 90, channels="rg")),
    ("saturation", ["--factor", "40", "--channels", "bgr"],
     masked(lambda p, m: e.saturation(p, 40, channels="bgr", mask=m))),
    ("saturation", [], lambda p, m: e.saturation(p)),
    ("solorize", ["--factor", "100"], masked(lambda p, m: e.solorize(p, 100, mask=m))),
    ("solorize", ["--factor", "100", "--channels", "bgr"],
     lambda p, m: e.solorize(p, 100, channels="bgr")),
    ("posterize", ["--factor", "50"], lambda p, m: e.posterize(p, 50)),
    ("posterize", [], masked(lambda p, m: e.posterize(p, mask=m))),
    ("noise", ["--factor", "40", "--seed", "42"], lambda p, m: e.noise(p, 40, seed=42)),
    ("noise", ["--seed", "4294967295", "--channels", "ar"],
     masked(lambda p, m: e.noise(p, seed=4294967295, channels="ar", mask=m))),
    ("change", ["--channel", "r", "--min", "100", "--max", "200", "--pixel", "00FF00FF"],
     masked(lambda p, m: e.change(p, "r", "00FF00FF", min=100, max=200, mask=m))),
    ("change", ["--channel", "a", "--max", "150", "--pixel", "01020304",
                "--change-type", "not-equal"],
     lambda p, m: e.change(p, "a", (1, 2, 3, 4), max=150, change_type="not-equal")),
    ("change-range", ["--min", "r=100", "--max", "r=255", "--change-types", "not-equal",
                      "--change-type", "not-equal", "--pixel", "000000FF"],
     lambda p, m: e.change_range(p, "000000FF", min={"r": 100}, max={"r": 255},
                                 change_types="not-equal", change_type="not-equal")),
    ("change-range", ["--min", "b=50,a=100", "--change-types", "g=not-equal", "--alpha",
                      "--pixel", "FFFFFFFF"],
     masked(lambda p, m: e.change_range(p, "FFFFFFFF", min={"b": 50, "a": 100},
                                 change_types={"g": "not-equal"}, alpha=True, mask=m))),
    ("blur", [], lambda p, m: e.blur(p)),
    ("blur", ["--radius", "5", "--channels", "bgr"],
     lambda p, m: e.blur(p, 5, channels="bgr")),
    ("blur", ["--radius", "3"], masked(lambda p, m: e.blur(p, radius=3, mask=m))),
    ("sharpen", [], lambda p, m: e.sharpen(p)),
    ("sharpen", ["--radius", "2", "--percent", "80", "--type", "contrast", "--difference", "3"],
     masked(lambda p, m: e.sharpen(p, 2, percent=80, type="contrast", difference=3, mask=m))),
    ("pixelate", [], lambda p, m: e.pixelate(p)),
    ("pixelate", ["--size", "4x3", "--range-type", "ellipse", "--no-transparent-range"],
     lambda p, m: e.pixelate(p, (4, 3), range_type="ellipse", transparent_range=False)),
    ("pixelate", ["--size", "6", "--range-type", "triangle2", "--shape-offset", "1"],
     masked(lambda p, m: e.pixelate(p, 6, range_type="triangle2", shape_offset=1, mask=m))),
    ("rough-blur", [], lambda p, m: e.rough_blur(p)),
    ("rough-blur", ["--size", "5x4", "--radius", "2", "--fast", "--range-type", "star5"],
     masked(lambda p, m: e.rough_blur(p, (5, 4), 2, fast=True, range_type="star5", mask=m))),
    ("rotate", [], lambda p, m: e.rotate(p)),
    ("rotate-left", [], lambda p, m: e.rotate_left(p)),
    ("rotate-right", ["--background", "11223344"],
     masked(lambda p, m: e.rotate_right(p, background="11223344", mask=m))),
    ("mirror", [], masked(lambda p, m: e.mirror(p, mask=m))),
    ("rotate-and-mirror", [], lambda p, m: e.rotate_and_mirror(p)),
    ("rotate-custom", ["--angle", "30", "--background", "FFFFFFFF"],
     lambda p, m: e.rotate_custom(p, 30, background=(255, 255, 255, 255))),
    ("rotate-custom", ["--angle", "0.5", "--radians"],
     masked(lambda p, m: e.rotate_custom(p, 0.5, radians=True, mask=m))),
    ("rotate-custom", ["--angle", "-270"], lambda p, m: e.rotate_custom(p, -270)),
]


def mask_pattern(height: int, width: int) -> np.ndarray:
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 3 + y * 5) % 7) < 4


def mask_png(selected: np.ndarray) -> np.ndarray:
    m = np.zeros(selected.shape + (4,), np.uint8)
    m[..., 3] = 255
    m[selected] = 255
    return m


@pytest.mark.parametrize("operation,options,call", CASES,
                         ids=[f"{c[0]}{i}" for i, c in enumerate(CASES)])
def test_operation_matches_tool(tool, tmp_path, picture, operation, options, call):
    selected = mask_pattern(*picture.shape[:2])
    masked = getattr(call, "masked", False)
    tool_options = list(options)
    if masked:
        tool_options += ["--mask", save_png(mask_png(selected), tmp_path / "mask.png")]
    expected = tool_result(tool, tmp_path, operation, tool_options, picture)
    got = call(picture.copy(), selected if masked else None)
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def test_insert_matches_tool(tool, tmp_path):
    source, target = make_picture(6, 9, seed=1), make_picture(11, 13, seed=2)
    for x, y, transparent in [(3, 2, False), (-4, 7, True), (10, -3, False)]:
        options = ["--x", x, "--y", y] + (["--transparent"] if transparent else [])
        expected = tool_result(tool, tmp_path, "insert", options, source, target)
        np.testing.assert_array_equal(e.insert(source, target, x, y, transparent=transparent),
                                      expected)


def test_separate_and_assemble_match_tool(tool, tmp_path, picture):
    src = save_png(picture, tmp_path / "in.png")
    run_tool(tool, "separate", "--channels", "bgra", "--prefix", tmp_path / "p", src)
    grays = e.separate(picture)
    for letter, gray in zip("bgra", grays):
        np.testing.assert_array_equal(gray, load_png(tmp_path / f"p-{letter}.png"))
    # Under a mask the pixels left out are not written: white, as in a new gray bitmap.
    selected = mask_pattern(*picture.shape[:2])
    mask = save_png(mask_png(selected), tmp_path / "mask.png")
    run_tool(tool, "separate", "--channels", "gr", "--prefix", tmp_path / "m", "--mask", mask, src)
    masked = e.separate(picture, channels="gr", mask=selected)
    for c, letter in ((1, "g"), (2, "r")):
        np.testing.assert_array_equal(masked[c], load_png(tmp_path / f"m-{letter}.png"))
    # Our own grays, assembled by both (green left out: 0 in both).
    for letter, gray in zip("bgra", grays):
        save_png(gray, tmp_path / f"q-{letter}.png")
    out = tmp_path / "assembled.png"
    run_tool(tool, "assemble", "--channels", "bra", "--prefix", tmp_path / "q", out,
             "--output-alpha", "keep")
    np.testing.assert_array_equal(e.assemble(b=grays[0], r=grays[2], a=grays[3]), load_png(out))
    # Width 8: the gray arrays are viewed, not copied; the same bytes come out.
    wide = make_picture(5, 8)
    np.testing.assert_array_equal(e.assemble(*e.separate(wide)), wide)


def test_import_and_export_match_tool(tool, tmp_path, picture):
    data = bytes(range(50))
    (tmp_path / "data.bin").write_bytes(data)
    src = save_png(picture, tmp_path / "in.png")
    for layout in (["--distribution", "even", "--start", "5"],
                   ["--distribution", "custom", "--factor", "3"]):
        carrier = tmp_path / "carrier.png"
        run_tool(tool, "import", *layout, "--data", tmp_path / "data.bin", src, carrier)
        kwargs = {"distribution": layout[1]}
        kwargs.update({layout[2].lstrip("-"): int(layout[3])})
        ours = e.import_bytes(picture, data, **kwargs)
        np.testing.assert_array_equal(ours, load_png(carrier))
        run_tool(tool, "export", *layout, "--size", len(data), "--data", tmp_path / "back.bin",
                 carrier)
        assert (tmp_path / "back.bin").read_bytes() == data
        assert e.export_bytes(ours, len(data), **kwargs) == data


def test_capacity_and_file_facts_match_tool_info(tool, tmp_path, picture):
    import re
    import subprocess
    path = save_png(picture, tmp_path / "in.png")
    said = subprocess.run([str(tool), "info", str(path)], capture_output=True, text=True,
                          check=True).stdout
    assert f"capacity {e.capacity(picture)} bytes" in said
    if hasattr(e, "load"):
        _, info = e.load(path, info=True)
        assert re.search(rf"{info.format}, 23 x 17, {info.description}", said)
