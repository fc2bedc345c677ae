"""Image effects over numpy arrays.

Pictures are H x W x 4 uint8 arrays with the bytes of each pixel in the order blue, green,
red, alpha (from_rgba / to_rgba convert); gray bitmaps are H x W uint8 arrays. Every
operation returns a new array, or writes into out=; C-contiguous uint8 arrays are used
without a copy, others are copied once. The GIL is released while an operation runs.
"""

from ._channels import (assemble, capacity, export_bytes, from_rgba, import_bytes, separate,
                        to_rgba)
from ._colour import (change, change_range, contrast, fill, increase, invert, noise, posterize,
                      saturation, solorize)
from ._filters import blur, pixelate, rough_blur, sharpen
from ._geometry import (insert, mirror, rotate, rotate_and_mirror, rotate_custom, rotate_left,
                        rotate_right)

from . import _core

__version__ = "0.1.0"

__all__ = [
    "assemble", "blur", "capacity", "change", "change_range", "contrast", "export_bytes",
    "fill", "from_rgba", "import_bytes", "increase", "insert", "invert", "mirror", "noise",
    "pixelate", "posterize", "rotate", "rotate_and_mirror", "rotate_custom", "rotate_left",
    "rotate_right", "rough_blur", "saturation", "separate", "sharpen", "solorize", "to_rgba",
]

# Files come with the file-format library, which a build may leave out.
if hasattr(_core, "load"):
    from ._files import (DEFAULT_MAX_INPUT_BYTES, DEFAULT_MAX_PIXELS, ImageFileError, ImageInfo,
                         decode, encode, load, save)
    __all__ += ["decode", "encode", "load", "save"]
