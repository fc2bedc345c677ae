"""separate and assemble block by block, by channel."""

from __future__ import annotations

from typing import Any, List, Optional, Tuple

import dask.array as da
import numpy as np

import effects as _e
from ._common import ONE_PIXEL, _arguments, _mask_like, _no_out, _picture, _selection, _signature


# ---- channels -----------------------------------------------------------------------------

def _one_channel(block, c, kwargs):
    return _e.separate(block, **kwargs)[c]


def separate(img, *args, **kw) -> Tuple[Optional[da.Array], ...]:
    """(b, g, r, a) as H x W dask arrays, None for the channels not selected."""
    x = _picture(img)
    _no_out(kw)
    mask = kw.pop("mask", None)
    kwargs = _arguments("separate", (ONE_PIXEL,), args, kw)
    selection = _selection(kwargs)
    m = _mask_like(x, mask)
    result: List[Optional[da.Array]] = []
    for c in range(4):
        if not selection[c]:
            result.append(None)
        elif m is None:
            result.append(x.map_blocks(_one_channel, c, kwargs, drop_axis=2, dtype=np.uint8))
        else:
            result.append(da.blockwise(_separate_masked, "yx", x, "yxc", m, "yxc"[:m.ndim],
                                       dtype=np.uint8, concatenate=True, c=c, kwargs=kwargs))
    return tuple(result)


separate.__signature__ = _signature("separate")  # type: ignore[attr-defined]


def _separate_masked(block, mask_block, c, kwargs):
    return _e.separate(block, mask=mask_block, **kwargs)[c]


def _assemble_blocks(*blocks, present, kwargs):
    grays = [None] * 4
    it = iter(blocks)
    for c in range(4):
        if present[c]:
            grays[c] = next(it)
    mask = next(it, None)
    return _e.assemble(*grays, mask=mask, **kwargs)


def assemble(b=None, g=None, r=None, a=None, **kw) -> da.Array:
    """effects.assemble block by block: H x W dask (or numpy) arrays of one shape."""
    _no_out(kw)
    mask = kw.pop("mask", None)
    options = _arguments("assemble", (), (), kw)
    grays = [b, g, r, a]
    present = [v is not None for v in grays]
    given = [da.asarray(v) if isinstance(v, np.ndarray) else v for v in grays if v is not None]
    if not given:
        raise ValueError("assemble: give at least one channel")
    for v in given:
        if not isinstance(v, da.Array) or v.ndim != 2 or v.dtype != np.uint8:
            raise ValueError("assemble: every channel must be an H x W uint8 array")
        if v.shape != given[0].shape:
            raise ValueError(f"assemble: shape {v.shape} differs from {given[0].shape}")
    chunks = given[0].chunks
    given = [v.rechunk(chunks) for v in given]
    args: List[Any] = []
    for v in given:
        args += [v, "yx"]
    if mask is not None:
        picture_like = da.zeros(given[0].shape + (4,), np.uint8, chunks=chunks + ((4,),))
        m = _mask_like(picture_like, mask)
        args += [m, "yxc"[:m.ndim]]
    return da.blockwise(_assemble_blocks, "yxc", *args, new_axes={"c": 4}, dtype=np.uint8,
                        concatenate=True, present=present, kwargs=options)


assemble.__signature__ = _signature("assemble")  # type: ignore[attr-defined]
