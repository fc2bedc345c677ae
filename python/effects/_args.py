"""Checks and normalises the arguments of the public functions for the compiled core.

Every message names the argument, so that a ValueError or TypeError says what to fix.
"""

from __future__ import annotations

import math
import numbers
from typing import Any, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

CHANNEL_LETTERS = "bgra"

Pixel = Union[str, Sequence[int]]
Channels = str
PerChannel = Union[int, Mapping[str, int], Sequence[int]]

WHITE = (255, 255, 255, 255)
NOTHING = (0, 0, 0, 0)


def integer(name: str, value: Any, low: int, high: int) -> int:
    """An int within low..high (bools and floats are refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name}: must be {low}..{high}, got {value}")
    return value


def real(name: str, value: Any, low: float, high: float) -> float:
    """A finite number within low..high."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: expected a number, got {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value) or not low <= value <= high:
        raise ValueError(f"{name}: must be {low:g}..{high:g}, got {value!r}")
    return value


def flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: expected True or False, got {type(value).__name__}")
    return bool(value)


def choice(name: str, value: Any, choices: Sequence[str]) -> int:
    """The index of value among choices."""
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected a str, got {type(value).__name__}")
    try:
        return list(choices).index(value)
    except ValueError:
        raise ValueError(f"{name}: expected one of {', '.join(choices)}; got {value!r}") from None


def channels(name: str, value: Any, allow_none: bool = False) -> Tuple[bool, bool, bool, bool]:
    """Letters out of b, g, r, a in any order, or "all" (and "none" where allowed)."""
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected a str of letters out of b, g, r, a, "
                        f"got {type(value).__name__}")
    text = value.lower()
    if text == "all":
        return (True, True, True, True)
    if allow_none and text in ("", "none"):
        return (False, False, False, False)
    bad = sorted(set(text) - set(CHANNEL_LETTERS))
    if bad or not text:
        raise ValueError(f"{name}: expected letters out of b, g, r, a (e.g. 'rgb') or 'all'"
                         f"{' or none' if allow_none else ''}, got {value!r}")
    return tuple(c in text for c in CHANNEL_LETTERS)  # type: ignore[return-value]


def channel(name: str, value: Any) -> int:
    """One channel letter: its index in the byte order B, G, R, A."""
    return choice(name, value, list(CHANNEL_LETTERS))


def pixel(name: str, value: Any) -> Tuple[int, int, int, int]:
    """Four bytes in the order B, G, R, A, or 8 hex digits BBGGRRAA."""
    if isinstance(value, str):
        text = value[2:] if value.lower().startswith("0x") else value
        if len(text) != 8 or any(c not in "0123456789abcdefABCDEF" for c in text):
            raise ValueError(f"{name}: expected 8 hex digits BBGGRRAA, got {value!r}")
        return tuple(int(text[i:i + 2], 16) for i in range(0, 8, 2))  # type: ignore[return-value]
    if isinstance(value, (np.ndarray, Sequence)) and not isinstance(value, (bytes, bytearray)):
        items = list(value)
        if len(items) != 4:
            raise ValueError(f"{name}: expected 4 bytes (B, G, R, A), got {len(items)} values")
        return tuple(integer(f"{name}[{i}]", v, 0, 255)  # type: ignore[return-value]
                     for i, v in enumerate(items))
    raise TypeError(f"{name}: expected (b, g, r, a) or 'BBGGRRAA', got {type(value).__name__}")


def optional_pixel(name: str, value: Any) -> Optional[Tuple[int, int, int, int]]:
    return None if value is None else pixel(name, value)


def per_channel(name: str, value: Any, low: int, high: int, neutral: int,
                selection: Optional[Tuple[bool, ...]] = None, convert=None) -> Tuple[int, ...]:
    """One value for every channel, a mapping {'b': v, ...} (others get neutral), or a
    sequence of four in the order B, G, R, A. A mapping may name only selected channels,
    since the value for any other would never be read."""
    check = convert or (lambda n, v: integer(n, v, low, high))
    if isinstance(value, Mapping):
        result = [neutral] * 4
        for key, item in value.items():
            c = channel(f"{name} key", key)
            if selection is not None and not selection[c]:
                raise ValueError(f"{name}: names channel {key}, which channels does not select")
            result[c] = check(f"{name}[{key!r}]", item)
        return tuple(result)
    if isinstance(value, (str, bytes)) and convert is None:
        raise TypeError(f"{name}: expected an int, a mapping or 4 values, got {type(value).__name__}")
    if isinstance(value, (list, tuple, np.ndarray)):
        items = list(value)
        if len(items) != 4:
            raise ValueError(f"{name}: expected 4 values (B, G, R, A), got {len(items)}")
        return tuple(check(f"{name}[{i}]", v) for i, v in enumerate(items))
    one = check(name, value)
    return (one,) * 4


def size(name: str, value: Any) -> Tuple[int, int]:
    """A cell size: one int for square cells, or (width, height)."""
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name}: expected an int or (width, height), got {len(value)} values")
        return (integer(f"{name}[0]", value[0], 1, 1 << 30),
                integer(f"{name}[1]", value[1], 1, 1 << 30))
    one = integer(name, value, 1, 1 << 30)
    return (one, one)


def mask_args(mask: Any, positive_pixel: Any, negative_pixel: Any):
    """The masking settings as the core takes them."""
    return (mask, pixel("positive_pixel", positive_pixel), pixel("negative_pixel", negative_pixel))
