"""The point operations: every pixel is changed on its own."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from . import _args as A
from . import _core

CHANGE_TYPES = ("equal", "not-equal")

_MASK_DOC = """
    mask: None, an H x W x 4 uint8 array whose pixels equal to positive_pixel select, or an
        H x W bool (or uint8, nonzero selects) array; the image's size.
    positive_pixel, negative_pixel: the mask pixel that selects, and the one the library
        writes where a fitted mask does not reach (B, G, R, A or 'BBGGRRAA').
    out: an H x W x 4 uint8 C-contiguous array to write the result into (may be img
        itself); by default a new array."""


def _doc(text: str) -> str:
    return text + _MASK_DOC


def fill(img: np.ndarray, pixel: A.Pixel, *, channels: str = "bgra", mask: Any = None,
         positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
         out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.fill(img, A.channels("channels", channels), A.pixel("pixel", pixel), out,
                      A.mask_args(mask, positive_pixel, negative_pixel))


fill.__doc__ = _doc("""Paints the selected channels of every pixel with the bytes of one pixel.

    img: H x W x 4 uint8 picture, bytes B, G, R, A.
    pixel: (b, g, r, a) or 'BBGGRRAA'.
    channels: letters out of b, g, r, a, or 'all'.""")


def invert(img: np.ndarray, *, channels: str = "bgra", mask: Any = None,
           positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
           out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.invert(img, A.channels("channels", channels), out,
                        A.mask_args(mask, positive_pixel, negative_pixel))


invert.__doc__ = _doc("""Every selected channel v becomes 255 - v (alpha too by default).

    channels: letters out of b, g, r, a, or 'all'.""")


def increase(img: np.ndarray, increment: A.PerChannel, *, channels: str = "bgra",
             ignore_borders: str = "none", mask: Any = None,
             positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
             out: Optional[np.ndarray] = None) -> np.ndarray:
    selection = A.channels("channels", channels)
    return _core.increase(img, selection, A.channels("ignore_borders", ignore_borders, True),
                          A.per_channel("increment", increment, -255, 255, 0, selection), out,
                          A.mask_args(mask, positive_pixel, negative_pixel))


increase.__doc__ = _doc("""Brightness: adds an increment to each selected channel.

    increment: -255..255, one for all channels, a mapping {'b': 10, 'g': -5} (others 0)
        or four values B, G, R, A.
    ignore_borders: channels that wrap around modulo 256 instead of stopping at 0 and 255.""")


def contrast(img: np.ndarray, increment: A.PerChannel, *, channels: str = "bgra",
             mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
             negative_pixel: A.Pixel = A.NOTHING,
             out: Optional[np.ndarray] = None) -> np.ndarray:
    selection = A.channels("channels", channels)
    return _core.contrast(img, selection,
                          A.per_channel("increment", increment, -255, 255, 0, selection), out,
                          A.mask_args(mask, positive_pixel, negative_pixel))


contrast.__doc__ = _doc("""Pushes each selected channel away from 127 (positive increment)
    or towards it (negative; -255 makes every value 127).

    increment: -255..255, one for all, a mapping per channel or four values.""")


def _factor_op(name: str, default: int, doc: str):
    core = getattr(_core, name)

    def operation(img: np.ndarray, factor: int = default, *, channels: str = "bgra",
                  mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
                  negative_pixel: A.Pixel = A.NOTHING,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
        return core(img, A.channels("channels", channels), A.integer("factor", factor, 0, 255),
                    out, A.mask_args(mask, positive_pixel, negative_pixel))

    operation.__name__ = operation.__qualname__ = name
    operation.__doc__ = _doc(doc)
    return operation


saturation = _factor_op("saturation", 128, """Pulls the selected channels of each pixel
    towards their mean. factor (0..255) is the share of the distance that remains, in 255ths:
    0 gives gray, 255 leaves the picture unchanged. Alpha takes part in the mean when
    selected.""")
solorize = _factor_op("solorize", 128, """Solarisation: inverts whole pixels (all four
    channels) whose mean over the selected channels exceeds factor (0..255).""")
posterize = _factor_op("posterize", 64, """Snaps each selected channel to a multiple of factor
    (0..255; 0 acts as 1), rounding to the nearest (ties to even), 255 at most.""")


def noise(img: np.ndarray, factor: int = 32, *, seed: Optional[int] = None,
          channels: str = "bgra", mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
          negative_pixel: A.Pixel = A.NOTHING, out: Optional[np.ndarray] = None) -> np.ndarray:
    s = None if seed is None else A.integer("seed", seed, 0, 2**32 - 1)
    return _core.noise(img, A.channels("channels", channels), A.integer("factor", factor, 0, 255),
                       s, out, A.mask_args(mask, positive_pixel, negative_pixel))


noise.__doc__ = _doc("""Adds random noise to each selected channel: each change is the
    difference of two random numbers below factor (0..255).

    seed: 0..2**32-1 seeds the library's generator first, so that a result can be
        reproduced (the tool's `noise --seed`); None continues the process's generator.
        Calls take turns on the one generator.""")


def change(img: np.ndarray, channel: str, pixel: A.Pixel, *, min: int = 0, max: int = 255,
           change_type: str = "equal", mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
           negative_pixel: A.Pixel = A.NOTHING, out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.change(img, A.channel("channel", channel), A.integer("min", min, 0, 255),
                        A.integer("max", max, 0, 255), A.pixel("pixel", pixel),
                        A.choice("change_type", change_type, CHANGE_TYPES), out,
                        A.mask_args(mask, positive_pixel, negative_pixel))


change.__doc__ = _doc("""Replaces pixels whose one channel lies within min..max (change_type
    'equal') or outside it ('not-equal'): all four bytes become pixel.

    channel: 'b', 'g', 'r' or 'a', the channel tested.""")


def change_range(img: np.ndarray, pixel: A.Pixel, *, min: A.PerChannel = 0,
                 max: A.PerChannel = 255, change_types: Any = "equal",
                 change_type: str = "equal", alpha: bool = False, mask: Any = None,
                 positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
                 out: Optional[np.ndarray] = None) -> np.ndarray:
    kinds = A.per_channel("change_types", change_types, 0, 1, 0,
                          convert=lambda n, v: A.choice(n, v, CHANGE_TYPES))
    return _core.change_range(img, A.per_channel("min", min, 0, 255, 0),
                              A.per_channel("max", max, 0, 255, 255), A.pixel("pixel", pixel),
                              kinds, A.choice("change_type", change_type, CHANGE_TYPES),
                              A.flag("alpha", alpha), out,
                              A.mask_args(mask, positive_pixel, negative_pixel))


change_range.__doc__ = _doc("""Replaces pixels by testing every channel against its own range:
    all four bytes of a replaced pixel become pixel.

    min, max: per channel (one value, a mapping {'r': 100} or four values; channels not
        named get 0 and 255).
    change_types: per channel 'equal' (matches inside its range) or 'not-equal' (outside).
    change_type: 'equal' replaces pixels where at least one channel matches, 'not-equal'
        those where none does.
    alpha: let the alpha channel take part in the test.""")
