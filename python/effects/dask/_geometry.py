"""The turns by moving blocks, insert block by block, and the whole-picture operations."""

from __future__ import annotations

import functools
from typing import Tuple

import dask.array as da
import numpy as np

import effects as _e
from .. import _core
from ._common import WHOLE_LIMIT
from ._common import (ONE_PIXEL, _arguments, _blockwise, _check, _mask_like, _masked_call,
                      _no_out, _picture, _signature, _with_mask)
from .._operations import _OPERATIONS, _values


# ---- turns --------------------------------------------------------------------------------

def _turn(name: str, swap: bool, flip_rows: bool, flip_cols: bool):
    op = getattr(_e, name)

    def operation(img, *args, **kw) -> da.Array:
        x = _picture(img)
        _no_out(kw)
        mask = kw.pop("mask", None)
        kwargs = _arguments(name, (ONE_PIXEL,), args, kw)
        _check(name, kwargs, ONE_PIXEL)
        m = _mask_like(x, mask)
        turned = _blockwise(op, x, m, **kwargs) if not swap else None
        rows, cols = x.numblocks[0], x.numblocks[1]
        grid = []
        # Output block (I, J) comes from the input block the turn puts there.
        out_rows, out_cols = (cols, rows) if swap else (rows, cols)
        for I in range(out_rows):
            line = []
            for J in range(out_cols):
                i, j = (J, I) if swap else (I, J)
                if flip_rows:
                    i = rows - 1 - i
                if flip_cols:
                    j = cols - 1 - j
                if swap:
                    block = x.blocks[i, j]
                    mb = None if m is None else m.blocks[i, j]
                    h, w = block.shape[:2]
                    piece = (block.map_blocks(functools.partial(op, **kwargs), dtype=np.uint8,
                                              chunks=((w,), (h,), (4,))) if mb is None else
                             da.map_blocks(_with_mask, block, mb, op=op, kwargs=kwargs,
                                           dtype=np.uint8, chunks=((w,), (h,), (4,))))
                else:
                    piece = turned.blocks[i, j]
                line.append([piece])  # depth 3: rows, columns, channels
            grid.append(line)
        return da.block(grid)

    operation.__name__ = operation.__qualname__ = name
    operation.__doc__ = f"effects.{name}, each block turned and moved to its turned place."
    operation.__signature__ = _signature(name)  # type: ignore[attr-defined]
    return operation


rotate = _turn("rotate", False, True, False)
mirror = _turn("mirror", False, False, True)
rotate_and_mirror = _turn("rotate_and_mirror", False, True, True)
# Counterclockwise: input block (i, j) lands at (cols - 1 - j, i).
rotate_left = _turn("rotate_left", True, False, True)
# Clockwise: input block (i, j) lands at (j, rows - 1 - i).
rotate_right = _turn("rotate_right", True, True, False)


# ---- insert -------------------------------------------------------------------------------

def _insert_block(block, *rest, source, options, block_info=None):
    (y0, _), (x0, _) = block_info[0]["array-location"][:2]
    h, w = block.shape[:2]
    sx, sy = options["x"] - x0, options["y"] - y0
    if sx >= w or sy >= h or sx <= -source.shape[1] or sy <= -source.shape[0]:
        return block
    mask = rest[0] if rest else None
    if mask is not None and mask.ndim == 3 and mask.shape[2] == 1:
        mask = mask[..., 0]
    return _e.insert(source, block, **dict(options, x=sx, y=sy), mask=mask)


def insert(source, target, *args, **kwargs) -> da.Array:
    """effects.insert block by block: every block of the target takes the part of source
    (a numpy array, held by each task) that lies over it."""
    t = _picture(target, "target")
    _no_out(kwargs)
    mask = kwargs.pop("mask", None)
    if isinstance(source, da.Array):
        source = source.compute()
    if not isinstance(source, np.ndarray) or source.dtype != np.uint8 or source.ndim != 3 \
            or source.shape[2] != 4 or 0 in source.shape:
        raise ValueError("source: expected a non-empty H x W x 4 uint8 array")
    options = _arguments("insert", (ONE_PIXEL, ONE_PIXEL), args, kwargs)
    # The library's refusal of a source that misses the whole target, before any task.
    _core.check_insert(_values(_OPERATIONS["insert"], options), source.shape[1],
                       source.shape[0], t.shape[1], t.shape[0])
    m = _mask_like(t, mask)
    if m is not None and m.ndim == 2:
        m = m[..., None]  # map_blocks lines arrays up by their last axes
    blocks = [t] + ([m] if m is not None else [])
    return da.map_blocks(_insert_block, *blocks, dtype=np.uint8, source=source, options=options)


insert.__signature__ = _signature("insert")  # type: ignore[attr-defined]


# ---- whole-picture operations -------------------------------------------------------------

def _whole(x: da.Array, whole_limit: int, name: str) -> da.Array:
    if x.nbytes > whole_limit:
        raise ValueError(f"{name}: needs the whole picture in one task, and this one has "
                         f"{x.nbytes} bytes, above whole_limit={whole_limit}")
    return x.rechunk((-1, -1, 4))


def rotate_custom(img, *args, whole_limit: int = WHOLE_LIMIT, **kwargs) -> da.Array:
    """effects.rotate_custom on the whole picture in one task: a free rotation reads
    source pixels from anywhere. Pictures above whole_limit bytes are refused."""
    x = _whole(_picture(img), whole_limit, "rotate_custom")
    _no_out(kwargs)
    mask = kwargs.pop("mask", None)
    options = _arguments("rotate_custom", (ONE_PIXEL,), args, kwargs)
    shape = _rotated_shape(x.shape[0], x.shape[1], options)
    m = None if mask is None else _whole(_mask_like(x, mask), whole_limit, "rotate_custom")
    chunks = ((shape[0],), (shape[1],), (4,))
    if m is None:
        return x.map_blocks(functools.partial(_e.rotate_custom, **options), dtype=np.uint8,
                            chunks=chunks)
    return da.map_blocks(_masked_call, x, m, op=_e.rotate_custom, kwargs=options,
                         dtype=np.uint8, chunks=chunks)


rotate_custom.__signature__ = _signature(  # type: ignore[attr-defined]
    "rotate_custom", whole_limit=WHOLE_LIMIT)


def _rotated_shape(h: int, w: int, options) -> Tuple[int, int]:
    # The library sizes the target from the source's size and the angle: turning a zero
    # picture of that size (within whole_limit) gives the shape, and checks the arguments.
    return _e.rotate_custom(np.zeros((h, w, 4), np.uint8), **options).shape[:2]


def import_bytes(img, data, *args, whole_limit: int = WHOLE_LIMIT, **kwargs) -> da.Array:
    """effects.import_bytes on the whole picture in one task (the layout of the bits
    depends on the picture's size)."""
    x = _whole(_picture(img), whole_limit, "import_bytes")
    _no_out(kwargs)
    payload = bytes(data)
    options = _arguments("import_bytes", (ONE_PIXEL, payload), args, kwargs)
    return x.map_blocks(lambda b: _e.import_bytes(b, payload, **options), dtype=np.uint8)


def export_bytes(img, *args, whole_limit: int = WHOLE_LIMIT, **kwargs) -> bytes:
    """effects.export_bytes of a chunked picture, computed whole in one task."""
    x = _whole(_picture(img), whole_limit, "export_bytes")
    return _e.export_bytes(x.compute(), *args, **kwargs)


import_bytes.__signature__ = _signature(  # type: ignore[attr-defined]
    "import_bytes", whole_limit=WHOLE_LIMIT)
export_bytes.__signature__ = _signature(  # type: ignore[attr-defined]
    "export_bytes", whole_limit=WHOLE_LIMIT)
