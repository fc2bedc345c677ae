"""What the chunked operations share: checks, and running a function on every block with
the mask's matching block."""

from __future__ import annotations

import functools
import math
from typing import Any, Callable, Dict, Optional, Tuple

import dask.array as da
import numpy as np

import effects as _e
from .._operations import FUNCTIONS


WHOLE_LIMIT = 1 << 30  # bytes of pixels the whole-picture fallback takes at most


# ---- arguments ----------------------------------------------------------------------------

def _arguments(name: str, pictures: tuple, args: tuple, kwargs: Dict[str, Any]) -> Dict[str, Any]:
    """The arguments of effects.<name> as it binds them, its defaults filled in, without the
    pictures, the mask, the data and out=."""
    bound = FUNCTIONS[name].__signature__.bind(*pictures, *args, **kwargs)
    bound.apply_defaults()
    options = {k: v for k, v in bound.arguments.items()
               if k not in ("img", "source", "target", "b", "g", "r", "a", "mask", "out",
                            "data")}
    # Dask runs a block per worker thread: each block's call keeps to its own thread.
    if options.get("threads") is None:
        options["threads"] = 1
    return options


def _check(name: str, options: Dict[str, Any], *pictures: Any) -> Any:
    """effects.<name> on small stand-ins for the pictures: the library's own reading of the
    options (and its refusals)."""
    return getattr(_e, name)(*pictures, **options)


ONE_PIXEL = np.zeros((1, 1, 4), np.uint8)


def _selection(options: Dict[str, Any]) -> Tuple[bool, ...]:
    """The channels options select, as the library reads them."""
    return tuple(c is not None for c in _e.separate(ONE_PIXEL, channels=options["channels"]))


def _pixel_bytes(value: Any) -> np.ndarray:
    """A pixel value's bytes B, G, R, A, as the library reads it."""
    return _e.fill(ONE_PIXEL, value, channels="bgra")[0, 0]


def _signature(name: str, **extra: Any):
    """effects.<name>'s signature without out=, with extra keyword-only parameters."""
    import inspect
    signature = FUNCTIONS[name].__signature__
    parameters = [p for p in signature.parameters.values() if p.name != "out"]
    parameters += [inspect.Parameter(k, inspect.Parameter.KEYWORD_ONLY, default=v)
                   for k, v in extra.items()]
    return signature.replace(parameters=parameters)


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
