"""Type stubs of the effects package: pictures are H x W x 4 uint8 arrays (B, G, R, A),
gray bitmaps H x W uint8 arrays."""

import dataclasses
import os
from typing import Any, Dict, List, Literal, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

Pixel = Union[str, Sequence[int]]
PerChannel = Union[int, Mapping[str, int], Sequence[int]]
Size = Union[int, Tuple[int, int]]

__version__: str
DEFAULT_MAX_PIXELS: int
DEFAULT_MAX_INPUT_BYTES: int

class ImageFileError(OSError): ...

@dataclasses.dataclass
class ImageInfo:
    format: str
    has_alpha: bool
    description: str
    exif: bytes
    icc: bytes
    xmp: str
    orientation: int
    notes: List[str]
    icc_description: str = ...

def capacity(img: np.ndarray) -> int: ...
def from_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray: ...
def to_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray: ...
def decode(
    data: Union[bytes, bytearray, memoryview],
    **options: Any,
) -> Union[np.ndarray, Tuple[np.ndarray, ImageInfo]]: ...
def load(
    source: Union[str, os.PathLike, bytes, bytearray, memoryview],
    *,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_input_bytes: int = DEFAULT_MAX_INPUT_BYTES,
    metadata: bool = True,
    auto_orient: bool = False,
    info: bool = False,
) -> Union[np.ndarray, Tuple[np.ndarray, ImageInfo]]: ...
def save(
    img: np.ndarray,
    path: Union[str, os.PathLike],
    *,
    format: Optional[str] = None,
    **options: Any,
) -> None: ...

class Argument(NamedTuple):
    name: str
    option: str
    type: str
    default: Any
    min: int
    max: int
    choices: Tuple[str, ...]
    help: str
    required: bool
    positional: bool

class Operation(NamedTuple):
    name: str
    tool_name: str
    summary: str
    family: str
    kind: str
    result: str
    arguments: Tuple[Argument, ...]

def operations() -> List[Operation]: ...

# The operations, as the registry declares them.
# ---- generated from the operation registry by python/generate_stubs.py (make docs)
def blur(
    img: np.ndarray,
    radius: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def sharpen(
    img: np.ndarray,
    radius: int = ...,
    *,
    difference: int = ...,
    percent: float = ...,
    type: Literal['brightness', 'contrast'] = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def pixelate(
    img: np.ndarray,
    size: Size = ...,
    *,
    channels: str = ...,
    range_type: Literal['rect', 'ellipse', 'frame', 'star5', 'star6', 'triangle0', 'triangle1', 'triangle2', 'triangle3', 'rhomb', 'cross'] = ...,
    transparent_range: bool = ...,
    shape_offset: int = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rough_blur(
    img: np.ndarray,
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
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def invert(
    img: np.ndarray,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def fill(
    img: np.ndarray,
    pixel: Pixel,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def increase(
    img: np.ndarray,
    increment: PerChannel,
    *,
    ignore_borders: str = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def contrast(
    img: np.ndarray,
    increment: PerChannel,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def saturation(
    img: np.ndarray,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def solorize(
    img: np.ndarray,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def posterize(
    img: np.ndarray,
    factor: int = ...,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def noise(
    img: np.ndarray,
    factor: int = ...,
    *,
    seed: Optional[int] = ...,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def change(
    img: np.ndarray,
    channel: Literal['b', 'g', 'r', 'a'],
    pixel: Pixel,
    *,
    min: int = ...,
    max: int = ...,
    change_type: Literal['equal', 'not-equal'] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def change_range(
    img: np.ndarray,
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
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rotate(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rotate_left(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rotate_right(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def mirror(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rotate_and_mirror(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def rotate_custom(
    img: np.ndarray,
    angle: float,
    *,
    radians: bool = ...,
    background: Optional[Pixel] = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def insert(
    source: np.ndarray,
    target: np.ndarray,
    x: int = ...,
    y: int = ...,
    *,
    transparent: bool = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def separate(
    img: np.ndarray,
    *,
    channels: str = ...,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[Sequence[Optional[np.ndarray]]] = ...,
    threads: Optional[int] = ...,
) -> Tuple[Optional[np.ndarray], ...]: ...
def assemble(
    b: Optional[np.ndarray] = ...,
    g: Optional[np.ndarray] = ...,
    r: Optional[np.ndarray] = ...,
    a: Optional[np.ndarray] = ...,
    *,
    mask: Any = ...,
    positive_pixel: Pixel = ...,
    negative_pixel: Pixel = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def import_bytes(
    img: np.ndarray,
    data: bytes,
    *,
    distribution: Literal['even', 'custom'] = ...,
    factor: int = ...,
    start: int = ...,
    out: Optional[np.ndarray] = ...,
    threads: Optional[int] = ...,
) -> np.ndarray: ...
def export_bytes(
    img: np.ndarray,
    size: Union[int, Literal['all']] = ...,
    *,
    distribution: Literal['even', 'custom'] = ...,
    factor: int = ...,
    start: int = ...,
    threads: Optional[int] = ...,
) -> bytes: ...
def encode(
    img: np.ndarray,
    format: str = ...,
    *,
    quality: int = ...,
    compression: int = ...,
    lossless: bool = ...,
    tiff_compression: Literal['none', 'lzw', 'deflate', 'jpeg'] = ...,
    progressive: bool = ...,
    subsampling: Literal['auto', '444', '422', '420'] = ...,
    effort: Optional[int] = ...,
    near_lossless: int = ...,
    distance: float = ...,
    strip: bool = ...,
    alpha: bool = ...,
    metadata: Union[ImageInfo, Mapping[str, Any], None] = ...,
) -> bytes: ...
# ---- end of generated
