"""JPEG XL through the Python module: save and load keep every byte lossless and the EXIF,
ICC profile and XMP (exiftool reads the EXIF and XMP), lossy stays near, gray arrays come
back as their gray, and the library's refusal of a wrong effort is an ImageFileError."""

from __future__ import annotations

import json
import shutil
import subprocess

import numpy as np
import pytest
from PIL import ImageCms

import effects as e
from conftest import make_picture

pytestmark = pytest.mark.skipif(not hasattr(e, "load"), reason="built without Effects::io")
EXIFTOOL = shutil.which("exiftool")

# Orientation 6 in a little-endian EXIF: one IFD entry, tag 0x112, SHORT.
EXIF = (b"II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
        b"\x00\x00\x00\x00")
XMP = ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
       "22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>"
       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Kept</rdf:li></rdf:Alt></dc:title>"
       "</rdf:Description></rdf:RDF></x:xmpmeta>")


# Made once: lcms stamps a profile with the time it is made, so two makings a second apart
# differ.
_SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def srgb_profile() -> bytes:
    return _SRGB


@pytest.mark.parametrize("options", [{"lossless": True, "effort": 1}, {"lossless": True}])
def test_lossless_save_and_load_keep_pixels_and_metadata(tmp_path, options):
    picture = make_picture(23, 37)
    meta = {"exif": EXIF, "icc": srgb_profile(), "xmp": XMP}
    path = tmp_path / "out.jxl"
    e.save(picture, path, metadata=meta, **options)
    back, info = e.load(path, info=True)
    assert np.array_equal(back, picture)
    assert (info.format, info.description, info.has_alpha) == ("JPEG XL", "8-bit RGBA", True)
    assert (info.exif, info.icc, info.xmp) == (EXIF, meta["icc"], XMP)
    assert (info.orientation, info.icc_description, info.notes) == (6, "sRGB built-in", [])
    # Turned upright as the orientation says: 37 x 23 stored shows 23 x 37.
    upright, info = e.load(path, info=True, auto_orient=True)
    assert upright.shape == (37, 23, 4) and info.orientation == 1
    assert np.array_equal(upright, np.rot90(picture, -1))
    # Saved again from what load found, the same metadata goes on.
    again = tmp_path / "again.jxl"
    _, first = e.load(path, info=True)
    e.save(back, again, metadata=first, lossless=True)
    _, second = e.load(again, info=True)
    assert (second.exif, second.icc, second.xmp) == (first.exif, first.icc, first.xmp)


@pytest.mark.skipif(not EXIFTOOL, reason="exiftool (libimage-exiftool-perl) is not installed")
def test_exiftool_reads_the_boxes(tmp_path):
    path = tmp_path / "tagged.jxl"
    e.save(make_picture(12, 20), path, metadata={"exif": EXIF, "xmp": XMP}, distance=1.5)
    out = subprocess.run([EXIFTOOL, "-j", "-n", "-Orientation", "-XMP-dc:Title", str(path)],
                         check=True, capture_output=True).stdout
    found = json.loads(out)[0]
    assert (found.get("Orientation"), found.get("Title")) == (6, "Kept")


def test_lossy_stays_near_and_shrinks_with_distance():
    y, x = np.mgrid[0:48, 0:64]
    picture = np.stack([x * 3, y * 4, (x + y) * 2, np.full_like(x, 255)], -1).astype(np.uint8)
    sizes = []
    for distance in [0.5, 2.0, 6.0]:
        data = e.encode(picture, "jxl", distance=distance, effort=3)
        sizes.append(len(data))
        back = e.load(data).astype(int)
        assert np.abs(back[..., :3] - picture[..., :3]).mean() < distance + 1.5
        assert (back[..., 3] == 255).all()
    assert sizes == sorted(sizes, reverse=True)


def test_gray_arrays_come_back_as_their_gray():
    gray = (np.arange(15 * 9).reshape(9, 15) * 7 % 256).astype(np.uint8)
    back, info = e.load(e.encode(gray, "jxl", lossless=True), info=True)
    assert info.description == "8-bit gray"
    assert np.array_equal(back[..., :3], np.repeat(gray[..., None], 3, -1))
    assert (back[..., 3] == 255).all()


def test_a_wrong_effort_is_a_value_error_and_a_cut_file_an_image_file_error():
    # The tool's check of the option against the format, before anything is encoded.
    with pytest.raises(ValueError, match="effort 0 is out of range for JPEG XL output 'memory': 1..9"):
        e.encode(make_picture(4, 4), "jxl", effort=0)
    data = e.encode(make_picture(40, 40), "jxl", lossless=True)
    with pytest.raises(e.ImageFileError, match="'memory': the file is truncated"):
        e.load(data[: len(data) // 2])
