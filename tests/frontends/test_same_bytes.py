#!/usr/bin/python3
"""Every operation of the registry through the tool, Python and the browser's WebAssembly
module (under node) on one small picture with varied alpha: with its defaults, and with each
argument at its minimum, its maximum and one value between (every choice, every channel
selection, both values of a flag), masked once. The front ends that offer a case must agree
byte for byte, or all refuse it. The cases come from effects.operations(), so a new
operation or argument is covered without a word here.

    test_same_bytes.py TOOL WEB_DIR     (PYTHONPATH: the built Python package)
"""

from __future__ import annotations

import base64
import concurrent.futures
import itertools
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

try:
    import effects
except ImportError as e:  # a build without the Python package
    print(f"skipped: the Python package does not import ({e})")
    sys.exit(77)

LETTERS = "bgra"
# The values of the arguments without a default, for the cases that vary another one, and a
# seed, without which noise draws from the clock.
REQUIRED = {"pixel": "10203040", "increment": 10, "angle": 30.0, "channel": "r"}
FIXED = {"seed": 7}
PIXELS = ["00000000", "FFFFFFFF", "7F10C080"]
SUBSETS = ["".join(s) for n in range(1, 5) for s in itertools.combinations(LETTERS, n)]
DATA = b"the same bytes from every front end"


def picture(height: int, width: int, seed: int) -> np.ndarray:
    rng = np.random.RandomState(seed)
    img = rng.randint(0, 256, (height, width, 4)).astype(np.uint8)
    img[0, :4, 3] = [0, 1, 254, 255]  # alpha at its ends
    return img


def mask_of(img: np.ndarray) -> np.ndarray:
    y, x = np.mgrid[0:img.shape[0], 0:img.shape[1]]
    return ((x * 3 + y * 5) % 7) < 4


def values(argument) -> list:
    """The values an argument is tried with."""
    kind = argument.type
    if kind == "flag":
        return [True, False]
    if argument.choices:
        return list(argument.choices)
    if kind == "channels":
        return SUBSETS if argument.name == "channels" else ["none", "b", "ra", "bgra"]
    if kind == "pixel":
        return PIXELS
    if kind in ("int", "real"):
        low, high = argument.min, argument.max
        mid = (low + high) // 2
        if kind == "real":
            return [float(low), float(high), float(mid) + 0.5]
        return [low, high, mid]
    if kind == "size":
        return [argument.min, 3, (3, 2), (1, 5), argument.max]
    if kind == "per-channel-int":
        low, high = argument.min, argument.max
        mid = (low + high) // 2
        return [low, high, mid, [low, mid, high, mid], {"b": low, "r": high}]
    if kind == "per-channel-choice":
        return [*argument.choices, {"g": argument.choices[-1]}]
    return []


def tool_text(argument, value) -> list:
    """The tool's words for an argument's value, written as a user would."""
    flag = "--" + argument.option
    if argument.type == "flag":
        return [flag] if value else (["--no-" + argument.option] if argument.default else [])
    if isinstance(value, dict):
        text = ",".join(f"{k}={v}" for k, v in value.items())
    elif isinstance(value, (list, tuple)) and argument.type == "size":
        text = f"{value[0]}x{value[1]}"
    elif isinstance(value, (list, tuple)):
        text = ",".join(str(v) for v in value)
    elif isinstance(value, float):
        text = f"{value:g}" if value == int(value) else repr(value)
    else:
        text = str(value)
    return [flag, text]


def cases() -> list:
    """(operation, {argument name: value}, masked) for every case."""
    found = []
    for op in effects.operations():
        shown = [a for a in op.arguments
                 if a.name not in ("mask", "positive_pixel", "negative_pixel")]
        base = {a.name: REQUIRED[a.name] for a in shown if a.required}
        base.update({a.name: FIXED[a.name] for a in shown if a.name in FIXED})
        found.append((op, dict(base), False))
        if any(a.name == "mask" for a in op.arguments):
            found.append((op, dict(base), True))
        for argument in shown:
            for value in values(argument):
                # The increment may name only channels the default selection takes.
                found.append((op, {**base, argument.name: value}, False))
    return found


def describe(op, given, masked) -> str:
    text = ", ".join(f"{k}={v!r}" for k, v in given.items()) or "defaults"
    return f"{op.name}({text}{', masked' if masked else ''})"


class Runner:
    def __init__(self, tool: str, work: pathlib.Path):
        self.tool, self.work = tool, work
        self.img = picture(7, 11, 3)
        self.source = picture(4, 5, 4)
        self.png = self.save(self.img, "in.png")
        self.source_png = self.save(self.source, "source.png")
        self.mask = mask_of(self.img)
        m = np.zeros(self.img.shape, np.uint8)
        m[..., 3] = 255
        m[self.mask] = 255
        self.mask_png = self.save(m, "mask.png")
        self.data = work / "data.bin"
        self.data.write_bytes(DATA)
        self.carrier = effects.import_bytes(self.img, DATA)
        self.carrier_png = self.save(self.carrier, "carrier.png")

    def save(self, bgra: np.ndarray, name: str) -> str:
        path = self.work / name
        Image.fromarray(np.ascontiguousarray(bgra[..., [2, 1, 0, 3]]), "RGBA").save(path)
        return str(path)

    @staticmethod
    def load(path) -> np.ndarray:
        with Image.open(path) as im:
            mode = im.mode
            rgba = np.asarray(im.convert("RGBA" if mode != "L" else "L"))
        return rgba if rgba.ndim == 2 else np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])

    # ---- Python

    def python(self, op, given, masked):
        function = getattr(effects, op.name)
        kwargs = dict(given)
        if masked:
            kwargs["mask"] = self.mask
        if op.kind == "picture":
            return function(self.img.copy(), **kwargs)
        if op.kind == "insert":
            return function(self.source, self.img.copy(), **kwargs)
        if op.kind == "separate":
            return tuple(function(self.img, **kwargs))
        if op.kind == "assemble":
            grays = effects.separate(self.img)
            return function(*grays, **kwargs)
        if op.kind == "import":
            return function(self.img.copy(), DATA, **kwargs)
        kwargs.setdefault("size", len(DATA))
        return function(self.carrier, **kwargs)

    # ---- the tool

    def words(self, op, given):
        arguments = {a.name: a for a in op.arguments}
        return [w for name, value in given.items() for w in tool_text(arguments[name], value)]

    def tool_run(self, op, given, masked, key):
        out = self.work / f"{key}"
        out.mkdir()
        words = self.words(op, given) + (["--mask", self.mask_png] if masked else [])
        if op.kind == "picture":
            command = [op.tool_name, *words, "--output-alpha", "keep", self.png,
                       str(out / "out.png")]
        elif op.kind == "insert":
            command = ["insert", *words, "--output-alpha", "keep", self.source_png, self.png,
                       str(out / "out.png")]
        elif op.kind == "separate":
            command = ["separate", *words, "--prefix", str(out / "p"), self.png]
        elif op.kind == "assemble":
            for c, gray in zip(LETTERS, effects.separate(self.img)):
                Image.fromarray(gray, "L").save(out / f"p-{c}.png")
            command = ["assemble", "--channels", "bgra", *words, "--output-alpha", "keep",
                       "--prefix", str(out / "p"), str(out / "out.png")]
        elif op.kind == "import":
            command = ["import", *words, "--data", str(self.data), self.png,
                       str(out / "out.png")]
        else:
            if "size" not in given:
                words = ["--size", str(len(DATA)), *words]
            command = ["export", *words, "--data", str(out / "out.bin"), self.carrier_png]
        run = subprocess.run([self.tool, *command], capture_output=True, text=True)
        if run.returncode:
            return ("refused", run.stderr.strip())
        if op.kind == "separate":
            return tuple(self.load(out / f"p-{c}.png") if (out / f"p-{c}.png").exists() else None
                         for c in LETTERS)
        if op.kind == "export":
            return (out / "out.bin").read_bytes()
        return self.load(out / "out.png")


def refused(result) -> bool:
    return isinstance(result, tuple) and bool(result) and isinstance(result[0], str)


def same(a, b) -> bool:
    if refused(a) or refused(b):
        return refused(a) and refused(b)
    if isinstance(a, tuple) != isinstance(b, tuple):
        return False
    if isinstance(a, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, bytes) or isinstance(b, bytes):
        return a == b
    return a.shape == b.shape and np.array_equal(a, b)


def outcome(call):
    try:
        return call()
    except (ValueError, TypeError) as e:
        return ("refused", str(e))


def web_results(web: pathlib.Path, runner: Runner, page: list, work: pathlib.Path) -> dict:
    """The page's module on the cases it offers: {key: result}."""
    rgba = np.ascontiguousarray(runner.img[..., [2, 1, 0, 3]])
    payload = {"width": int(rgba.shape[1]), "height": int(rgba.shape[0]),
               "rgba": base64.b64encode(rgba.tobytes()).decode(),
               "cases": [{"id": key, "name": op.tool_name, "words": runner.words(op, given)}
                         for key, op, given in page]}
    (work / "web-cases.json").write_text(json.dumps(payload))
    subprocess.run(["node", str(pathlib.Path(__file__).with_name("web_runner.js")), str(web),
                    str(work / "web-cases.json"), str(work / "web-results.json")], check=True)
    found = {}
    for r in json.loads((work / "web-results.json").read_text()):
        if "error" in r:
            found[r["id"]] = ("refused", r["error"])
        else:
            pixels = np.frombuffer(base64.b64decode(r["rgba"]), np.uint8)
            found[r["id"]] = pixels.reshape(r["height"], r["width"], 4)[..., [2, 1, 0, 3]]
    return found


def page_options(web: pathlib.Path) -> dict:
    """The operations the page offers, with the options of each, from the module itself."""
    script = ("const p=require('path'),fs=require('fs');"
              "require(p.resolve(process.argv[1],'effects-web.js'))({wasmBinary:"
              "fs.readFileSync(p.resolve(process.argv[1],'effects-web.wasm'))})"
              ".then(M=>console.log(M.table()))")
    table = json.loads(subprocess.run(["node", "-e", script, str(web)], capture_output=True,
                                      text=True, check=True).stdout)
    return {t["name"]: {o["name"] for o in t["options"]} for t in table}


def main(argv: list) -> int:
    tool, web = argv[1], pathlib.Path(argv[2])
    has_web = (web / "effects-web.wasm").exists() and shutil.which("node")
    work = pathlib.Path(tempfile.mkdtemp(prefix="effects-frontends-"))
    try:
        runner = Runner(tool, work)
        all_cases = cases()
        keyed = [(f"c{i}", op, given, masked) for i, (op, given, masked) in enumerate(all_cases)]
        with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
            tool_out = dict(zip((k for k, *_ in keyed), pool.map(
                lambda c: runner.tool_run(c[1], c[2], c[3], c[0]), keyed)))
        page = {}
        if has_web:
            offered = page_options(web)
            page = [(key, op, given) for key, op, given, masked in keyed
                    if not masked and op.tool_name in offered
                    and all(a.option in offered[op.tool_name] for a in op.arguments
                            if a.name in given)]
            page = web_results(web, runner, page, work)
        else:
            print("note: no web/effects-web.wasm or no node: the browser module is not compared")
        failures = 0
        for key, op, given, masked in keyed:
            expected = tool_out[key]
            got = outcome(lambda: runner.python(op, given, masked))
            problems = []
            if not same(expected, got):
                problems.append(f"Python gives {summary(got)}, the tool {summary(expected)}")
            if key in page and not same(expected, page[key]):
                problems.append(f"the browser module gives {summary(page[key])}, the tool "
                                f"{summary(expected)}")
            if problems:
                failures += 1
                print(f"FAIL {describe(op, given, masked)}: " + "; ".join(problems))
        refusals = sum(1 for v in tool_out.values() if refused(v))
        print(f"{len(keyed)} cases of {len(effects.operations())} operations ({len(page)} also "
              f"in the browser module, {refusals} refused by all), {failures} failed")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summary(result) -> str:
    if refused(result):
        return f"a refusal ({result[1]})"
    if isinstance(result, bytes):
        return f"{len(result)} bytes {result[:12]!r}"
    if isinstance(result, tuple):
        return "channels " + ", ".join("none" if r is None else str(r.shape) for r in result)
    return f"an array of shape {result.shape}"


if __name__ == "__main__":
    sys.exit(main(sys.argv))
