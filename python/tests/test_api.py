"""The array contract: bad input is refused with a message, memory is shared where it can
be, out= and threads behave."""

from __future__ import annotations

import ast
import inspect
import pathlib
import threading

import numpy as np
import pytest

import effects as e
from conftest import make_picture

IMG = make_picture(6, 8)
U8 = np.uint8


def _strided():
    return np.zeros((6, 16, 4), U8)[:, ::2]


def _readonly():
    a = np.zeros((6, 8, 4), U8)
    a.flags.writeable = False
    return a


BAD = [
    (lambda: e.blur(IMG.astype(np.float32)), TypeError, "dtype uint8"),
    (lambda: e.blur(IMG.tolist()), TypeError, "numpy array"),
    (lambda: e.blur(IMG[..., :3]), ValueError, "H x W x 4"),
    (lambda: e.invert(IMG[..., 0]), ValueError, "H x W x 4"),
    (lambda: e.blur(IMG, radius=0), ValueError, "radius: '0' is out of range 1..5"),
    (lambda: e.blur(IMG, radius=6), ValueError, "radius: '6' is out of range 1..5"),
    (lambda: e.blur(IMG, radius=2.0), TypeError, "radius: expected an int"),
    (lambda: e.blur(IMG, radius=True), TypeError, "radius: expected an int"),
    (lambda: e.invert(IMG, mask=np.ones((6, 7), bool)), ValueError, "mask: expected shape (6, 8)"),
    (lambda: e.invert(IMG, mask=np.ones((6, 8, 3), U8)), ValueError, "mask: expected shape"),
    (lambda: e.invert(IMG, mask=np.ones((6, 8), np.float64)), TypeError, "mask: expected dtype"),
    (lambda: e.invert(IMG, mask=[[True]]), TypeError, "mask: expected a numpy array"),
    (lambda: e.invert(IMG, out=_strided()), ValueError, "C-contiguous"),
    (lambda: e.invert(IMG, out=_readonly()), ValueError, "read-only"),
    (lambda: e.invert(IMG, out=np.zeros((6, 9, 4), U8)), ValueError, "out: expected shape"),
    (lambda: e.rotate_left(IMG, out=np.zeros((6, 8, 4), U8)), ValueError, "expected shape (8, 6, 4)"),
    (lambda: e.invert(IMG, out=np.zeros((6, 8, 4), np.int16)), TypeError, "dtype uint8"),
    (lambda: e.blur(IMG, channels="xyz"), ValueError, "channels: 'xyz' is not a channel list"),
    (lambda: e.blur(IMG, channels=""), ValueError, "channels: '' selects no channel"),
    (lambda: e.blur(IMG, channels=3), TypeError, "channels: expected a str"),
    (lambda: e.fill(IMG, "GG0000FF"), ValueError, "'G' is not a hex digit"),
    (lambda: e.fill(IMG, (1, 2, 3)), ValueError, "4 bytes"),
    (lambda: e.fill(IMG, (1, 2, 3, 256)), ValueError, "pixel[3]: must be 0..255"),
    (lambda: e.fill(IMG, None), TypeError, "pixel: expected"),
    (lambda: e.increase(IMG, {"a": 5}, channels="rgb"), ValueError, "names channel a"),
    (lambda: e.increase(IMG, 256), ValueError, "increment: '256' is out of range -255..255"),
    (lambda: e.increase(IMG, {"x": 5}), ValueError, "increment key"),
    (lambda: e.noise(IMG, seed=-1), ValueError, "seed: '-1' is out of range"),
    (lambda: e.noise(IMG, seed=2**32), ValueError, "seed: '4294967296' is out of range"),
    (lambda: e.saturation(IMG, 300), ValueError, "factor: '300' is out of range 0..255"),
    (lambda: e.change(IMG, "x", "000000FF"), ValueError, "channel: 'x' is not one of b, g, r, a"),
    (lambda: e.change_range(IMG, "000000FF", change_types="same"), ValueError, "change_types"),
    (lambda: e.sharpen(IMG, percent=20000), ValueError, "percent"),
    (lambda: e.sharpen(IMG, type="edges"), ValueError, "type: 'edges' is not one of"),
    (lambda: e.pixelate(IMG, 0), ValueError, "size: '0' is out of range"),
    (lambda: e.pixelate(IMG, (4, 4, 4)), ValueError, "size: expected an int or (width, height)"),
    (lambda: e.pixelate(IMG, range_type="oval"), ValueError, "range_type: 'oval' is not one of"),
    (lambda: e.rough_blur(IMG, fast=1), TypeError, "fast: expected True or False"),
    (lambda: e.rotate_custom(IMG, float("nan")), ValueError, "angle"),
    (lambda: e.rotate(IMG, background="zz"), ValueError, "background"),
    (lambda: e.insert(IMG, IMG, 8, 0), ValueError, "does not overlap"),
    (lambda: e.insert(IMG, IMG, -8, 0), ValueError, "does not overlap"),
    (lambda: e.insert(IMG, IMG, 0, 0, out=IMG[1:]), ValueError, "out: expected shape"),
    (lambda: e.insert(IMG, IMG[:0], 0, -1), ValueError, "target: the picture is empty"),
    (lambda: e.insert(IMG[:, :0], IMG, 1, 0), ValueError, "source: the picture is empty"),
    (lambda: e.import_bytes(IMG, bytes(25)), ValueError, "room for 24 bytes"),
    (lambda: e.import_bytes(IMG, b""), ValueError, "room for 24 bytes" if False else "empty"),
    (lambda: e.import_bytes(IMG, b"x", distribution="odd"), ValueError, "distribution"),
    (lambda: e.import_bytes(IMG, b"x", factor=0), ValueError, "factor: '0' is out of range"),
    (lambda: e.export_bytes(IMG, 0), ValueError, "size: '0' is out of range 1.."),
    (lambda: e.export_bytes(IMG, 25), ValueError, "room for 24 bytes"),
    (lambda: e.assemble(), ValueError, "at least one channel"),
    (lambda: e.assemble(np.zeros((2, 2), U8), np.zeros((2, 3), U8)), ValueError, "differs"),
    (lambda: e.assemble(np.zeros((2, 2, 1), U8)), ValueError, "H x W gray"),
    (lambda: e.separate(IMG, out=[None]), ValueError, "expected 4 arrays"),
    (lambda: e.from_rgba(np.zeros((2, 2, 5), U8)), ValueError, "H x W x 4"),
    (lambda: e.blur(IMG, threads=-1), ValueError, "threads: expected None or a count"),
    (lambda: e.invert(IMG, threads=True), ValueError, "threads: expected None or a count"),
    (lambda: e.separate(IMG, threads=1.5), ValueError, "threads: expected None or a count"),
]


@pytest.mark.parametrize("call,error,message", BAD, ids=[str(i) for i in range(len(BAD))])
def test_bad_input_is_refused_with_a_message(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


def test_out_overlapping_the_input_is_refused():
    big = np.zeros((7, 8, 4), U8)
    with pytest.raises(ValueError, match="overlaps img"):
        e.blur(big[:6], out=big[1:])


def test_contiguous_arrays_are_worked_on_in_place():
    img = IMG.copy()
    result = e.invert(img, channels="bgra", out=img)
    assert result is img
    np.testing.assert_array_equal(img, 255 - IMG)
    # A source-to-target filter into its own input comes out as into a separate array.
    img = IMG.copy()
    assert e.blur(img, 2, out=img) is img
    np.testing.assert_array_equal(img, e.blur(IMG, 2))
    square = make_picture(5, 5)
    turned = square.copy()
    e.rotate_left(turned, out=turned)
    np.testing.assert_array_equal(turned, e.rotate_left(square))
    target = IMG.copy()
    assert e.insert(make_picture(2, 3), target, 1, 1, out=target) is target
    np.testing.assert_array_equal(target, e.insert(make_picture(2, 3), IMG, 1, 1))


def test_other_layouts_are_copied_once_and_give_the_same_bytes():
    wide = make_picture(6, 16)
    strided = wide[:, ::2]
    assert not strided.flags.c_contiguous
    for op in (e.invert, e.blur, e.rotate_right, e.pixelate):
        np.testing.assert_array_equal(op(strided), op(np.ascontiguousarray(strided)))
    readonly = _readonly()
    np.testing.assert_array_equal(e.blur(readonly), readonly)  # only read


def test_results_are_new_c_contiguous_arrays_and_the_input_is_untouched():
    img = IMG.copy()
    for result in (e.invert(img), e.rotate_custom(img, 33), e.separate(img)[1],
                   e.blur(img, mask=np.ones((6, 8), bool))):
        assert result.flags.c_contiguous and result.flags.writeable
        assert not np.shares_memory(result, img)
    np.testing.assert_array_equal(img, IMG)


def test_masks_as_pixels_compare_with_the_positive_pixel():
    selected = np.zeros((6, 8), bool)
    selected[2:4, 3:6] = True
    pixels = np.zeros((6, 8, 4), U8)
    pixels[selected] = (1, 2, 3, 4)
    by_pixels = e.invert(IMG, channels="bgra", mask=pixels, positive_pixel=(1, 2, 3, 4))
    np.testing.assert_array_equal(by_pixels, e.invert(IMG, channels="bgra", mask=selected))
    np.testing.assert_array_equal(by_pixels[~selected], IMG[~selected])
    np.testing.assert_array_equal(by_pixels[selected], 255 - IMG[selected])
    # uint8 selection masks: nonzero selects.
    np.testing.assert_array_equal(
        e.invert(IMG, channels="bgra", mask=selected.astype(U8) * 7), by_pixels)


def test_empty_pictures_pass_through():
    for shape in ((0, 5, 4), (3, 0, 4)):
        img = np.zeros(shape, U8)
        assert e.invert(img).shape == shape
        assert e.blur(img).shape == shape
        assert e.rotate_left(img).shape == (shape[1], shape[0], 4)


def test_noise_with_a_seed_repeats_across_threads():
    img = make_picture(40, 50)
    expected = e.noise(img, 60, seed=123)
    results = [None] * 8

    def work(i):
        results[i] = e.noise(img, 60, seed=123)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        np.testing.assert_array_equal(r, expected)
    assert not np.array_equal(e.noise(img, 60, seed=124), expected)


def test_threads_give_the_results_of_one_thread():
    img = make_picture(64, 48)
    expected = [e.blur(img, 3), e.sharpen(img, 2), e.rough_blur(img, 5, 2)]
    results = {}

    def work(i):
        results[i] = [e.blur(img, 3), e.sharpen(img, 2), e.rough_blur(img, 5, 2)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results.values():
        for got, want in zip(r, expected):
            np.testing.assert_array_equal(got, want)


def test_every_thread_count_gives_the_bytes_of_one():
    # Bands of rows on the pool: large enough for several bands, odd so that they are uneven.
    img = make_picture(301, 257, seed=9)
    mask = make_picture(301, 257, seed=10)[..., 0] > 127
    calls = [
        lambda t: e.blur(img, 5, threads=t),
        lambda t: e.sharpen(img, 3, mask=mask, threads=t),
        lambda t: e.pixelate(img, 7, threads=t),
        lambda t: e.noise(img, 40, seed=5, mask=mask, threads=t),
        lambda t: e.rotate_custom(img, 33.5, threads=t),
        lambda t: e.contrast(img, 60, threads=t),
        lambda t: e.separate(img, threads=t),
    ]
    for i, call in enumerate(calls):
        one = call(1)
        for threads in (None, 0, 2, 3, 7):
            for got, want in zip(np.atleast_1d(call(threads)), np.atleast_1d(one)):
                np.testing.assert_array_equal(got, want, err_msg=f"call {i}, threads={threads}")


def test_rgba_conversions():
    rgba = np.arange(2 * 3 * 4, dtype=U8).reshape(2, 3, 4)
    bgra = e.from_rgba(rgba)
    np.testing.assert_array_equal(bgra[..., [2, 1, 0, 3]], rgba)
    np.testing.assert_array_equal(e.to_rgba(bgra), rgba)
    rgb = rgba[..., :3]
    np.testing.assert_array_equal(e.from_rgba(rgb)[..., 3], 255)
    inplace = rgba.copy()
    assert e.from_rgba(inplace, out=inplace) is inplace
    np.testing.assert_array_equal(inplace, bgra)


def test_separate_writes_into_given_arrays():
    outs = [np.full((6, 8), 9, U8) for _ in range(4)]
    b, g, r, a = e.separate(IMG, channels="ga", out=outs)
    assert b is None and r is None and g is outs[1] and a is outs[3]
    np.testing.assert_array_equal(g, IMG[..., 1])
    np.testing.assert_array_equal(outs[0], 9)
    odd = make_picture(5, 7)  # rows padded in the library: copied out
    np.testing.assert_array_equal(np.stack(e.separate(odd), axis=-1), odd)
    base = np.full((5, 7, 4), 3, U8)
    np.testing.assert_array_equal(e.assemble(g=odd[..., 1].copy(), out=base)[..., 1], odd[..., 1])
    np.testing.assert_array_equal(base[..., 0], 3)


def _stub_signatures(module=e):
    stub = pathlib.Path(module.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = node.args
            names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
            found[node.name] = names + ([args.kwarg.arg] if args.kwarg else [])
    return found


def test_every_function_has_a_docstring_and_a_stub():
    stubs = _stub_signatures()
    for name in e.__all__:
        function = getattr(e, name)
        assert function.__doc__ and len(function.__doc__) > 30, name
        params = list(inspect.signature(function).parameters)
        assert stubs.get(name) == params, name


def test_every_dask_function_has_a_docstring_and_a_stub():
    import effects.dask as ed
    stubs = _stub_signatures(ed)
    for name in ed.__all__:
        if name.isupper():
            continue
        assert getattr(ed, name).__doc__, name
        assert name in stubs, name
