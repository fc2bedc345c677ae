"""load, save, encode and decode give what the tool reads and writes; map_files on a
two-worker cluster writes the tool's files."""

from __future__ import annotations

import os
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest
from PIL import Image

import effects as e
import effects.dask as ed
from conftest import load_png, make_picture, run_tool, save_png

pytestmark = pytest.mark.skipif(not hasattr(e, "load"), reason="built without Effects::io")


def _inputs(tmp_path):
    """Files of several layouts, written by Pillow (not by us)."""
    rgba = make_picture(19, 26, seed=5)
    files = {"rgba.png": save_png(rgba, tmp_path / "rgba.png")}
    rgb = Image.fromarray(e.to_rgba(rgba)[..., :3], "RGB")
    rgb.save(tmp_path / "photo.jpg", quality=88)
    rgb.save(tmp_path / "rgb.bmp")
    rgb.convert("L").save(tmp_path / "gray.png")
    rgb.convert("P", palette=Image.Palette.ADAPTIVE, colors=16).save(tmp_path / "palette.png")
    for name in ("photo.jpg", "rgb.bmp", "gray.png", "palette.png"):
        files[name] = tmp_path / name
    return files


def test_load_reads_what_the_tool_reads(tool, tmp_path):
    for name, path in _inputs(tmp_path).items():
        run_tool(tool, "mirror", path, tmp_path / "mirrored.png", "--output-alpha", "keep")
        np.testing.assert_array_equal(e.mirror(e.load(path)), load_png(tmp_path / "mirrored.png"),
                                      err_msg=name)
        picture, info = e.load(path.read_bytes(), info=True)
        np.testing.assert_array_equal(picture, e.load(path))
        assert info.has_alpha == (name == "rgba.png") and info.format in ("PNG", "JPEG", "BMP")


@pytest.mark.parametrize("extension,options,tool_options", [
    (".png", {}, []),
    (".png", {"compression": 1, "alpha": False}, ["--compression", "1", "--output-alpha", "drop"]),
    (".jpg", {"quality": 75}, ["--quality", "75"]),
    (".bmp", {}, ["--output-alpha", "keep"]),
])
def test_save_writes_the_tools_bytes(tool, tmp_path, extension, options, tool_options):
    src = save_png(make_picture(21, 30, seed=8), tmp_path / "in.png")
    theirs = tmp_path / f"theirs{extension}"
    run_tool(tool, "blur", "--radius", "2", src, theirs, *tool_options)
    ours = tmp_path / f"ours{extension}"
    e.save(e.blur(e.load(src), 2), ours, **options)
    assert ours.read_bytes() == theirs.read_bytes()
    assert e.encode(e.blur(e.load(src), 2), {".png": "png", ".jpg": "jpeg", ".bmp": "bmp"}[
        extension], **options) == theirs.read_bytes()


def test_gray_arrays_save_as_gray_files(tmp_path):
    gray = make_picture(5, 7)[..., 1].copy()
    e.save(gray, tmp_path / "g.png")
    with Image.open(tmp_path / "g.png") as im:
        assert im.mode == "L"
        np.testing.assert_array_equal(np.array(im), gray)


def test_a_failed_save_leaves_the_old_file(tmp_path):
    target = tmp_path / "keep.png"
    target.write_bytes(b"old")
    with pytest.raises(ValueError):
        e.save(np.zeros((0, 3, 4), np.uint8), target)
    with pytest.raises(TypeError):
        e.save(np.zeros((2, 3, 4), np.float32), target)
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["keep.png"]


BAD = [
    (lambda p: e.load(12), TypeError, "source: expected a path or bytes"),
    (lambda p: e.load(p / "missing.png"), OSError, "missing.png"),
    (lambda p: e.load(b"not a picture"), e.ImageFileError, "is not a"),
    (lambda p: e.load(p / "big.png", max_pixels=10), e.ImageFileError, ""),
    (lambda p: e.load(p / "big.png", max_pixels=0), ValueError, "max_pixels: must be"),
    (lambda p: e.save(make_picture(2, 2), p / "x.unknown"), ValueError, "no extension"),
    (lambda p: e.save(make_picture(2, 2), p / "x.png", quality=0), ValueError, "quality"),
    (lambda p: e.save(make_picture(2, 2), p / "x.png", format="svg"), ValueError, "format"),
    (lambda p: e.save(make_picture(2, 2), p / "no" / "x.png"), OSError, ""),
    (lambda p: e.encode(make_picture(2, 2), "png", metadata={"gps": b""}), ValueError,
     "unknown keys"),
    # An option the output's format would ignore is refused, as by the tool.
    (lambda p: e.save(make_picture(2, 2), p / "x.png", quality=80), ValueError,
     "quality cannot apply to PNG output"),
    (lambda p: e.encode(make_picture(2, 2), "webp", effort=8), ValueError,
     "effort 8 is out of range for WebP output 'memory': 0..6"),
    (lambda p: e.encode(make_picture(2, 2), "webp", near_lossless=60), ValueError,
     "near_lossless cannot apply to WebP output 'memory': it is for lossless WebP output "
     "(with lossless)"),
    (lambda p: e.encode(make_picture(2, 2), "jpg", tiff_compression="lzw"), ValueError,
     "tiff_compression cannot apply to JPEG"),
]


@pytest.mark.parametrize("call,error,message", BAD, ids=[str(i) for i in range(len(BAD))])
def test_bad_file_arguments_are_refused(tmp_path, call, error, message):
    save_png(make_picture(10, 10), tmp_path / "big.png")
    with pytest.raises(error) as info:
        call(tmp_path)
    assert message in str(info.value)


def _header_only_png(path, width, height):
    """A PNG that declares width x height and holds one row."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                     chunk(b"IDAT", zlib.compress(bytes(3 * width + 1))))
    return path


# Run in a child whose address space is limited to 1 GiB: a picture of 1.6 GB really fails.
_OUT_OF_MEMORY = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import effects
path = sys.argv[1]
for name, call in [("load", lambda: effects.load(path, max_pixels=20000 * 20000)),
                   ("decode", lambda: effects.decode(open(path, "rb").read(),
                                                     max_pixels=20000 * 20000))]:
    try:
        call()
        print(name, "no error")
    except effects.ImageFileError as error:
        print(name, "ImageFileError", error)
    except BaseException as error:
        print(name, type(error).__name__, error)
"""


def test_running_out_of_memory_is_the_files_error(tmp_path):
    huge = _header_only_png(tmp_path / "huge.png", 20000, 20000)
    p = subprocess.run([sys.executable, "-c", _OUT_OF_MEMORY, str(huge)], capture_output=True,
                       text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    lines = p.stdout.splitlines()
    assert lines == [
        f"load ImageFileError '{huge}': out of memory for its 20000 x 20000 pixels "
        "(1526 MiB; see max_pixels)",
        "decode ImageFileError 'memory': out of memory for its 20000 x 20000 pixels "
        "(1526 MiB; see max_pixels)"], p.stdout


def _views(data: bytes):
    """Views of data whose bytes are not in one piece: strided, reversed, a numpy slice."""
    return {"strided": memoryview(data)[::2], "reversed": memoryview(data)[::-1],
            "numpy-slice": memoryview(np.frombuffer(data, np.uint8)[1::3])}


def test_bytes_not_in_one_piece_are_refused(tmp_path):
    # Read as pointer and length they were other bytes, or bytes past the view's end, that
    # went into the picture or the decoder.
    picture = make_picture(40, 30, seed=8)
    png = e.encode(picture, "png")
    payload = bytes(range(97))
    calls = [("decode", lambda v: e.decode(v)),
             ("import_bytes", lambda v: e.import_bytes(picture, v))]
    for name, call in calls:
        for kind, view in _views(png if name == "decode" else payload).items():
            with pytest.raises(ValueError, match="not in one piece"):
                call(view)
    # The same bytes in one piece are taken as they are.
    np.testing.assert_array_equal(e.decode(memoryview(png)), picture)
    marked = e.import_bytes(picture, memoryview(payload)[0:97])
    assert e.export_bytes(marked, size=97) == payload


def test_map_files_writes_the_tools_files(tool, tmp_path, client):
    files = _inputs(tmp_path)
    paths = [files[n] for n in ("rgba.png", "photo.jpg", "gray.png", "rgb.bmp")]
    out = tmp_path / "out"
    written = ed.map_files(paths, "blur", out, client=client, radius=3, channels="bgr")
    assert written == [str(out / p.name) for p in paths]
    for path in paths:
        theirs = tmp_path / f"tool-{path.name}"
        run_tool(tool, "blur", "--radius", "3", "--channels", "bgr", path, theirs)
        assert (out / path.name).read_bytes() == theirs.read_bytes(), path.name
    # New extensions, and an operation given as a function. Alpha is written where the
    # input had it: the JPEG's inverted alpha (0) is not.
    written = ed.map_files(paths[:2], e.invert, out, client=client,
                           save_options={"suffix": ".png", "compression": 1})
    assert written == [str(out / "rgba.png"), str(out / "photo.png")]
    np.testing.assert_array_equal(e.load(written[0]), e.invert(e.load(paths[0])))
    np.testing.assert_array_equal(e.load(written[1]),
                                  e.fill(e.invert(e.load(paths[1])), "000000FF", channels="a"))


def test_map_files_refuses_bad_requests(tmp_path, client):
    with pytest.raises(ValueError, match="operation"):
        ed.map_files([], "separate", tmp_path, client=client)
    with pytest.raises(ValueError, match="radius"):
        ed.map_files([tmp_path / "a.png"], "blur", tmp_path, client=client, radius=9)
    with pytest.raises(ValueError, match="share a file name"):
        ed.map_files([tmp_path / "a" / "x.png", tmp_path / "b" / "x.png"], "invert", tmp_path,
                     client=client)


def test_metadata_goes_through_to_the_file():
    meta = {"xmp": "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "exif": b"II*\x00\x08\x00\x00\x00\x00\x00"}
    picture, info = e.load(e.encode(make_picture(4, 5), "png", metadata=meta), info=True)
    assert info.xmp == meta["xmp"] and info.exif == meta["exif"]
    _, bare = e.load(e.encode(picture, "png", metadata=meta), info=True, metadata=False)
    assert bare.xmp == "" and bare.exif == b""
