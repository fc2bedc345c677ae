"""A picture's capacity for hidden data, and the conversions from and to RGBA order."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from . import _core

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
