"""Channels and hidden data: separate, assemble, import_bytes, export_bytes, capacity, and
the conversions from and to RGBA order."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Tuple

import numpy as np

from . import _args as A
from . import _core

DISTRIBUTIONS = ("even", "custom")
INT32_MAX = 2**31 - 1


def separate(img: np.ndarray, *, channels: str = "bgra", mask: Any = None,
             positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
             out: Optional[Sequence[Optional[np.ndarray]]] = None
             ) -> Tuple[Optional[np.ndarray], ...]:
    """Each selected channel as an H x W gray array.

    Returns (b, g, r, a) with None for the channels not selected.
    mask: pixels it leaves out are not written: 255 (white, as in a new gray bitmap) in
        new arrays, out's values otherwise.
    out: four H x W uint8 arrays (or None each) to write the channels into."""
    outs = (None,) * 4 if out is None else tuple(out)
    if len(outs) != 4:
        raise ValueError(f"out: expected 4 arrays or None (b, g, r, a), got {len(outs)}")
    return _core.separate(img, A.channels("channels", channels), outs,
                          A.mask_args(mask, positive_pixel, negative_pixel))


def assemble(b: Optional[np.ndarray] = None, g: Optional[np.ndarray] = None,
             r: Optional[np.ndarray] = None, a: Optional[np.ndarray] = None, *,
             mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
             negative_pixel: A.Pixel = A.NOTHING, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Puts H x W gray arrays together as the channels of a picture.

    Channels given no array come out 0 (alpha 255) in a new picture, or keep out's values.
    All arrays given must have the same shape."""
    return _core.assemble((b, g, r, a), out, A.mask_args(mask, positive_pixel, negative_pixel))


def _room(img: np.ndarray, distribution: int, factor: int, start: int) -> int:
    available = int(img.shape[0]) * int(img.shape[1]) * 4 - start
    if available <= 0:
        return 0
    return available // 8 if distribution == 0 else available // (8 * factor)


def _layout(distribution: str, factor: int, start: int):
    return (A.choice("distribution", distribution, DISTRIBUTIONS),
            A.integer("factor", factor, 1, INT32_MAX), A.integer("start", start, 0, INT32_MAX))


def _picture_shape(img: Any) -> None:
    if not isinstance(img, np.ndarray):
        raise TypeError(f"img: expected a numpy array, got {type(img).__name__}")
    if img.ndim != 3 or img.shape[2] != 4:
        raise ValueError(f"img: expected an H x W x 4 array (B, G, R, A), got shape {img.shape}")


def _fits(what: str, nbytes: int, img: np.ndarray, layout) -> None:
    distribution, factor, _ = layout
    bits = 8 * nbytes
    room = _room(img, *layout)
    if bits > INT32_MAX or (distribution == 1 and bits * factor > INT32_MAX) or nbytes > room:
        raise ValueError(f"{what} ({nbytes} bytes) does not fit into the picture "
                         f"({img.shape[1]} x {img.shape[0]}): room for {room} bytes with this "
                         f"distribution, factor and start")


def import_bytes(img: np.ndarray, data: bytes, *, distribution: str = "even", factor: int = 1,
                 start: int = 0, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Hides data's bytes in the least significant bits of the pixel bytes (blue, green, red
    and alpha); returns the carrier.

    distribution: 'even' spreads the bits over all bytes from start on (export needs the
        size); 'custom' puts them factor bytes apart.
    start: the first pixel byte (counted over the rows, 4 per pixel) that may carry a bit.
    out: the result's array; may be img itself."""
    layout = _layout(distribution, factor, start)
    view = memoryview(data)
    _picture_shape(img)
    _fits("data", view.nbytes, img, layout)
    return _core.import_bytes(img, view.cast("B") if view.ndim != 1 or view.format != "B"
                              else view, *layout, out)


def export_bytes(img: np.ndarray, size: int = -1, *, distribution: str = "even",
                 factor: int = 1, start: int = 0) -> bytes:
    """Reads bytes hidden by import_bytes back; give the layout that import was given.

    size: number of bytes; -1 (the default) takes the whole capacity. With the even
        distribution give the size that was embedded."""
    layout = _layout(distribution, factor, start)
    size = A.integer("size", size, -1, INT32_MAX // 8)
    if size == 0:
        raise ValueError("size: 0 extracts nothing")
    _picture_shape(img)
    wanted = size if size > 0 else capacity(img)
    _fits("size" if size > 0 else "the whole capacity", wanted, img, layout)
    return _core.export_bytes(img, size, *layout)


def capacity(img: np.ndarray) -> int:
    """The bytes a picture can carry with the even distribution from byte 0:
    width x height x 4 / 8."""
    return _core.capacity(img)


def _rgba_input(name: str, img: Any) -> np.ndarray:
    if not isinstance(img, np.ndarray):
        raise TypeError(f"{name}: expected a numpy array, got {type(img).__name__}")
    if img.dtype != np.uint8:
        raise TypeError(f"{name}: expected dtype uint8, got {img.dtype}")
    if img.ndim != 3 or img.shape[2] not in (3, 4):
        raise ValueError(f"{name}: expected an H x W x 4 (or x 3) array, got shape {img.shape}")
    return img


def _swap(img: np.ndarray, out: Optional[np.ndarray]) -> np.ndarray:
    h, w = img.shape[:2]
    if out is None:
        out = np.empty((h, w, 4), np.uint8)
    elif not isinstance(out, np.ndarray) or out.dtype != np.uint8 or out.shape != (h, w, 4):
        raise ValueError(f"out: expected a uint8 array of shape {(h, w, 4)}")
    if np.shares_memory(out, img):
        img = img.copy()
    out[..., 0] = img[..., 2]
    out[..., 1] = img[..., 1]
    out[..., 2] = img[..., 0]
    if img.shape[2] == 4:
        out[..., 3] = img[..., 3]
    else:
        out[..., 3] = 255
    return out


def from_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray:
    """An R, G, B, A picture (as Pillow, imageio and matplotlib give them; H x W x 3 RGB gets
    alpha 255) in the library's byte order B, G, R, A."""
    return _swap(_rgba_input("img", img), out)


def to_rgba(img: np.ndarray, out: Optional[np.ndarray] = None) -> np.ndarray:
    """A B, G, R, A picture in the order R, G, B, A."""
    img = _rgba_input("img", img)
    if img.shape[2] != 4:
        raise ValueError(f"img: expected an H x W x 4 array (B, G, R, A), got shape {img.shape}")
    return _swap(img, out)
