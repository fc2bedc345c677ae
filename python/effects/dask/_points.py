"""Point operations block by block, and noise row by row from the whole picture's draws."""

from __future__ import annotations

import functools

import dask.array as da
import numpy as np

import effects as _e
from ._common import (ONE_PIXEL, _arguments, _blockwise, _check, _mask_like, _no_out,
                      _picture, _pixel_bytes, _selection, _signature)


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
    operation.__signature__ = _signature(name)  # type: ignore[attr-defined]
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


def _noise_block(block, options, draws, width, block_info=None):
    (y0, _), (x0, _) = block_info[0]["array-location"][:2]
    out = np.empty_like(block)
    for r in range(block.shape[0]):
        start = _leap(options["seed"], ((y0 + r) * width + x0) * draws)
        _e.noise(block[r:r + 1], **dict(options, seed=start), out=out[r:r + 1])
    return out


def _selected_before(m: da.Array, positive) -> da.Array:
    """For every row and every column chunk of the mask, how many pixels it selects before
    the chunk's first pixel in reading order: (H, number of column chunks), chunked like
    the picture's blocks."""
    if m.ndim == 2:
        selected = m != 0
    else:
        selected = (m == np.asarray(positive, np.uint8)).all(axis=2)
    columns = len(selected.chunks[1])
    per_chunk = selected.map_blocks(lambda b: b.sum(axis=1, keepdims=True, dtype=np.int64),
                                    chunks=(selected.chunks[0], (1,) * columns), dtype=np.int64)
    rows = per_chunk.sum(axis=1)
    rows_before = da.cumsum(rows) - rows
    in_row_before = da.cumsum(per_chunk, axis=1) - per_chunk
    counts = (in_row_before + rows_before[:, None]).rechunk((selected.chunks[0], 1))
    # Widened to the blocks' columns, so that blockwise lines the counts up with them.
    return counts.map_blocks(lambda c, block_info=None: np.repeat(
        c, block_info[None]["chunk-shape"][1], axis=1), chunks=selected.chunks, dtype=np.int64)


def _masked_noise_block(block, mask_block, before, options, draws):
    if mask_block.ndim == 3 and mask_block.shape[2] == 1:
        mask_block = mask_block[..., 0]
    out = np.empty_like(block)
    for r in range(block.shape[0]):
        start = _leap(options["seed"], int(before[r, 0]) * draws)
        _e.noise(block[r:r + 1], **dict(options, seed=start),
                 mask=np.ascontiguousarray(mask_block[r:r + 1]), out=out[r:r + 1])
    return out


def noise(img, *args, **kwargs) -> da.Array:
    """effects.noise block by block, each row starting where the whole picture's draws
    would be: the generator is affine, so the state any number of draws on is reached
    directly. A seed is required (the blocks must agree on it). Under a mask only selected
    pixels draw: the selected pixels before each block row are counted first."""
    x = _picture(img)
    _no_out(kwargs)
    mask = kwargs.pop("mask", None)
    options = _arguments("noise", (ONE_PIXEL,), args, kwargs)
    if options["seed"] is None:
        raise ValueError("seed: required for a chunked picture, so that the blocks draw from "
                         "one sequence")
    _check("noise", options, ONE_PIXEL)
    draws = 2 * sum(_selection(options))
    m = _mask_like(x, mask)
    if m is None:
        return x.map_blocks(_noise_block, dtype=np.uint8, options=options, draws=draws,
                            width=x.shape[1])
    before = _selected_before(m, _pixel_bytes(options["positive_pixel"]))
    return da.blockwise(_masked_noise_block, "yxc", x, "yxc", m, "yxc"[:m.ndim], before, "yx",
                        dtype=np.uint8, concatenate=True, options=options, draws=draws)


noise.__signature__ = _signature("noise")  # type: ignore[attr-defined]
