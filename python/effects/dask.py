"""The operations over chunked dask arrays, with the bytes of the whole-picture call.

A picture is an H x W x 4 uint8 dask array (bytes B, G, R, A); the channel axis is kept in
one chunk. How each family stays exact:

- point operations (fill, invert, increase, contrast, saturation, solorize, posterize,
  change, change_range) work block by block; noise too, each row of a block starting from
  the generator state the whole picture would have reached there (a seed is required);
- blur and sharpen read an overlap of the radius around each block (map_overlap with
  boundary='none'): a window the picture's border clips is clipped at the same place;
- the turns and mirrors turn each block and move it to its turned place;
- pixelate works on chunks aligned to the cells (rechunked when needed); rough_blur on
  bands of whole rows of cells of the full width, with an overlap of radius + 1 rows of
  cells (its neighbourhoods follow the cells' numbering, which wraps from row to row);
- separate and assemble work block by block, by channel;
- insert works block by block, each block taking the part of the source over it;
- rotate_custom and the embedding (import_bytes, export_bytes) need the whole picture: they
  run on one chunk holding all of it, and refuse pictures above whole_limit bytes.

map_files runs an operation over many files on a dask.distributed cluster.
"""

from __future__ import annotations

import functools
import math
import os
import pathlib
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import dask.array as da
import numpy as np

import effects as _e
from . import _args as A
from . import _filters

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


def _masked_call(block, mask_block, op, kwargs):
    if mask_block.ndim == 3 and mask_block.shape[2] == 1:
        mask_block = mask_block[..., 0]
    return op(block, mask=mask_block, **kwargs)


def blur(img, radius: int = 1, *, mask: Any = None, out: None = None, **kwargs) -> da.Array:
    """effects.blur with an overlap of the radius around every block."""
    x = _picture(img)
    _no_out({"out": out})
    _e.blur(np.zeros((1, 1, 4), np.uint8), radius, **kwargs)
    return _overlapped(_e.blur, x, _mask_like(x, mask), (radius, radius), radius=radius,
                       **kwargs)


def sharpen(img, radius: int = 1, *, mask: Any = None, out: None = None, **kwargs) -> da.Array:
    """effects.sharpen with an overlap of the radius around every block."""
    x = _picture(img)
    _no_out({"out": out})
    _e.sharpen(np.zeros((1, 1, 4), np.uint8), radius, **kwargs)
    return _overlapped(_e.sharpen, x, _mask_like(x, mask), (radius, radius), radius=radius,
                       **kwargs)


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


def pixelate(img, size: _filters.Size = 8, *, mask: Any = None, out: None = None,
             **kwargs) -> da.Array:
    """effects.pixelate on chunks aligned to the cells (rechunked when needed)."""
    x = _picture(img)
    _no_out({"out": out})
    _e.pixelate(np.zeros((1, 1, 4), np.uint8), size, **kwargs)
    _range_check("pixelate", kwargs.get("range_type", "rect"),
                 kwargs.get("transparent_range", True))
    w, h = A.size("size", size)
    x = x.rechunk((_aligned(x.chunks[0], h, 1), _aligned(x.chunks[1], w, 1), 4))
    return _blockwise(_e.pixelate, x, _mask_like(x, mask), size=(w, h), **kwargs)


def rough_blur(img, size: _filters.Size = 8, radius: int = 1, *, mask: Any = None,
               out: None = None, **kwargs) -> da.Array:
    """effects.rough_blur on bands of whole rows of cells, with an overlap of radius + 1
    rows of cells above and below. The neighbourhood of a cell runs along the cells'
    numbering, which wraps from the end of one row of cells to the start of the next: a
    band must be the picture's full width, and reach one row of cells further."""
    x = _picture(img)
    _no_out({"out": out})
    _e.rough_blur(np.zeros((1, 1, 4), np.uint8), size, radius, **kwargs)
    _range_check("rough_blur", kwargs.get("range_type", "rect"),
                 kwargs.get("transparent_range", True))
    w, h = A.size("size", size)
    depth = ((radius + 1) * h, 0)
    x = x.rechunk((_aligned(x.chunks[0], h, depth[0]), (x.shape[1],), 4))
    return _overlapped(_e.rough_blur, x, _mask_like(x, mask), depth, size=(w, h),
                       radius=radius, **kwargs)


# ---- turns --------------------------------------------------------------------------------

def _turn(name: str, swap: bool, flip_rows: bool, flip_cols: bool):
    op = getattr(_e, name)

    def operation(img, *, background: Optional[A.Pixel] = None, mask: Any = None,
                  positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
                  out: None = None) -> da.Array:
        x = _picture(img)
        _no_out({"out": out})
        kwargs = dict(background=background, positive_pixel=positive_pixel,
                      negative_pixel=negative_pixel)
        op(np.zeros((1, 1, 4), np.uint8), **kwargs)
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
    return operation


rotate = _turn("rotate", False, True, False)
mirror = _turn("mirror", False, False, True)
rotate_and_mirror = _turn("rotate_and_mirror", False, True, True)
# Counterclockwise: input block (i, j) lands at (cols - 1 - j, i).
rotate_left = _turn("rotate_left", True, False, True)
# Clockwise: input block (i, j) lands at (j, rows - 1 - i).
rotate_right = _turn("rotate_right", True, True, False)


# ---- channels -----------------------------------------------------------------------------

def _one_channel(block, c, channels, mask_block=None, **kwargs):
    return _e.separate(block, channels=channels, mask=mask_block, **kwargs)[c]


def separate(img, *, channels: str = "bgra", mask: Any = None,
             positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
             out: None = None) -> Tuple[Optional[da.Array], ...]:
    """(b, g, r, a) as H x W dask arrays, None for the channels not selected."""
    x = _picture(img)
    _no_out({"out": out})
    selection = A.channels("channels", channels)
    kwargs = dict(positive_pixel=positive_pixel, negative_pixel=negative_pixel)
    m = _mask_like(x, mask)
    result: List[Optional[da.Array]] = []
    for c in range(4):
        if not selection[c]:
            result.append(None)
        elif m is None:
            result.append(x.map_blocks(_one_channel, c, channels, drop_axis=2, dtype=np.uint8,
                                       **kwargs))
        else:
            result.append(da.blockwise(_separate_masked, "yx", x, "yxc", m, "yxc"[:m.ndim],
                                       dtype=np.uint8, concatenate=True, c=c,
                                       channels=channels, kwargs=kwargs))
    return tuple(result)


def _separate_masked(block, mask_block, c, channels, kwargs):
    return _e.separate(block, channels=channels, mask=mask_block, **kwargs)[c]


def _assemble_blocks(*blocks, present, kwargs):
    grays = [None] * 4
    it = iter(blocks)
    for c in range(4):
        if present[c]:
            grays[c] = next(it)
    mask = next(it, None)
    return _e.assemble(*grays, mask=mask, **kwargs)


def assemble(b=None, g=None, r=None, a=None, *, mask: Any = None,
             positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
             out: None = None) -> da.Array:
    """effects.assemble block by block: H x W dask (or numpy) arrays of one shape."""
    _no_out({"out": out})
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
                        concatenate=True, present=present,
                        kwargs=dict(positive_pixel=positive_pixel,
                                    negative_pixel=negative_pixel))


# ---- insert -------------------------------------------------------------------------------

def _insert_block(block, *rest, source, x, y, transparent, kwargs, block_info=None):
    (y0, _), (x0, _) = block_info[0]["array-location"][:2]
    h, w = block.shape[:2]
    sx, sy = x - x0, y - y0
    if sx >= w or sy >= h or sx <= -source.shape[1] or sy <= -source.shape[0]:
        return block
    mask = rest[0] if rest else None
    if mask is not None and mask.ndim == 3 and mask.shape[2] == 1:
        mask = mask[..., 0]
    return _e.insert(source, block, sx, sy, transparent=transparent, mask=mask, **kwargs)


def insert(source, target, x: int = 0, y: int = 0, *, transparent: bool = False,
           mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
           negative_pixel: A.Pixel = A.NOTHING, out: None = None) -> da.Array:
    """effects.insert block by block: every block of the target takes the part of source
    (a numpy array, held by each task) that lies over it."""
    t = _picture(target, "target")
    _no_out({"out": out})
    if isinstance(source, da.Array):
        source = source.compute()
    if not isinstance(source, np.ndarray) or source.dtype != np.uint8 or source.ndim != 3 \
            or source.shape[2] != 4 or 0 in source.shape:
        raise ValueError("source: expected a non-empty H x W x 4 uint8 array")
    x, y = A.integer("x", x, -2**31, 2**31 - 1), A.integer("y", y, -2**31, 2**31 - 1)
    if x >= t.shape[1] or y >= t.shape[0] or x <= -source.shape[1] or y <= -source.shape[0]:
        raise ValueError(f"insert: the source ({source.shape[1]} x {source.shape[0]}) placed at "
                         f"({x}, {y}) does not overlap the target ({t.shape[1]} x {t.shape[0]})")
    kwargs = dict(positive_pixel=positive_pixel, negative_pixel=negative_pixel)
    m = _mask_like(t, mask)
    if m is not None and m.ndim == 2:
        m = m[..., None]  # map_blocks lines arrays up by their last axes
    args = [t] + ([m] if m is not None else [])
    return da.map_blocks(_insert_block, *args, dtype=np.uint8, source=source, x=x, y=y,
                         transparent=transparent, kwargs=kwargs)


# ---- whole-picture operations -------------------------------------------------------------

def _whole(x: da.Array, whole_limit: int, name: str) -> da.Array:
    if x.nbytes > whole_limit:
        raise ValueError(f"{name}: needs the whole picture in one task, and this one has "
                         f"{x.nbytes} bytes, above whole_limit={whole_limit}")
    return x.rechunk((-1, -1, 4))


def rotate_custom(img, angle: float, *, whole_limit: int = WHOLE_LIMIT, mask: Any = None,
                  **kwargs) -> da.Array:
    """effects.rotate_custom on the whole picture in one task: a free rotation reads
    source pixels from anywhere. Pictures above whole_limit bytes are refused."""
    x = _whole(_picture(img), whole_limit, "rotate_custom")
    _no_out(kwargs)
    shape = _rotated_shape(x.shape[0], x.shape[1], angle, kwargs.get("radians", False))
    m = None if mask is None else _whole(_mask_like(x, mask), whole_limit, "rotate_custom")
    fn = functools.partial(_e.rotate_custom, angle=angle, **kwargs)
    chunks = ((shape[0],), (shape[1],), (4,))
    if m is None:
        return x.map_blocks(fn, dtype=np.uint8, chunks=chunks)
    return da.map_blocks(_masked_call, x, m, op=_e.rotate_custom,
                         kwargs=dict(angle=angle, **kwargs), dtype=np.uint8, chunks=chunks)


def _rotated_shape(h: int, w: int, angle: float, radians: bool) -> Tuple[int, int]:
    # The library sizes the target from the source's size and the angle: turning a zero
    # picture of that size (within whole_limit) gives the shape, and checks the arguments.
    return _e.rotate_custom(np.zeros((h, w, 4), np.uint8), angle, radians=radians).shape[:2]


def import_bytes(img, data: bytes, *, whole_limit: int = WHOLE_LIMIT, **kwargs) -> da.Array:
    """effects.import_bytes on the whole picture in one task (the layout of the bits
    depends on the picture's size)."""
    x = _whole(_picture(img), whole_limit, "import_bytes")
    _no_out(kwargs)
    payload = bytes(data)
    return x.map_blocks(lambda b: _e.import_bytes(b, payload, **kwargs), dtype=np.uint8)


def export_bytes(img, size: int = -1, *, whole_limit: int = WHOLE_LIMIT, **kwargs) -> bytes:
    """effects.export_bytes of a chunked picture, computed whole in one task."""
    x = _whole(_picture(img), whole_limit, "export_bytes")
    return _e.export_bytes(x.compute(), size, **kwargs)


# ---- many files ---------------------------------------------------------------------------

def _run_file(path: str, operation: Any, out_dir: str, options: Dict[str, Any],
              save_options: Dict[str, Any]) -> str:
    import effects
    function = getattr(effects, operation) if isinstance(operation, str) else operation
    picture, info = effects.load(path, info=True)
    result = function(picture, **options)
    save = dict(save_options)
    target = pathlib.Path(out_dir) / pathlib.Path(path).name
    suffix = save.pop("suffix", None)
    if suffix:
        target = target.with_suffix(suffix)
    # As the tool's --output-alpha auto: alpha is written when the input had it.
    save.setdefault("alpha", info.has_alpha)
    effects.save(result, str(target), **save)
    return str(target)


_NOT_PICTURE_TO_PICTURE = {"load", "save", "decode", "encode", "from_rgba", "to_rgba", "capacity",
                           "export_bytes", "separate", "insert", "assemble"}


def map_files(paths: Sequence[str], operation: str, out_dir: str, *, client: Any = None,
              save_options: Optional[Dict[str, Any]] = None, **options) -> List[str]:
    """Runs effects.<operation>(picture, **options) on every file on a dask.distributed
    cluster and writes each result to out_dir under the input's name; returns the output
    paths in the order of paths. The files are those the tool writes for the same inputs
    and options (alpha is written when the input had it, as the tool's --output-alpha auto).

    operation: the name of a one-picture function of effects ('blur', 'invert', ...), or a
        function of a picture (picklable) that returns one.
    client: the Client to use (default: the current one, dask.distributed.get_client()).
    save_options: passed to effects.save (quality, compression, ...; 'suffix': a new
        extension such as '.png')."""
    import effects
    if isinstance(operation, str) and (
            operation not in effects.__all__ or operation in _NOT_PICTURE_TO_PICTURE):
        raise ValueError(f"operation: expected the name of a one-picture operation of effects "
                         f"(or a function of a picture), got {operation!r}")
    if not isinstance(operation, str) and not callable(operation):
        raise TypeError(f"operation: expected a name or a function, got "
                        f"{type(operation).__name__}")
    if not hasattr(effects, "load"):
        raise RuntimeError("map_files needs effects.load and effects.save, which this build "
                           "lacks (built without the file-format library)")
    if client is None:
        from distributed import get_client
        client = get_client()
    if isinstance(operation, str):
        # Bad options fail here, once, rather than in every task.
        getattr(effects, operation)(np.zeros((1, 1, 4), np.uint8), **options)
    suffix = (save_options or {}).get("suffix")
    names = [pathlib.Path(p).with_suffix(suffix).name if suffix else pathlib.Path(p).name
             for p in paths]
    if len(set(names)) != len(names):
        raise ValueError("paths: two inputs share a file name, and their outputs would collide")
    os.makedirs(out_dir, exist_ok=True)
    futures = client.map(_run_file, [str(p) for p in paths], operation=operation,
                         out_dir=str(out_dir), options=options,
                         save_options=dict(save_options or {}), pure=False)
    return client.gather(futures)
