"""What the chunked operations share: checks, and running a function on every block with
the mask's matching block."""

from __future__ import annotations

import functools
import math
from typing import Any, Callable, Dict, Optional

import dask.array as da
import numpy as np


WHOLE_LIMIT = 1 << 30  # bytes of pixels the whole-picture fallback takes at most


# ---- checks -------------------------------------------------------------------------------

def _picture(x: Any, name: str = "img") -> da.Array:
    if isinstance(x, np.ndarray):
        x = da.from_array(x, chunks=(-1, -1, 4))
    if not isinstance(x, da.Array):
        raise TypeError(f"{name}: expected a dask array, got {type(x).__name__}")
    if x.dtype != np.uint8:
        raise TypeError(f"{name}: expected dtype uint8, got {x.dtype}")
    if x.ndim != 3 or x.shape[2] != 4:
        raise ValueError(f"{name}: expected an H x W x 4 array (B, G, R, A), got shape {x.shape}")
    if any(math.isnan(c) for c in x.shape):
        raise ValueError(f"{name}: the picture's size must be known (call compute_chunk_sizes)")
    if len(x.chunks[2]) != 1:
        x = x.rechunk({2: 4})
    return x


def _mask_like(x: da.Array, mask: Any) -> Optional[da.Array]:
    """The mask as a dask array chunked like the picture's rows and columns."""
    if mask is None:
        return None
    if isinstance(mask, np.ndarray):
        mask = da.from_array(mask, chunks=-1)
    if not isinstance(mask, da.Array):
        raise TypeError(f"mask: expected a numpy or dask array, got {type(mask).__name__}")
    if mask.shape[:2] != x.shape[:2] or mask.ndim not in (2, 3):
        raise ValueError(f"mask: expected shape {x.shape[:2]} or {x.shape[:2] + (4,)}, the "
                         f"image's size, got {mask.shape}")
    chunks = x.chunks[:2] + ((mask.shape[2],) if mask.ndim == 3 else ())
    return mask.rechunk(chunks)


def _no_out(kwargs: Dict[str, Any]) -> None:
    if kwargs.get("out") is not None:
        raise ValueError("out: not taken by the dask operations (store the result instead)")
    kwargs.pop("out", None)


def _blockwise(op: Callable, x: da.Array, mask: Optional[da.Array], **kwargs) -> da.Array:
    """op on every block, with the mask's matching block."""
    if mask is None:
        return x.map_blocks(functools.partial(op, **kwargs), dtype=np.uint8)
    masked_axes = "yxc"[:mask.ndim]
    return da.blockwise(_with_mask, "yxc", x, "yxc", mask, masked_axes, dtype=np.uint8,
                        op=op, kwargs=kwargs, concatenate=True)


def _with_mask(block, mask_block, op, kwargs):
    return op(block, mask=mask_block, **kwargs)


def _masked_call(block, mask_block, op, kwargs):
    if mask_block.ndim == 3 and mask_block.shape[2] == 1:
        mask_block = mask_block[..., 0]
    return op(block, mask=mask_block, **kwargs)
