"""Image effects over numpy arrays.

Pictures are H x W x 4 uint8 arrays with the bytes of each pixel in the order blue, green,
red, alpha (from_rgba / to_rgba convert); gray bitmaps are H x W uint8 arrays. Every
operation returns a new array, or writes into out=; C-contiguous uint8 arrays are used
without a copy, others are copied once. The GIL is released while an operation runs.
"""

from ._channels import capacity, from_rgba, to_rgba
from ._operations import FUNCTIONS as _FUNCTIONS
from ._operations import Argument, Operation, operations

globals().update(_FUNCTIONS)

from . import _core

__version__ = "0.1.0"

__all__ = sorted(["capacity", "from_rgba", "to_rgba", "operations", *_FUNCTIONS])

# Files come with the file-format library, which a build may leave out.
if hasattr(_core, "load"):
    from ._files import (DEFAULT_MAX_INPUT_BYTES, DEFAULT_MAX_PIXELS, ImageFileError, ImageInfo,
                         decode, encode, load, save)
    __all__ += ["decode", "encode", "load", "save"]
