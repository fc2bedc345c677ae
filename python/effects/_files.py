"""Image files through the companion library (Effects::io): load, save, decode, encode."""

from __future__ import annotations

import dataclasses
import inspect
import os
import tempfile
import warnings
from typing import Any, List, Mapping, Optional, Tuple, Union

import numpy as np

from . import _args as A
from . import _core
from . import _operations

# The formats of the file-format library: (name, extensions, written).
_TABLE = _core.formats()
# Every extension names its format (format="jpg" and "jpeg" alike); the written ones.
FORMATS = tuple(x for _, extensions, _ in _TABLE for x in extensions)
WRITTEN = tuple(x for _, extensions, written in _TABLE if written for x in extensions)

ImageFileError = _core.ImageFileError
DEFAULT_MAX_PIXELS = _core.DEFAULT_MAX_PIXELS
DEFAULT_MAX_INPUT_BYTES = _core.DEFAULT_MAX_INPUT_BYTES

# The reading and writing options, with the tool's defaults and ranges (--max-pixels,
# --quality, ...), by Python's names.
_OPTIONS = {o["name"]: o for group in _core.file_options().values() for o in group}
TIFF_COMPRESSIONS = tuple(_OPTIONS["tiff_compression"]["choices"])
_WRITING = _core.file_options()["writing"]


def _default(name: str) -> Any:
    option = _OPTIONS[name]
    return option["default"] == "1" if option["type"] == "flag" else (
        int(option["default"]) if option["type"] == "int" else option["default"])


def _checked(name: str, value: Any) -> Any:
    """value checked against the option's type and range."""
    option = _OPTIONS[name]
    if option["type"] == "flag":
        return A.flag(name, value)
    if option["type"] == "int":
        return A.integer(name, value, option["min"], option["max"])
    return A.choice(name, value, option["choices"])


@dataclasses.dataclass
class ImageInfo:
    """What a file holds besides the pixels."""
    format: str            # "PNG", "JPEG", ...
    has_alpha: bool        # the file carries alpha (or transparency)
    description: str       # the file's own pixel layout, e.g. "8-bit RGBA"
    exif: bytes            # the EXIF TIFF structure, b"" without one
    icc: bytes             # the ICC colour profile, b"" without one
    xmp: str               # the XMP packet, "" without one
    orientation: int       # the EXIF orientation as the file has it (1..8)
    notes: List[str]       # what the reading changed or left out
    icc_description: str = ""  # the ICC profile's description, "" without one


def _load_args(max_pixels, max_input_bytes, metadata, auto_orient):
    return (_checked("max_pixels", max_pixels), _checked("max_input_bytes", max_input_bytes),
            A.flag("metadata", metadata), _checked("auto_orient", auto_orient))


def load(source: Union[str, os.PathLike, bytes, bytearray, memoryview], *,
         max_pixels: int = _default("max_pixels"),
         max_input_bytes: int = _default("max_input_bytes"), metadata: bool = True,
         auto_orient: bool = _default("auto_orient"), info: bool = False
         ) -> Union[np.ndarray, Tuple[np.ndarray, ImageInfo]]:
    """Reads a FORMATS_READ file (told apart by its contents) as an H x W x 4 picture,
    bytes B, G, R, A; files without alpha get alpha 255.

    source: a path, or the file's bytes.
    max_pixels: larger pictures are refused from their header, before any pixel memory.
    max_input_bytes: reading stops past this many bytes.
    metadata: keep EXIF, ICC and XMP (returned with info=True).
    auto_orient: turn the picture as its EXIF orientation says (and set it to 1).
    info: return (picture, ImageInfo) instead of the picture.
    What the reading changed or left out (ImageInfo.notes: samples reduced to 8 bits, a
    profile left out) is also a UserWarning each, as the tool says it on stderr.
    Raises ImageFileError (an OSError) for a file that cannot be read, also when its
    pixels do not fit in memory (naming the file)."""
    args = _load_args(max_pixels, max_input_bytes, metadata, auto_orient)
    if isinstance(source, (bytes, bytearray, memoryview)):
        picture, details = _core.decode(source, "memory", *args)
    elif isinstance(source, (str, os.PathLike)):
        picture, details = _core.load(os.fspath(source), *args)
    else:
        raise TypeError(f"source: expected a path or bytes, got {type(source).__name__}")
    # What the reading changed or left out, as the tool says it on stderr.
    _warn(details["notes"], "" if isinstance(source, (bytes, bytearray, memoryview))
          else f"{os.fspath(source)!r}: ")
    return (picture, ImageInfo(**details)) if info else picture


_names = [name for name, _, _ in _TABLE]
load.__doc__ = load.__doc__.replace("FORMATS_READ", ", ".join(_names[:-1]) + " or " + _names[-1])


def decode(data: Union[bytes, bytearray, memoryview], **options: Any
           ) -> Union[np.ndarray, Tuple[np.ndarray, ImageInfo]]:
    """load() of a file's bytes in memory (the same options)."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data: expected bytes, got {type(data).__name__}")
    return load(data, **options)


def _format_of(path: str, format: Optional[str]) -> str:
    if format is not None:
        return format
    ext = os.path.splitext(path)[1].lower().lstrip(".")
    if ext not in WRITTEN:
        raise ValueError(f"format: {path!r} has no extension of a format written "
                         f"({', '.join(WRITTEN)}); pass format=")
    return ext


Metadata = Union[ImageInfo, Mapping[str, Any], None]


def _metadata_of(metadata: Metadata) -> Tuple[bytes, bytes, str]:
    """(exif, icc, xmp) of an ImageInfo or a mapping of those keys."""
    if metadata is None:
        return b"", b"", ""
    if isinstance(metadata, ImageInfo):
        return bytes(metadata.exif), bytes(metadata.icc), str(metadata.xmp)
    if not isinstance(metadata, Mapping):
        raise TypeError(f"metadata: expected an ImageInfo or a dict of exif, icc and xmp, got "
                        f"{type(metadata).__name__}")
    unknown = set(metadata) - {"exif", "icc", "xmp"}
    if unknown:
        raise ValueError(f"metadata: unknown keys {sorted(unknown)}; expected exif, icc, xmp")
    return (bytes(metadata.get("exif", b"")), bytes(metadata.get("icc", b"")),
            str(metadata.get("xmp", "")))


def _encode(img, format, name, **options):
    """The file's bytes, and the notes on what of the metadata its format left out."""
    bound = _ENCODE.bind(img, format, **options)
    # As on the tool's command line, an option passed is one asked for (a flag when True),
    # and one the format would ignore is refused; the others take the tool's defaults.
    passed = {name for name, value in bound.arguments.items()
              if value is not None and value is not False}
    bound.apply_defaults()
    given = bound.arguments
    kind = given["format"]
    if not isinstance(kind, str) or kind.lower() not in WRITTEN:
        raise ValueError(f"format: expected one of {', '.join(WRITTEN)}; got {kind!r}")
    # The writing options as the tool's text, read by the tool's parser.
    values = {spec["option"]: _operations._text(spec, given[spec["name"]])
              for spec in _WRITING if spec["name"] in passed}
    return _core.encode(img, kind.lower(), values, A.flag("alpha", given["alpha"]),
                        *_metadata_of(given["metadata"]), name)


def _warn(notes: List[str], prefix: str) -> None:
    # The tool prints these on stderr; here they are warnings, which a caller can filter.
    for note in notes:
        warnings.warn(prefix + note, UserWarning, stacklevel=3)


def encode(img: np.ndarray, format: str = "png", **options: Any) -> bytes:
    """The bytes of a file of img (a picture, or an H x W gray array) in format (an
    extension of a written format: FORMATS_WRITTEN).

WRITING_OPTIONS
    alpha: write the alpha channel where the format has one.
    metadata: the ImageInfo of the input (load(info=True)), or {'exif': bytes, 'icc': bytes,
        'xmp': str}: its EXIF, ICC profile and XMP are written as the tool writes its input's
        into an output. A format without room for a piece (BMP holds none; a JPEG's EXIF and
        XMP at most 64 KiB) leaves it out; a piece left out for its size is a UserWarning,
        with the tool's words."""
    data, notes = _encode(img, format, "memory", **options)
    _warn(notes, "")
    return data


def _signature() -> inspect.Signature:
    """encode's signature: the writing options the tool has, with its defaults."""
    keyword = inspect.Parameter.KEYWORD_ONLY
    parameters = [inspect.Parameter("img", inspect.Parameter.POSITIONAL_OR_KEYWORD),
                  inspect.Parameter("format", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                    default="png")]
    parameters += [inspect.Parameter(spec["name"], keyword,
                                     default=_operations._python_default(spec))
                   for spec in _WRITING]
    parameters += [inspect.Parameter("alpha", keyword, default=True),
                   inspect.Parameter("metadata", keyword, default=None)]
    return inspect.Signature(parameters)


_ENCODE = _signature()
encode.__signature__ = _ENCODE  # type: ignore[attr-defined]
encode.__doc__ = (encode.__doc__
                  .replace("FORMATS_WRITTEN", ", ".join(WRITTEN))
                  .replace("WRITING_OPTIONS\n", "".join(
                      _operations._describe_argument(_operations._argument(spec)) + "\n"
                      for spec in _WRITING)))


def save(img: np.ndarray, path: Union[str, os.PathLike], *, format: Optional[str] = None,
         **options: Any) -> None:
    """Writes img to path, in the format its extension names (or format=), with the
    options of encode: save(result, path, metadata=info) keeps the EXIF, ICC profile and
    XMP that load(..., info=True) found, as the tool does. The file is written beside path
    under a temporary name and renamed into place when complete: a failure never leaves a
    half file over a good one."""
    path = os.fspath(path)
    data, notes = _encode(img, _format_of(path, format), path, **options)
    _warn(notes, f"{path!r}: ")
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix=".effects-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
