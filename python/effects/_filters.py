"""The neighbourhood filters: Blur, Sharpen, Pixelate, RoughBlur."""

from __future__ import annotations

from typing import Any, Optional, Tuple, Union

import numpy as np

from . import _args as A
from . import _core
from ._colour import _doc

RANGE_TYPES = ("rect", "ellipse", "frame", "star5", "star6", "triangle0", "triangle1",
               "triangle2", "triangle3", "rhomb", "cross")
SHARPEN_TYPES = ("brightness", "contrast")

Size = Union[int, Tuple[int, int]]


def _range(range_type: str, transparent_range: bool, shape_offset: int):
    return (A.choice("range_type", range_type, RANGE_TYPES),
            A.flag("transparent_range", transparent_range),
            A.integer("shape_offset", shape_offset, 0, 1000))


def blur(img: np.ndarray, radius: int = 1, *, channels: str = "bgra", mask: Any = None,
         positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
         out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.blur(img, A.channels("channels", channels), A.integer("radius", radius, 1, 5),
                      out, A.mask_args(mask, positive_pixel, negative_pixel))


blur.__doc__ = _doc("""Mean filter over a square window: every pixel becomes the average of
    the (2 radius + 1)^2 window around it, clipped at the borders.

    radius: 1..5.""")


def sharpen(img: np.ndarray, radius: int = 1, *, difference: int = 10, percent: float = 50.0,
            type: str = "brightness", channels: str = "bgra", mask: Any = None,
            positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
            out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.sharpen(img, A.channels("channels", channels), A.integer("radius", radius, 1, 5),
                         A.integer("difference", difference, 0, 255),
                         A.real("percent", percent, -12800, 12800),
                         A.choice("type", type, SHARPEN_TYPES), out,
                         A.mask_args(mask, positive_pixel, negative_pixel))


sharpen.__doc__ = _doc("""Strengthens pixels that stand out from the mean of their neighbours.

    radius: 1..5, half-size of the neighbourhood window.
    difference: 0..255; values within this distance of the neighbours' mean stay unchanged.
    percent: -12800..12800, strength of the push.
    type: 'brightness' pushes a value away from the mean by a share of itself; 'contrast'
        stretches it about mid-gray.""")


def pixelate(img: np.ndarray, size: Size = 8, *, channels: str = "bgra",
             range_type: str = "rect", transparent_range: bool = True, shape_offset: int = 2,
             mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
             negative_pixel: A.Pixel = A.NOTHING, out: Optional[np.ndarray] = None) -> np.ndarray:
    w, h = A.size("size", size)
    return _core.pixelate(img, A.channels("channels", channels), w, h,
                          _range(range_type, transparent_range, shape_offset), out,
                          A.mask_args(mask, positive_pixel, negative_pixel))


pixelate.__doc__ = _doc("""Mosaic of shaped cells: every cell becomes the mean of its pixels.

    size: cell size in pixels, an int or (width, height); cells start at the top left.
    range_type: the cell shape, one of rect, ellipse, frame, star5, star6, triangle0..3,
        rhomb, cross.
    transparent_range: pixels outside every cell's shape are left alone; with False they
        form one extra cell of their own.
    shape_offset: 0..1000, shift and shrink of triangle, rhomb and cross outlines.""")


def rough_blur(img: np.ndarray, size: Size = 8, radius: int = 1, *, fast: bool = False,
               channels: str = "bgra", range_type: str = "rect", transparent_range: bool = True,
               shape_offset: int = 2, mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
               negative_pixel: A.Pixel = A.NOTHING,
               out: Optional[np.ndarray] = None) -> np.ndarray:
    w, h = A.size("size", size)
    return _core.rough_blur(img, A.channels("channels", channels), w, h,
                            A.integer("radius", radius, 1, 5), A.flag("fast", fast),
                            _range(range_type, transparent_range, shape_offset), out,
                            A.mask_args(mask, positive_pixel, negative_pixel))


rough_blur.__doc__ = _doc("""Mosaic blurred across cells: every cell becomes the mean of the
    cell means around it.

    size: cell size in pixels, an int or (width, height).
    radius: 1..5, the neighbourhood's half-size in cells.
    fast: use only the outer and middle rows of cells of the neighbourhood.
    range_type, transparent_range, shape_offset: as for pixelate.""")
