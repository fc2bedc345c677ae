"""The turns and mirrors, the free rotation and insert."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from . import _args as A
from . import _core

_TURN_DOC = """

    background: (b, g, r, a) or 'BBGGRRAA' for target pixels that no source pixel covers
        (they show under a mask); without it they stay as a new bitmap starts, white with
        alpha 0.
    mask: selects the input pixels that are carried over (the input's size; see fill).
    out: the result's array (its shape: the turned picture's); may be img itself."""


def _turn(name: str, doc: str):
    core = getattr(_core, name)

    def operation(img: np.ndarray, *, background: Optional[A.Pixel] = None, mask: Any = None,
                  positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
        return core(img, A.optional_pixel("background", background), out,
                    A.mask_args(mask, positive_pixel, negative_pixel))

    operation.__name__ = operation.__qualname__ = name
    operation.__doc__ = doc + _TURN_DOC
    return operation


rotate = _turn("rotate", """Turns the picture upside down by reversing the rows; each row
    keeps its order, so this is not a half turn (that is rotate_and_mirror).""")
rotate_left = _turn("rotate_left", "Quarter turn counterclockwise: H x W becomes W x H.")
rotate_right = _turn("rotate_right", "Quarter turn clockwise: H x W becomes W x H.")
mirror = _turn("mirror", "Exchanges left and right.")
rotate_and_mirror = _turn("rotate_and_mirror", "Half turn: rows and columns reversed.")


def rotate_custom(img: np.ndarray, angle: float, *, radians: bool = False,
                  background: Optional[A.Pixel] = None, mask: Any = None,
                  positive_pixel: A.Pixel = A.WHITE, negative_pixel: A.Pixel = A.NOTHING,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.rotate_custom(img, A.real("angle", angle, -100000, 100000),
                               A.flag("radians", radians),
                               A.optional_pixel("background", background), out,
                               A.mask_args(mask, positive_pixel, negative_pixel))


rotate_custom.__doc__ = """Turns the picture by any angle (nearest pixel, no blending); the
    result is sized to the turned picture's bounding box.

    angle: counterclockwise, in degrees (-100000..100000), reduced modulo 360 exactly so
        that 90, 180, 270 give the exact quarter turns; in radians with radians=True.""" + \
    _TURN_DOC.replace("(its shape: the turned picture's); may be img itself",
                      "(its shape must be the turned picture's)")


def insert(source: np.ndarray, target: np.ndarray, x: int = 0, y: int = 0, *,
           transparent: bool = False, mask: Any = None, positive_pixel: A.Pixel = A.WHITE,
           negative_pixel: A.Pixel = A.NOTHING, out: Optional[np.ndarray] = None) -> np.ndarray:
    return _core.insert(source, target, A.integer("x", x, -2**31, 2**31 - 1),
                        A.integer("y", y, -2**31, 2**31 - 1), A.flag("transparent", transparent),
                        out, A.mask_args(mask, positive_pixel, negative_pixel))


insert.__doc__ = """Puts source into (a copy of) target with its top left at (x, y); only the
    part that overlaps target is written, and a source that does not overlap is refused.

    transparent: the source's alpha byte weighs the target colour: alpha 0 puts the
        source colour in, 255 keeps the target's; the target's alpha becomes the source's.
    mask: read at target coordinates (target's size).
    out: the result's array (target's shape); target itself inserts in place."""
