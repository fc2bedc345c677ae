"""The operations over chunked dask arrays, with the bytes of the whole-picture call.

A picture is an H x W x 4 uint8 dask array (bytes B, G, R, A); the channel axis is kept in
one chunk. How each family stays exact:

- point operations (fill, invert, increase, contrast, saturation, solorize, posterize,
  change, change_range) work block by block; noise too, each row of a block starting from
  the generator state the whole picture would have reached there (a seed is required;
  under a mask, the selected pixels before each block row are counted first);
- blur and sharpen read an overlap of the radius around each block (map_overlap with
  boundary='none'): a window the picture's border clips is clipped at the same place;
- the turns and mirrors turn each block and move it to its turned place;
- pixelate works on chunks aligned to the cells (rechunked when needed); rough_blur on
  bands of whole rows of cells of the full width, with an overlap of radius + 1 rows of
  cells (its neighbourhoods follow the cells' numbering, which wraps from row to row);
- separate and assemble work block by block, by channel;
- insert works block by block, each block taking the part of the source over it;
- rotate_custom and the embedding (import_bytes, export_bytes) need the whole picture: they
  run on one chunk holding all of it, and refuse pictures above whole_limit bytes.

map_files runs an operation over many files on a dask.distributed cluster.
"""


from ._channels import assemble, separate
from ._common import WHOLE_LIMIT
from ._files import map_files
from ._filters import blur, pixelate, rough_blur, sharpen
from ._geometry import (export_bytes, import_bytes, insert, mirror, rotate, rotate_and_mirror,
                        rotate_custom, rotate_left, rotate_right)
from ._points import (change, change_range, contrast, fill, increase, invert, noise, posterize,
                      saturation, solorize)

__all__ = [
    "assemble", "blur", "change", "change_range", "contrast", "export_bytes", "fill",
    "import_bytes", "increase", "insert", "invert", "map_files", "mirror", "noise", "pixelate",
    "posterize", "rotate", "rotate_and_mirror", "rotate_custom", "rotate_left", "rotate_right",
    "rough_blur", "saturation", "separate", "sharpen", "solorize", "WHOLE_LIMIT",
]
