"""Point operations block by block, and noise row by row from the whole picture's draws."""

from __future__ import annotations

import functools
from typing import Any, Optional

import dask.array as da
import numpy as np

import effects as _e
from .. import _args as A
from ._common import _blockwise, _mask_like, _no_out, _picture


# ---- point operations ---------------------------------------------------------------------

def _after_block(block, *, op, args, **kwargs):
    return op(block, *args, **kwargs)


def _point(name: str):
    op = getattr(_e, name)

    def operation(img, *args, mask=None, **kwargs):
        x = _picture(img)
        _no_out(kwargs)
        # The arguments are checked once, on a one-pixel picture, before any task runs.
        op(np.zeros((1, 1, 4), np.uint8), *args, **kwargs)
        return _blockwise(functools.partial(_after_block, op=op, args=args), x,
                          _mask_like(x, mask), **kwargs)

    operation.__name__ = operation.__qualname__ = name
    operation.__doc__ = f"effects.{name} block by block (the same arguments; no out=)."
    return operation


fill = _point("fill")
invert = _point("invert")
increase = _point("increase")
contrast = _point("contrast")
saturation = _point("saturation")
solorize = _point("solorize")
posterize = _point("posterize")
change = _point("change")
change_range = _point("change_range")


# The library's generator: seed -> seed * 134775813 + 1 (mod 2^32), 2 draws per selected
# channel of every pixel in reading order.
_MUL, _ADD, _MOD = 134775813, 1, 1 << 32


def _leap(seed: int, steps: int) -> int:
    """The generator's state steps draws after seed."""
    mul, add = 1, 0  # the composed affine map, built by squaring
    m, a = _MUL, _ADD
    while steps:
        if steps & 1:
            mul, add = (mul * m) % _MOD, (add * m + a) % _MOD
        m, a = (m * m) % _MOD, (a * m + a) % _MOD
        steps >>= 1
    return (seed * mul + add) % _MOD


def _noise_block(block, factor, seed, channels, draws, width, block_info=None):
    (y0, _), (x0, _) = block_info[0]["array-location"][:2]
    out = np.empty_like(block)
    for r in range(block.shape[0]):
        start = _leap(seed, ((y0 + r) * width + x0) * draws)
        _e.noise(block[r:r + 1], factor, seed=start, channels=channels, out=out[r:r + 1])
    return out


def noise(img, factor: int = 32, *, seed: Optional[int] = None, channels: str = "bgra",
          mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
          negative_pixel: A.Pixel = A.NOTHING, out: None = None) -> da.Array:
    """effects.noise block by block, each row starting where the whole picture's draws
    would be. A seed is required (blocks must agree on it); a mask is refused, since a
    pixel's draws then depend on every selected pixel before it."""
    x = _picture(img)
    _no_out({"out": out})
    if seed is None:
        raise ValueError("seed: required for a chunked picture, so that the blocks draw from "
                         "one sequence")
    if mask is not None:
        raise ValueError("mask: noise under a mask depends on all selected pixels before each "
                         "one; use effects.noise on the whole picture")
    selection = A.channels("channels", channels)
    _e.noise(np.zeros((1, 1, 4), np.uint8), factor, seed=seed, channels=channels)
    return x.map_blocks(_noise_block, dtype=np.uint8, factor=factor, seed=seed,
                        channels=channels, draws=2 * sum(selection), width=x.shape[1])
