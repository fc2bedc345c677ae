"""Type stubs of effects.dask: the functions of effects over chunked dask arrays (H x W x 4
uint8, bytes B, G, R, A), with the whole picture's bytes."""

from typing import Any, Callable, Dict, List, Literal, Mapping, Optional, Sequence, Tuple, Union

import dask.array as da
import numpy as np

Picture = Union[da.Array, np.ndarray]
Pixel = Union[str, Sequence[int]]
PerChannel = Union[int, Mapping[str, int], Sequence[int]]
Size = Union[int, Tuple[int, int]]

WHOLE_LIMIT: int

# Many files on a dask.distributed cluster.
def map_files(paths: Sequence[Any], operation: Union[str, Callable[[np.ndarray], np.ndarray]],
              out_dir: Any, *, client: Any = None, save_options: Optional[Dict[str, Any]] = None,
              load_options: Optional[Dict[str, Any]] = None, **options: Any) -> List[str]: ...

# The operations: the arguments of the functions of the same name in effects, no out=.
# ---- generated from the operation registry by python/generate_stubs.py (make docs)
def blur(
    img: Picture,
    radius: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def sharpen(
    img: Picture,
    radius: int = ...,
    *,
    difference: int = ...,
    percent: float = ...,
    type: Literal['brightness', 'contrast'] = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def pixelate(
    img: Picture,
    size: Size = ...,
    *,
    channels: str = ...,
    range_type: Literal['rect', 'ellipse', 'frame', 'star5', 'star6', 'triangle0', 'triangle1', 'triangle2', 'triangle3', 'rhomb', 'cross'] = ...,
    transparent_range: bool = ...,
    shape_offset: int = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rough_blur(
    img: Picture,
    size: Size = ...,
    radius: int = ...,
    *,
    fast: bool = ...,
    channels: str = ...,
    range_type: Literal['rect', 'ellipse', 'frame', 'star5', 'star6', 'triangle0', 'triangle1', 'triangle2', 'triangle3', 'rhomb', 'cross'] = ...,
    transparent_range: bool = ...,
    shape_offset: int = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def invert(
    img: Picture,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def fill(
    img: Picture,
    pixel: Pixel,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def increase(
    img: Picture,
    increment: PerChannel,
    *,
    ignore_borders: str = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def contrast(
    img: Picture,
    increment: PerChannel,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def saturation(
    img: Picture,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def solorize(
    img: Picture,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def posterize(
    img: Picture,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def noise(
    img: Picture,
    factor: int = ...,
    *,
    seed: Optional[int] = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def change(
    img: Picture,
    channel: Literal['b', 'g', 'r', 'a'],
    pixel: Pixel,
    *,
    min: int = ...,
    max: int = ...,
    change_type: Literal['equal', 'not-equal'] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def change_range(
    img: Picture,
    pixel: Pixel,
    *,
    min: PerChannel = ...,
    max: PerChannel = ...,
    change_types: Literal['equal', 'not-equal'] = ...,
    change_type: Literal['equal', 'not-equal'] = ...,
    alpha: bool = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rotate(
    img: Picture,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rotate_left(
    img: Picture,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rotate_right(
    img: Picture,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def mirror(
    img: Picture,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rotate_and_mirror(
    img: Picture,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def rotate_custom(
    img: Picture,
    angle: float,
    *,
    radians: bool = ...,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
    whole_limit: int = ...,
) -> da.Array: ...
def insert(
    source: np.ndarray,
    target: Picture,
    x: int = ...,
    y: int = ...,
    *,
    transparent: bool = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def separate(
    img: Picture,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> Tuple[Optional[da.Array], ...]: ...
def assemble(
    b: Optional[np.ndarray] = ...,
    g: Optional[np.ndarray] = ...,
    r: Optional[np.ndarray] = ...,
    a: Optional[np.ndarray] = ...,
    *,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    threads: Optional[int] = ...,
) -> da.Array: ...
def import_bytes(
    img: Picture,
    data: bytes,
    *,
    distribution: Literal['even', 'custom'] = ...,
    factor: int = ...,
    start: int = ...,
    threads: Optional[int] = ...,
    whole_limit: int = ...,
) -> da.Array: ...
def export_bytes(
    img: Picture,
    size: Union[int, Literal['all']] = ...,
    *,
    distribution: Literal['even', 'custom'] = ...,
    factor: int = ...,
    start: int = ...,
    threads: Optional[int] = ...,
    whole_limit: int = ...,
) -> bytes: ...
# ---- end of generated
