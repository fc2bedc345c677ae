"""map_files: many files on a dask.distributed cluster."""

from __future__ import annotations

import inspect
import os
import pathlib
from typing import Any, Dict, List, Optional, Sequence

import numpy as np


# ---- many files ---------------------------------------------------------------------------

def _run_file(path: str, operation: Any, out_dir: str, options: Dict[str, Any],
              save_options: Dict[str, Any], load_options: Dict[str, Any]) -> str:
    import effects
    function = getattr(effects, operation) if isinstance(operation, str) else operation
    picture, info = effects.load(path, info=True, **load_options)
    if isinstance(operation, str) and options.get("threads") is None:
        # The cluster runs a file per worker and a worker per core.
        options = {**options, "threads": 1}
    result = function(picture, **options)
    save = dict(save_options)
    target = pathlib.Path(out_dir) / pathlib.Path(path).name
    suffix = save.pop("suffix", None)
    if suffix:
        target = target.with_suffix(suffix)
    # As the tool's --output-alpha auto: alpha is written when the input had it.
    save.setdefault("alpha", info.has_alpha)
    # As the tool: the input's EXIF, ICC profile and XMP go to its output, unless strip.
    save.setdefault("metadata", info)
    effects.save(result, str(target), **save)
    return str(target)


def _picture_to_picture() -> set:
    """The operations that take one picture (and options) and give one."""
    import effects
    return {op.name for op in effects.operations() if op.kind in ("picture", "import")}


def map_files(paths: Sequence[str], operation: str, out_dir: str, *, client: Any = None,
              save_options: Optional[Dict[str, Any]] = None,
              load_options: Optional[Dict[str, Any]] = None, **options) -> List[str]:
    """Runs effects.<operation>(picture, **options) on every file on a dask.distributed
    cluster and writes each result to out_dir under the input's name; returns the output
    paths in the order of paths. The files are those the tool writes for the same inputs
    and options: alpha is written when the input had it (the tool's --output-alpha auto),
    and the input's EXIF, ICC profile and XMP go with it where the output's format holds them.

    operation: the name of a one-picture function of effects ('blur', 'invert', ...), or a
        function of a picture (picklable) that returns one.
    client: the Client to use (default: the current one, dask.distributed.get_client()).
    save_options: passed to effects.save (quality, compression, 'strip': True to write no
        metadata, ...; 'suffix': a new extension such as '.png').
    load_options: passed to effects.load (max_pixels, max_input_bytes, metadata,
        auto_orient: True turns each picture upright as the tool's --auto-orient)."""
    import effects
    if isinstance(operation, str) and operation not in _picture_to_picture():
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
    # Bad options fail here, once, rather than in every task.
    from effects._files import _load_args
    load_options = dict(load_options or {})
    defaults = {name: p.default for name, p in inspect.signature(effects.load).parameters.items()
                if name in ("max_pixels", "max_input_bytes", "metadata", "auto_orient")}
    unknown = set(load_options) - set(defaults)
    if unknown:
        raise ValueError(f"load_options: unknown keys {sorted(unknown)}; expected "
                         f"{', '.join(defaults)}")
    _load_args(**{**defaults, **load_options})
    if isinstance(operation, str):
        getattr(effects, operation)(np.zeros((1, 1, 4), np.uint8), **options)
    suffix = (save_options or {}).get("suffix")
    names = [pathlib.Path(p).with_suffix(suffix).name if suffix else pathlib.Path(p).name
             for p in paths]
    if len(set(names)) != len(names):
        raise ValueError("paths: two inputs share a file name, and their outputs would collide")
    os.makedirs(out_dir, exist_ok=True)
    futures = client.map(_run_file, [str(p) for p in paths], operation=operation,
                         out_dir=str(out_dir), options=options,
                         save_options=dict(save_options or {}), load_options=load_options,
                         pure=False)
    return client.gather(futures)
