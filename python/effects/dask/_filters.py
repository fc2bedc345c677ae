"""Blur and Sharpen with overlaps, Pixelate and RoughBlur on chunks aligned to the cells."""

from __future__ import annotations

import functools
import math
from typing import Any, Callable, Optional, Tuple

import dask.array as da
import numpy as np

import effects as _e
from ._common import (ONE_PIXEL, _arguments, _blockwise, _check, _mask_like, _masked_call,
                      _no_out, _picture, _signature)


# ---- neighbourhood filters ----------------------------------------------------------------

def _overlapped(op: Callable, x: da.Array, mask: Optional[da.Array], depth: Tuple[int, int],
                **kwargs) -> da.Array:
    depths = {0: depth[0], 1: depth[1], 2: 0}
    if mask is None:
        return x.map_overlap(functools.partial(op, **kwargs), depth=depths, boundary="none",
                             trim=True, dtype=np.uint8)
    # map_overlap lines arrays up by their last axes: a selection mask gets one of length 1.
    if mask.ndim == 2:
        mask = mask[..., None]
    return da.map_overlap(functools.partial(_masked_call, op=op, kwargs=kwargs), x, mask,
                          depth=[depths, depths], boundary="none", trim=True,
                          dtype=np.uint8, align_arrays=False)


def _window(name: str):
    def operation(img, *args, **kwargs) -> da.Array:
        x = _picture(img)
        _no_out(kwargs)
        mask = kwargs.pop("mask", None)
        options = _arguments(name, (ONE_PIXEL,), args, kwargs)
        _check(name, options, ONE_PIXEL)
        radius = options["radius"]
        return _overlapped(getattr(_e, name), x, _mask_like(x, mask), (radius, radius),
                           **options)

    operation.__name__ = operation.__qualname__ = name
    operation.__doc__ = f"effects.{name} with an overlap of the radius around every block."
    operation.__signature__ = _signature(name)  # type: ignore[attr-defined]
    return operation


blur = _window("blur")
sharpen = _window("sharpen")


def _cell(size: Any) -> Tuple[int, int]:
    """A cell size, checked already, as (width, height)."""
    return (int(size[0]), int(size[1])) if isinstance(size, (tuple, list)) else (size, size)


def _aligned(chunks: Tuple[int, ...], cell: int, least: int) -> Tuple[int, ...]:
    """Chunks whose boundaries fall on cell boundaries (the picture's end aside), each at
    least `least` long, about as large as the given ones."""
    total = sum(chunks)
    starts = np.cumsum((0,) + chunks[:-1])
    if all(s % cell == 0 for s in starts) and all(c >= least for c in chunks[:-1] + (total,)):
        if chunks[-1] >= least or len(chunks) == 1:
            return chunks
    typical = max(int(np.median(chunks)), 1)
    size = max(cell * max(round(typical / cell), 1), cell * math.ceil(least / cell))
    result = [size] * (total // size)
    if total % size:
        result.append(total % size)
    if len(result) > 1 and result[-1] < least:
        last = result.pop()
        result[-1] += last
    return tuple(result) or (total,)


def _range_check(name: str, range_type: str, transparent_range: bool) -> None:
    if not transparent_range and range_type != "rect":
        raise ValueError(f"{name}: transparent_range=False with range_type {range_type!r} makes "
                         "the pixels outside all shapes one cell of the whole picture; use "
                         f"effects.{name} on the whole picture")


def pixelate(img, *args, **kwargs) -> da.Array:
    """effects.pixelate on chunks aligned to the cells (rechunked when needed)."""
    x = _picture(img)
    _no_out(kwargs)
    mask = kwargs.pop("mask", None)
    options = _arguments("pixelate", (ONE_PIXEL,), args, kwargs)
    _check("pixelate", options, ONE_PIXEL)
    _range_check("pixelate", options["range_type"], options["transparent_range"])
    w, h = _cell(options["size"])
    x = x.rechunk((_aligned(x.chunks[0], h, 1), _aligned(x.chunks[1], w, 1), 4))
    return _blockwise(_e.pixelate, x, _mask_like(x, mask), **options)


def rough_blur(img, *args, **kwargs) -> da.Array:
    """effects.rough_blur on bands of whole rows of cells, with an overlap of radius + 1
    rows of cells above and below. The neighbourhood of a cell runs along the cells'
    numbering, which wraps from the end of one row of cells to the start of the next: a
    band must be the picture's full width, and reach one row of cells further."""
    x = _picture(img)
    _no_out(kwargs)
    mask = kwargs.pop("mask", None)
    options = _arguments("rough_blur", (ONE_PIXEL,), args, kwargs)
    _check("rough_blur", options, ONE_PIXEL)
    _range_check("rough_blur", options["range_type"], options["transparent_range"])
    w, h = _cell(options["size"])
    depth = ((options["radius"] + 1) * h, 0)
    x = x.rechunk((_aligned(x.chunks[0], h, depth[0]), (x.shape[1],), 4))
    return _overlapped(_e.rough_blur, x, _mask_like(x, mask), depth, **options)


pixelate.__signature__ = _signature("pixelate")  # type: ignore[attr-defined]
rough_blur.__signature__ = _signature("rough_blur")  # type: ignore[attr-defined]
