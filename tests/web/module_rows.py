#!/usr/bin/python3
"""The page's WebAssembly module (under node) against the tool, byte for byte, on pictures
large enough for the module's vector row loops: the frontends test's picture is 11 x 7,
which leaves blur's and sharpen's eight-pixel steps at radius 5 and the quarter turns'
16 x 8 blocks unreached. Two shapes: one with rows and columns left over after the steps
and blocks, one without.

    module_rows.py TOOL WEB_DIR
"""

from __future__ import annotations

import base64
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

SHAPES = [(37, 53), (48, 64)]  # height, width
# (operation, options): each vector route of the module with the values that change its
# steps: the radius (window counts and so the shift of each row's quotients), sharpen's
# type (one look-up table or two), the channel choices, turns both ways.
CASES = [
    *[("blur", {"radius": r}) for r in (1, 2, 5)],
    ("blur", {"radius": 3, "channels": "gr"}),
    *[("sharpen", {"radius": r, "type": t, "difference": d})
      for r, t, d in ((1, "brightness", 0), (3, "contrast", 10), (5, "brightness", 40),
                      (5, "contrast", 255))],
    *[("saturation", {"factor": f, "channels": c})
      for f, c in ((0, "bgr"), (77, "bgra"), (200, "bgr"), (255, "gb"))],
    ("solorize", {"factor": 100}),
    ("contrast", {"increment": 40}),
    ("contrast", {"increment": -200, "channels": "bgra"}),
    ("contrast", {"increment": "b=10,g=-40,r=90,a=5", "channels": "bgra"}),
    ("contrast", {"increment": "b=30,g=30,r=-60", "channels": "bgr"}),
    ("posterize", {"factor": 64}),
    *[(turn, {}) for turn in ("rotate-left", "rotate-right", "rotate", "mirror",
                              "rotate-and-mirror")],
    ("rotate-custom", {"angle": 30}),
]


def words(options: dict) -> list:
    return [w for k, v in options.items() for w in (f"--{k}", str(v))]


def main(argv: list) -> int:
    tool, web = argv[1], pathlib.Path(argv[2])
    if not (web / "effects-web.wasm").exists() or not shutil.which("node"):
        print("skipped: no web/effects-web.wasm (make web builds it) or no node")
        return 77
    runner = pathlib.Path(__file__).resolve().parents[1] / "frontends" / "web_runner.js"
    work = pathlib.Path(tempfile.mkdtemp(prefix="effects-module-rows-"))
    failures = 0
    try:
        for h, w in SHAPES:
            rng = np.random.RandomState(h * w)
            bgra = rng.randint(0, 256, (h, w, 4)).astype(np.uint8)
            rgba = np.ascontiguousarray(bgra[..., [2, 1, 0, 3]])
            png = work / f"in-{w}x{h}.png"
            Image.fromarray(rgba, "RGBA").save(png)
            payload = {"width": w, "height": h, "rgba": base64.b64encode(rgba.tobytes()).decode(),
                       "cases": [{"id": str(i), "name": name, "words": words(options)}
                                 for i, (name, options) in enumerate(CASES)]}
            (work / "cases.json").write_text(json.dumps(payload))
            subprocess.run(["node", "--no-experimental-fetch", str(runner), str(web),
                            str(work / "cases.json"), str(work / "results.json")], check=True)
            results = json.loads((work / "results.json").read_text())
            for (name, options), r in zip(CASES, results):
                label = f"{name} {' '.join(words(options))} on {w} x {h}"
                out = work / "out.png"
                subprocess.run([tool, name, *words(options), str(png), str(out)], check=True)
                with Image.open(out) as im:
                    expected = np.asarray(im.convert("RGBA"))
                if "error" in r:
                    print(f"FAIL {label}: the module refused it: {r['error']}")
                    failures += 1
                    continue
                got = np.frombuffer(base64.b64decode(r["rgba"]), np.uint8).reshape(
                    r["height"], r["width"], 4)
                if got.shape != expected.shape:
                    print(f"FAIL {label}: the module gives {got.shape}, the tool {expected.shape}")
                    failures += 1
                elif not np.array_equal(got, expected):
                    y, x, c = np.argwhere(got != expected)[0]
                    print(f"FAIL {label}: {np.count_nonzero(got != expected)} bytes differ, the "
                          f"first at row {y}, column {x}, RGBA byte {c}: module {got[y, x, c]}, "
                          f"tool {expected[y, x, c]}")
                    failures += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(CASES)} cases on {len(SHAPES)} shapes, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
