"""Chunked pictures give the bytes of the whole picture, at awkward chunkings."""

from __future__ import annotations

import dask
import dask.array as da
import numpy as np
import pytest

import effects as e
import effects.dask as ed
from conftest import make_picture

PICTURE = make_picture(13, 11, seed=3)
SELECTED = (np.add.outer(np.arange(13) * 5, np.arange(11) * 3) % 7) < 4

# 1-pixel chunks, chunks smaller than the radius, uneven last chunks, uneven everywhere.
CHUNKINGS = [(1, 1), (2, 3), (5, 4), ((3, 7, 3), (6, 1, 4)), (13, 11)]

# (name, the whole-picture call, the chunked call); each gets the picture and the mask (or
# None) and is run at every chunking.
CASES = [
    ("invert", lambda p, m: e.invert(p, channels="rgb", mask=m),
     lambda x, m: ed.invert(x, channels="rgb", mask=m)),
    ("fill", lambda p, m: e.fill(p, "01020304", channels="ga", mask=m),
     lambda x, m: ed.fill(x, "01020304", channels="ga", mask=m)),
    ("increase", lambda p, m: e.increase(p, {"b": 40, "r": -20}, ignore_borders="b", mask=m),
     lambda x, m: ed.increase(x, {"b": 40, "r": -20}, ignore_borders="b", mask=m)),
    ("contrast", lambda p, m: e.contrast(p, 70, mask=m), lambda x, m: ed.contrast(x, 70, mask=m)),
    ("saturation", lambda p, m: e.saturation(p, 30, mask=m),
     lambda x, m: ed.saturation(x, 30, mask=m)),
    ("solorize", lambda p, m: e.solorize(p, mask=m), lambda x, m: ed.solorize(x, mask=m)),
    ("posterize", lambda p, m: e.posterize(p, 40, mask=m),
     lambda x, m: ed.posterize(x, 40, mask=m)),
    ("change", lambda p, m: e.change(p, "g", "00FF00FF", min=50, max=150, mask=m),
     lambda x, m: ed.change(x, "g", "00FF00FF", min=50, max=150, mask=m)),
    ("change_range", lambda p, m: e.change_range(p, "000000FF", min={"r": 100}, mask=m),
     lambda x, m: ed.change_range(x, "000000FF", min={"r": 100}, mask=m)),
    ("noise", lambda p, m: e.noise(p, 50, seed=99, channels="bga", mask=m),
     lambda x, m: ed.noise(x, 50, seed=99, channels="bga", mask=m)),
    ("blur1", lambda p, m: e.blur(p, mask=m), lambda x, m: ed.blur(x, mask=m)),
    ("blur5", lambda p, m: e.blur(p, 5, channels="bgr", mask=m),
     lambda x, m: ed.blur(x, 5, channels="bgr", mask=m)),
    ("sharpen", lambda p, m: e.sharpen(p, 3, percent=90, type="contrast", mask=m),
     lambda x, m: ed.sharpen(x, 3, percent=90, type="contrast", mask=m)),
    ("pixelate", lambda p, m: e.pixelate(p, (3, 2), mask=m),
     lambda x, m: ed.pixelate(x, (3, 2), mask=m)),
    ("pixelate-ellipse", lambda p, m: e.pixelate(p, 4, range_type="ellipse"),
     lambda x, m: ed.pixelate(x, 4, range_type="ellipse")),
    ("pixelate-rect-closed", lambda p, m: e.pixelate(p, 5, transparent_range=False),
     lambda x, m: ed.pixelate(x, 5, transparent_range=False)),
    ("rough_blur", lambda p, m: e.rough_blur(p, 3, mask=m),
     lambda x, m: ed.rough_blur(x, 3, mask=m)),
    ("rough_blur-fast", lambda p, m: e.rough_blur(p, (2, 3), 2, fast=True, range_type="rhomb"),
     lambda x, m: ed.rough_blur(x, (2, 3), 2, fast=True, range_type="rhomb")),
    ("rotate", lambda p, m: e.rotate(p, mask=m), lambda x, m: ed.rotate(x, mask=m)),
    ("mirror", lambda p, m: e.mirror(p, background="11223344", mask=m),
     lambda x, m: ed.mirror(x, background="11223344", mask=m)),
    ("rotate_and_mirror", lambda p, m: e.rotate_and_mirror(p, mask=m),
     lambda x, m: ed.rotate_and_mirror(x, mask=m)),
    ("rotate_left", lambda p, m: e.rotate_left(p, mask=m), lambda x, m: ed.rotate_left(x, mask=m)),
    ("rotate_right", lambda p, m: e.rotate_right(p, background=(9, 8, 7, 6), mask=m),
     lambda x, m: ed.rotate_right(x, background=(9, 8, 7, 6), mask=m)),
    ("insert", lambda p, m: e.insert(PICTURE[:4, :6], p, 3, -1, transparent=True, mask=m),
     lambda x, m: ed.insert(PICTURE[:4, :6], x, 3, -1, transparent=True, mask=m)),
    ("insert-corner", lambda p, m: e.insert(PICTURE, p, -9, 10),
     lambda x, m: ed.insert(PICTURE, x, -9, 10)),
    ("separate-assemble",
     lambda p, m: e.assemble(*e.separate(p, channels="bra", mask=m)),
     lambda x, m: ed.assemble(*ed.separate(x, channels="bra", mask=m))),
    ("assemble-masked",
     lambda p, m: e.assemble(p[..., 0].copy(), None, p[..., 2].copy(), mask=m),
     lambda x, m: ed.assemble(x[..., 0], None, x[..., 2], mask=m)),
]


@pytest.fixture(scope="module", autouse=True)
def threads():
    with dask.config.set(scheduler="threads"):
        yield


@pytest.mark.parametrize("chunks", CHUNKINGS, ids=lambda c: str(c).replace(" ", ""))
@pytest.mark.parametrize("masked", [False, True], ids=["plain", "masked"])
@pytest.mark.parametrize("name,whole,chunked", CASES, ids=[c[0] for c in CASES])
def test_chunked_equals_whole(name, whole, chunked, chunks, masked):
    mask = SELECTED if masked else None
    x = da.from_array(PICTURE, chunks=chunks + (4,))
    try:
        expected = whole(PICTURE.copy(), mask)
    except TypeError:
        pytest.skip("the case takes no mask")  # pragma: no cover
    if masked and "mask=m" not in _source(whole):
        return  # the case has no masked form; its plain run covers it
    got = chunked(x, None if mask is None else da.from_array(mask, chunks=chunks))
    assert isinstance(got, da.Array)
    result = got.compute()
    assert result.shape == expected.shape
    np.testing.assert_array_equal(result, expected)


def _source(f) -> str:
    import inspect
    return inspect.getsource(f)


def test_rotate_custom_and_the_embedding_run_whole():
    x = da.from_array(PICTURE, chunks=(4, 5, 4))
    np.testing.assert_array_equal(ed.rotate_custom(x, 33, background="FFFFFFFF").compute(),
                                  e.rotate_custom(PICTURE, 33, background="FFFFFFFF"))
    carrier = ed.import_bytes(x, b"hidden", start=3)
    np.testing.assert_array_equal(carrier.compute(), e.import_bytes(PICTURE, b"hidden", start=3))
    assert ed.export_bytes(carrier, 6, start=3) == b"hidden"
    with pytest.raises(ValueError, match="whole_limit"):
        ed.rotate_custom(x, 10, whole_limit=100)


REFUSED = [
    (lambda x: ed.noise(x, 10), "seed: required"),
    (lambda x: ed.pixelate(x, 4, range_type="ellipse", transparent_range=False), "whole picture"),
    (lambda x: ed.rough_blur(x, 4, range_type="star5", transparent_range=False), "whole picture"),
    (lambda x: ed.blur(x, 9), "radius: '9' is out of range 1..5"),
    (lambda x: ed.blur(x.astype(np.int16)), "dtype uint8"),
    (lambda x: ed.blur(x[..., :3]), "H x W x 4"),
    (lambda x: ed.invert(x, mask=SELECTED[:5]), "mask: expected shape"),
    (lambda x: ed.invert(x, out=PICTURE.copy()), "out: not taken"),
    (lambda x: ed.insert(PICTURE, x, 11, 0), "does not overlap"),
]


@pytest.mark.parametrize("call,message", REFUSED, ids=[str(i) for i in range(len(REFUSED))])
def test_what_cannot_be_chunked_is_refused_with_a_message(call, message):
    x = da.from_array(PICTURE, chunks=(4, 5, 4))
    with pytest.raises((ValueError, TypeError), match=message.replace("(", r"\(")):
        call(x)


def test_noise_under_a_pixel_mask_counts_the_selected_pixels_before_each_block():
    pixels = np.zeros(PICTURE.shape, np.uint8)
    pixels[SELECTED] = (1, 2, 3, 4)
    expected = e.noise(PICTURE, 70, seed=5, mask=pixels, positive_pixel=(1, 2, 3, 4))
    x = da.from_array(PICTURE, chunks=(3, 2, 4))
    got = ed.noise(x, 70, seed=5, mask=pixels, positive_pixel=(1, 2, 3, 4)).compute()
    np.testing.assert_array_equal(got, expected)


def test_cells_realign_chunks_and_blocks_stay_lazy():
    x = da.from_array(make_picture(40, 30), chunks=(7, 7, 4))
    y = ed.pixelate(x, (4, 5))
    assert all(c % 5 == 0 for c in y.chunks[0][:-1])
    assert all(c % 4 == 0 for c in y.chunks[1][:-1])
    z = ed.rough_blur(x, 2, 3)  # bands of whole rows, reaching 4 rows of cells further
    assert z.chunks[1] == (30,) and min(z.chunks[0]) >= 8 and z.chunks[0][0] % 2 == 0
