"""Checks of the file functions' arguments (the operations' go through the tool's parser).

Every message names the argument, so that a ValueError or TypeError says what to fix.
"""

from __future__ import annotations

import numbers
from typing import Any, Sequence

import numpy as np


def integer(name: str, value: Any, low: int, high: int) -> int:
    """An int within low..high (bools and floats are refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name}: must be {low}..{high}, got {value}")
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
