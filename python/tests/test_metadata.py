"""EXIF, ICC profile and XMP from input to output as the tool carries them: save with the
ImageInfo of load, and map_files, write the tool's bytes (strip, auto-orient and the notes
on what a format cannot hold too), as exiftool reads them."""

from __future__ import annotations

import json
import shutil
import subprocess
import warnings

import numpy as np
import pytest
from PIL import Image, ImageCms

import effects as e
import effects.dask as ed
from conftest import make_picture

EXIFTOOL = shutil.which("exiftool")
pytestmark = [
    pytest.mark.skipif(not hasattr(e, "load"), reason="built without Effects::io"),
    pytest.mark.skipif(not EXIFTOOL, reason="exiftool (libimage-exiftool-perl) is not installed"),
]
KEYS = ["Orientation", "Title", "ProfileDescription"]
KEPT = {"Orientation": 6, "Title": "Kept", "ProfileDescription": "sRGB built-in"}


def tags(path):
    out = subprocess.run([EXIFTOOL, "-j", "-n", "-Orientation", "-XMP-dc:Title",
                          "-ICC_Profile:ProfileDescription", str(path)],
                         check=True, capture_output=True).stdout
    found = json.loads(out)[0]
    return {k: found[k] for k in KEYS if k in found}


def tagged(folder, name, orientation=6):
    """A picture written by Pillow, then given an orientation, an XMP title and an ICC
    profile by exiftool (not by us)."""
    path = folder / name
    rgb = Image.fromarray(e.to_rgba(make_picture(12, 20, seed=3))[..., :3], "RGB")
    rgb.save(path, quality=95) if name.endswith(".jpg") else rgb.save(path)
    icc = folder / "srgb.icc"
    icc.write_bytes(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    subprocess.run([EXIFTOOL, "-q", "-overwrite_original", f"-Orientation={orientation}", "-n",
                    "-XMP-dc:Title=Kept", f"-ICC_Profile<={icc}", str(path)], check=True)
    return path


def tool_run(tool, *args):
    p = subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return p.stderr


# (source, output, strip): every output format from a JPEG, two from a PNG, and strip.
SAVES = [("jpg", out, False) for out in ("jpg", "png", "webp", "tif", "bmp")] + [
    ("png", "jpg", False), ("png", "webp", False),
    ("jpg", "jpg", True), ("jpg", "png", True), ("png", "webp", True), ("png", "tif", True),
]


@pytest.mark.parametrize("source,output,strip", SAVES)
def test_save_with_the_info_of_load_writes_the_tools_file(tool, tmp_path, source, output, strip):
    src = tagged(tmp_path, f"src.{source}")
    assert tags(src) == KEPT
    theirs, ours = tmp_path / f"theirs.{output}", tmp_path / f"ours.{output}"
    # Neither says a word: BMP holds no metadata by choice of format.
    assert tool_run(tool, "invert", *(["--strip"] if strip else []), src, theirs) == ""
    picture, info = e.load(src, info=True)
    assert info.orientation == 6 and info.icc_description == "sRGB built-in"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        e.save(e.invert(picture), ours, metadata=info, strip=strip, alpha=info.has_alpha)
    assert ours.read_bytes() == theirs.read_bytes()
    assert tags(ours) == ({} if strip or output == "bmp" else KEPT)


def test_a_piece_a_jpeg_cannot_hold_is_left_out_with_the_tools_note(tool, tmp_path):
    src = tmp_path / "big.png"
    exif = b"II*\x00\x08\x00\x00\x00" + bytes(70000 - 8)  # an empty IFD, and room
    src.write_bytes(e.encode(make_picture(6, 9), "png",
                             metadata={"exif": exif, "xmp": "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}))
    out = tmp_path / "out.jpg"
    said = tool_run(tool, "invert", src, out)
    theirs = out.read_bytes()
    picture, info = e.load(src, info=True)
    assert len(info.exif) == 70000
    with pytest.warns(UserWarning) as caught:
        e.save(e.invert(picture), out, metadata=info, alpha=info.has_alpha)
    assert [f"effects: invert: {w.message}\n" for w in caught] == [said]
    assert "EXIF of 70000 bytes left out" in said
    assert out.read_bytes() == theirs
    # What fits still goes: the XMP is there, the EXIF is not.
    _, back = e.load(out, info=True)
    assert back.exif == b"" and back.xmp == info.xmp
    with pytest.warns(UserWarning, match="^EXIF of 70000 bytes left out"):
        assert e.encode(e.invert(picture), "jpeg", metadata=info, alpha=False) == theirs


def test_icc_description_names_the_profile_or_is_empty(tmp_path):
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    for icc, expected in [(srgb, "sRGB built-in"), (b"", ""),
                          (srgb[:200], ""),  # cut: unreadable, but the file still loads
                          (b"\0" * 300, "")]:
        # WebP, whose writer takes the profile's bytes as they are (libpng checks them).
        data = e.encode(make_picture(3, 4), "webp", lossless=True, metadata={"icc": icc})
        picture, info = e.load(data, info=True)
        assert (info.icc, info.icc_description) == (icc, expected)


# (map_files arguments, the tool's options, whether the outputs have the metadata, whether
# their pixels were turned upright).
MAPS = [
    ({}, [], True, False),
    ({"save_options": {"strip": True}}, ["--strip"], False, False),
    ({"load_options": {"auto_orient": True}}, ["--auto-orient"], True, True),
]


@pytest.mark.parametrize("arguments,tool_options,kept,upright", MAPS)
def test_map_files_keeps_the_metadata_as_the_tool(tool, tmp_path, client, arguments,
                                                  tool_options, kept, upright):
    inputs = {tagged(tmp_path, "photo.jpg", 6): 6, tagged(tmp_path, "drawing.png", 8): 8}
    written = ed.map_files(list(inputs), "blur", tmp_path / "out", client=client, radius=2,
                           **arguments)
    for (path, orientation), out in zip(inputs.items(), written):
        theirs = tmp_path / f"tool-{path.name}"
        tool_run(tool, "blur", "--radius", "2", *tool_options, path, theirs)
        with open(out, "rb") as f:
            assert f.read() == theirs.read_bytes(), path.name
        want = {**KEPT, "Orientation": 1 if upright else orientation} if kept else {}
        assert tags(out) == want, path.name


def test_bad_metadata_arguments_are_refused(tmp_path, client):
    picture = make_picture(2, 2)
    with pytest.raises(TypeError, match="metadata: expected an ImageInfo"):
        e.encode(picture, "png", metadata=b"exif")
    with pytest.raises(TypeError, match="strip"):
        e.save(picture, tmp_path / "x.png", strip="yes")
    with pytest.raises(ValueError, match="load_options: unknown keys"):
        ed.map_files([tmp_path / "a.png"], "invert", tmp_path, client=client,
                     load_options={"info": True})
    with pytest.raises(ValueError, match="max_pixels"):
        ed.map_files([tmp_path / "a.png"], "invert", tmp_path, client=client,
                     load_options={"max_pixels": 0})


def test_load_warns_what_the_tool_says_of_its_reading(tool, tmp_path):
    # 16-bit samples are reduced to 8 bits: the tool says so on stderr, load as a warning.
    src = tmp_path / "deep.png"
    Image.fromarray(np.arange(35, dtype=np.uint16).reshape(5, 7) * 1800, "I;16").save(src)
    said = tool_run(tool, "invert", src, tmp_path / "out.png")
    assert said
    for source, prefix in [(src, f"{str(src)!r}: "), (src.read_bytes(), "")]:
        with pytest.warns(UserWarning) as caught:
            _, info = e.load(source, info=True)
        assert [str(w.message) for w in caught] == [prefix + n for n in info.notes]
        assert said == "".join(f"effects: invert: '{src}': {n}\n" for n in info.notes)
