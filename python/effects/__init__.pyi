"""Type stubs of the effects package: pictures are H x W x 4 uint8 arrays (B, G, R, A),
gray bitmaps H x W uint8 arrays."""

import dataclasses
import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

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

def assemble(
    b: Optional[np.ndarray] = None,
    g: Optional[np.ndarray] = None,
    r: Optional[np.ndarray] = None,
    a: Optional[np.ndarray] = None,
    *,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def blur(
    img: np.ndarray,
    radius: int = 1,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def capacity(img: np.ndarray) -> int: ...
def change(
    img: np.ndarray,
    channel: str,
    pixel: Pixel,
    *,
    min: int = 0,
    max: int = 255,
    change_type: str = 'equal',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def change_range(
    img: np.ndarray,
    pixel: Pixel,
    *,
    min: PerChannel = 0,
    max: PerChannel = 255,
    change_types: Any = 'equal',
    change_type: str = 'equal',
    alpha: bool = False,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def contrast(
    img: np.ndarray,
    increment: PerChannel,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def export_bytes(
    img: np.ndarray,
    size: int = -1,
    *,
    distribution: str = 'even',
    factor: int = 1,
    start: int = 0,
) -> bytes: ...
def fill(
    img: np.ndarray,
    pixel: Pixel,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def from_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray: ...
def import_bytes(
    img: np.ndarray,
    data: bytes,
    *,
    distribution: str = 'even',
    factor: int = 1,
    start: int = 0,
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def increase(
    img: np.ndarray,
    increment: PerChannel,
    *,
    channels: str = 'bgra',
    ignore_borders: str = 'none',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def insert(
    source: np.ndarray,
    target: np.ndarray,
    x: int = 0,
    y: int = 0,
    *,
    transparent: bool = False,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def invert(
    img: np.ndarray,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def mirror(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def noise(
    img: np.ndarray,
    factor: int = 32,
    *,
    seed: Optional[int] = None,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def pixelate(
    img: np.ndarray,
    size: Size = 8,
    *,
    channels: str = 'bgra',
    range_type: str = 'rect',
    transparent_range: bool = True,
    shape_offset: int = 2,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def posterize(
    img: np.ndarray,
    factor: int = 64,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rotate(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rotate_and_mirror(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rotate_custom(
    img: np.ndarray,
    angle: float,
    *,
    radians: bool = False,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rotate_left(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rotate_right(
    img: np.ndarray,
    *,
    background: Optional[Pixel] = None,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def rough_blur(
    img: np.ndarray,
    size: Size = 8,
    radius: int = 1,
    *,
    fast: bool = False,
    channels: str = 'bgra',
    range_type: str = 'rect',
    transparent_range: bool = True,
    shape_offset: int = 2,
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def saturation(
    img: np.ndarray,
    factor: int = 128,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def separate(
    img: np.ndarray,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[Sequence[Optional[np.ndarray]]] = None,
) -> Tuple[Optional[np.ndarray], ...]: ...
def sharpen(
    img: np.ndarray,
    radius: int = 1,
    *,
    difference: int = 10,
    percent: float = 50.0,
    type: str = 'brightness',
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def solorize(
    img: np.ndarray,
    factor: int = 128,
    *,
    channels: str = 'bgra',
    mask: Any = None,
    positive_pixel: Pixel = (255, 255, 255, 255),
    negative_pixel: Pixel = (0, 0, 0, 0),
    out: Optional[np.ndarray] = None,
) -> np.ndarray: ...
def to_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray: ...
def decode(
    data: Union[bytes, bytearray, memoryview],
    **options: Any,
) -> Union[np.ndarray, Tuple[np.ndarray, ImageInfo]]: ...
def encode(
    img: np.ndarray,
    format: str = 'png',
    *,
    quality: int = 90,
    compression: int = 6,
    lossless: bool = False,
    tiff_compression: str = 'lzw',
    alpha: bool = True,
    metadata: Union[ImageInfo, Mapping[str, Any], None] = None,
    strip: bool = False,
) -> bytes: ...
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
