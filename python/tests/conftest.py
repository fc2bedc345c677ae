"""Fixtures: small generated pictures, and the command-line tool to compare with."""

from __future__ import annotations

import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

import effects

REPO = pathlib.Path(__file__).resolve().parents[2]


def tool_path() -> pathlib.Path:
    given = os.environ.get("EFFECTS_TOOL")
    return pathlib.Path(given) if given else REPO / "build" / "tools" / "effects" / "effects"


@pytest.fixture(scope="session")
def tool() -> pathlib.Path:
    path = tool_path()
    if not path.exists():
        pytest.fail(f"the tool is not built at {path} (set EFFECTS_TOOL)")
    return path


def make_picture(height: int, width: int, seed: int = 7) -> np.ndarray:
    """Smooth gradients with noise on top and varied alpha: every operation has something
    to change, and neighbourhoods differ."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1),
                     (x + y) * 127 // max(width + height - 2, 1), 255 - x * 100 // max(width, 1)],
                    axis=-1)
    noise = rng.integers(-40, 41, size=(height, width, 4))
    return np.clip(base + noise, 0, 255).astype(np.uint8)


@pytest.fixture
def picture() -> np.ndarray:
    return make_picture(17, 23)


def save_png(img: np.ndarray, path: pathlib.Path) -> pathlib.Path:
    """Writes a B, G, R, A picture (or an H x W gray one) as PNG."""
    if img.ndim == 2:
        Image.fromarray(img, "L").save(path)
    else:
        Image.fromarray(effects.to_rgba(img), "RGBA").save(path)
    return path


def load_png(path: pathlib.Path) -> np.ndarray:
    with Image.open(path) as im:
        if im.mode == "L":
            return np.array(im)
        return effects.from_rgba(np.array(im.convert("RGBA")))


def run_tool(tool: pathlib.Path, *args: object) -> None:
    result = subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"effects {' '.join(map(str, args))}: {result.stderr.strip()}")


def tool_result(tool: pathlib.Path, tmp: pathlib.Path, operation: str, options, *inputs):
    """The tool's output picture for inputs (arrays, saved as PNG) under options."""
    files = [save_png(img, tmp / f"in{i}.png") for i, img in enumerate(inputs)]
    out = tmp / "out.png"
    run_tool(tool, operation, *options, *files, out, "--output-alpha", "keep")
    return load_png(out)


@pytest.fixture(scope="session")
def client():
    """A dask.distributed cluster of two worker processes on this machine, for map_files."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster) as c:
        yield c
