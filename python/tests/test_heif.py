"""HEIC and AVIF through the Python module: save and load keep every byte lossless and the
EXIF, ICC profile and XMP, the EXIF orientation becoming the file's own (the picture loads as
shown, the EXIF then says 1), lossy stays near, save writes the tool's bytes, and a cut file
is an ImageFileError."""

from __future__ import annotations

import subprocess

import numpy as np
import pytest
from PIL import ImageCms

import effects as e
from conftest import make_picture

pytestmark = pytest.mark.skipif(not hasattr(e, "load"), reason="built without Effects::io")

# Orientation 6 in a little-endian EXIF: one IFD entry, tag 0x112, SHORT; and the same at 1.
EXIF6 = (b"II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
         b"\x00\x00\x00\x00")
EXIF1 = EXIF6.replace(b"\x06\x00\x00\x00\x00\x00", b"\x01\x00\x00\x00\x00\x00")
XMP = ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
       "22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>"
       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Kept</rdf:li></rdf:Alt></dc:title>"
       "</rdf:Description></rdf:RDF></x:xmpmeta>")
FORMATS = [("heic", "HEIC"), ("avif", "AVIF")]


# Made once: lcms stamps a profile with the time it is made, so two makings a second apart
# differ.
_SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def srgb_profile() -> bytes:
    return _SRGB


@pytest.mark.parametrize("ext,name", FORMATS)
def test_lossless_save_and_load_keep_pixels_and_metadata(tmp_path, ext, name):
    picture = make_picture(23, 37)
    path = tmp_path / f"out.{ext}"
    e.save(picture, path, metadata={"exif": EXIF6, "icc": srgb_profile(), "xmp": XMP},
           lossless=True)
    back, info = e.load(path, info=True)
    # Stored 37 wide, shown (and loaded) turned as orientation 6 says, once only.
    assert back.shape == (37, 23, 4)
    assert np.array_equal(back, np.rot90(picture, -1))
    assert (info.format, info.description, info.has_alpha) == (name, "8-bit RGBA", True)
    assert (info.exif, info.icc, info.xmp) == (EXIF1, srgb_profile(), XMP)
    assert (info.orientation, info.icc_description, info.notes) == (1, "sRGB built-in", [])
    upright = e.load(path, auto_orient=True)
    assert np.array_equal(upright, back)
    # Saved again from what load found, the same metadata goes on.
    again = tmp_path / f"again.{ext}"
    e.save(back, again, metadata=info, lossless=True)
    twice, second = e.load(again, info=True)
    assert np.array_equal(twice, back)
    assert (second.exif, second.icc, second.xmp) == (info.exif, info.icc, info.xmp)


@pytest.mark.parametrize("ext,name", FORMATS)
def test_lossy_stays_near_and_shrinks_with_quality(ext, name):
    y, x = np.mgrid[0:48, 0:64]
    picture = np.stack([x * 3, y * 4, (x + y) * 2, np.full_like(x, 255)], -1).astype(np.uint8)
    sizes = []
    for quality in [95, 70, 30]:
        data = e.encode(picture, ext, quality=quality)
        sizes.append(len(data))
        back, info = e.load(data, info=True)
        assert info.format == name and not info.has_alpha
        assert np.abs(back[..., :3].astype(int) - picture[..., :3]).mean() < 4
        assert (back[..., 3] == 255).all()
    assert sizes == sorted(sizes, reverse=True)


@pytest.mark.parametrize("ext", ["heic", "avif"])
def test_save_writes_the_tools_bytes(tool, tmp_path, ext):
    src = tmp_path / "src.png"
    e.save(make_picture(30, 20), src, metadata={"exif": EXIF6, "xmp": XMP})
    theirs, ours = tmp_path / f"theirs.{ext}", tmp_path / f"ours.{ext}"
    options = ["--quality", "70", "--subsampling", "444", "--effort", "2"]
    p = subprocess.run([str(tool), "invert", *options, str(src), str(theirs)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    picture, info = e.load(src, info=True)
    e.save(e.invert(picture), ours, metadata=info, alpha=info.has_alpha, quality=70,
           subsampling="444", effort=2)
    assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.parametrize("ext", ["heic", "avif"])
def test_a_cut_file_or_a_wrong_setting_is_an_image_file_error(ext):
    data = e.encode(make_picture(40, 40), ext, lossless=True)
    with pytest.raises(e.ImageFileError, match="'memory': the file is truncated"):
        e.load(data[: len(data) // 2])
    with pytest.raises(e.ImageFileError, match="keeps full chroma, not 4:2:0"):
        e.encode(make_picture(4, 4), ext, lossless=True, subsampling="420")
