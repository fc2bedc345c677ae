#!/usr/bin/python3
"""Benchmarks of the Python package (not part of make test): every function against the
plain C++ call, against cv2, Pillow and scipy.ndimage on comparable jobs, threads,
map_files over many JPEGs, and a zarr picture larger than memory blurred chunk by chunk.

    PYTHONPATH=build/python/package bench/python_bench.py [--only SECTION ...] [--quick]

Prints Markdown tables (medians of --runs runs) for docs/PERFORMANCE.md.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import threading
import time

import numpy as np

import effects as e
from effects import _core


def median_seconds(call, runs: int) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def smooth_picture(height: int, width: int, y0: int = 0, x0: int = 0) -> np.ndarray:
    """Photo-like smooth content: low-frequency waves per channel, opaque-ish alpha."""
    y = np.arange(y0, y0 + height, dtype=np.float32)[:, None]
    x = np.arange(x0, x0 + width, dtype=np.float32)[None, :]
    out = np.empty((height, width, 4), np.uint8)
    out[..., 0] = (127.5 + 127 * np.sin(x / 310.0) * np.cos(y / 170.0)).astype(np.uint8)
    out[..., 1] = (127.5 + 127 * np.sin((x + y) / 530.0)).astype(np.uint8)
    out[..., 2] = (127.5 + 127 * np.cos(x / 97.0 - y / 410.0)).astype(np.uint8)
    out[..., 3] = (200 + 55 * np.sin(y / 700.0)).astype(np.uint8)
    return out


def noisy(img: np.ndarray, seed: int = 1) -> np.ndarray:
    rng = np.random.default_rng(seed)
    return np.clip(img.astype(np.int16) + rng.integers(-12, 13, img.shape, dtype=np.int16),
                   0, 255).astype(np.uint8)


# Each function's Python call, in the form that returns a new array and in the form that
# writes into out= (the C++ call's in-place form); the C++ reference uses the same arguments.
FUNCTIONS = {
    "invert": lambda p, o: e.invert(p, out=o),
    "fill": lambda p, o: e.fill(p, (1, 2, 3, 4), out=o),
    "increase": lambda p, o: e.increase(p, 20, out=o),
    "contrast": lambda p, o: e.contrast(p, 40, out=o),
    "saturation": lambda p, o: e.saturation(p, out=o),
    "solorize": lambda p, o: e.solorize(p, out=o),
    "posterize": lambda p, o: e.posterize(p, out=o),
    "noise": lambda p, o: e.noise(p, seed=1, out=o),
    "change": lambda p, o: e.change(p, "r", (1, 2, 3, 4), min=100, max=200, out=o),
    "change_range": lambda p, o: e.change_range(p, (1, 2, 3, 4), min={"r": 100}, out=o),
    "blur": lambda p, o: e.blur(p, 5, out=o),
    "sharpen": lambda p, o: e.sharpen(p, out=o),
    "pixelate": lambda p, o: e.pixelate(p, 8, out=o),
    "rough_blur": lambda p, o: e.rough_blur(p, 8, out=o),
    "rotate": lambda p, o: e.rotate(p, out=o),
    "rotate_left": lambda p, o: e.rotate_left(p, out=o),
    "rotate_right": lambda p, o: e.rotate_right(p, out=o),
    "mirror": lambda p, o: e.mirror(p, out=o),
    "rotate_and_mirror": lambda p, o: e.rotate_and_mirror(p, out=o),
    "rotate_custom": lambda p, o: e.rotate_custom(p, 30),
    "separate": lambda p, o: e.separate(p, out=o),
}
IN_PLACE = {"invert", "fill", "increase", "contrast", "saturation", "solorize", "posterize",
            "noise", "change", "change_range", "pixelate", "rough_blur"}


def bench_functions(img: np.ndarray, runs: int) -> None:
    print("\n### Every function against the C++ call (4000 x 3000, ms)\n")
    print("| function | C++ call | Python, out= | ratio | ratio of the fastest runs | "
          "Python, new array |")
    print("|---|---|---|---|---|---|")
    h, w = img.shape[:2]
    worst = worst_fastest = 0.0
    for name, call in FUNCTIONS.items():
        if name in IN_PLACE:
            work = img.copy()
            out = work
        elif name in ("rotate_left", "rotate_right"):
            work, out = img, np.empty((w, h, 4), np.uint8)
        elif name == "separate":
            work, out = img, [np.empty((h, w), np.uint8) for _ in range(4)]
        elif name == "rotate_custom":
            work, out = img, None
        else:
            work, out = img, np.empty_like(img)
        # Interleaved, so that a change in the machine's load hits both sides alike.
        cxx_times, out_times, new_times = [], [], []
        for _ in range(runs):
            cxx_times.append(_core._reference_seconds(name, img, 1))
            out_times.append(median_seconds(lambda: call(work, out), 1))
            new_times.append(median_seconds(lambda: call(img, None), 1))
        cxx, python_out = statistics.median(cxx_times), statistics.median(out_times)
        python_new = statistics.median(new_times)
        ratio = python_out / cxx
        fastest = min(out_times) / min(cxx_times)
        worst = max(worst, ratio)
        worst_fastest = max(worst_fastest, fastest)
        print(f"| {name} | {cxx * 1e3:.1f} | {python_out * 1e3:.1f} | {ratio:.2f} | "
              f"{fastest:.2f} | {python_new * 1e3:.1f} |")
    print(f"\nWorst ratio (Python with out= / C++): medians {worst:.2f}, fastest runs "
          f"{worst_fastest:.2f}")


def bench_peers(img: np.ndarray, runs: int) -> None:
    import cv2
    import scipy.ndimage as ndi
    from PIL import Image, ImageFilter

    cv2.setNumThreads(1)  # one core each, as our call uses
    pil = Image.frombuffer("RGBA", (img.shape[1], img.shape[0]), img, "raw", "RGBA", 0, 1).copy()
    h, w = img.shape[:2]
    out = np.empty_like(img)
    turned = np.empty((w, h, 4), np.uint8)
    grays = [np.empty((h, w), np.uint8) for _ in range(4)]
    b, g, r, a = e.separate(img)
    pil_bands = pil.split()
    jobs = [
        ("box blur 11 x 11", [
            ("effects.blur(radius=5)", lambda: e.blur(img, 5, out=out)),
            ("cv2.blur((11, 11))", lambda: cv2.blur(img, (11, 11), dst=out)),
            ("Pillow BoxBlur(5)", lambda: pil.filter(ImageFilter.BoxBlur(5))),
            ("scipy uniform_filter", lambda: ndi.uniform_filter(img, (11, 11, 1), output=out)),
        ]),
        ("mirror (left-right)", [
            ("effects.mirror", lambda: e.mirror(img, out=out)),
            ("cv2.flip(1)", lambda: cv2.flip(img, 1, dst=out)),
            ("Pillow FLIP_LEFT_RIGHT", lambda: pil.transpose(Image.Transpose.FLIP_LEFT_RIGHT)),
            ("numpy fliplr copy", lambda: np.copyto(out, img[:, ::-1])),
        ]),
        ("upside down", [
            ("effects.rotate", lambda: e.rotate(img, out=out)),
            ("cv2.flip(0)", lambda: cv2.flip(img, 0, dst=out)),
            ("Pillow FLIP_TOP_BOTTOM", lambda: pil.transpose(Image.Transpose.FLIP_TOP_BOTTOM)),
            ("numpy flipud copy", lambda: np.copyto(out, img[::-1])),
        ]),
        ("quarter turn", [
            ("effects.rotate_left", lambda: e.rotate_left(img, out=turned)),
            ("cv2.rotate(90 ccw)", lambda: cv2.rotate(img, cv2.ROTATE_90_COUNTERCLOCKWISE,
                                                      dst=turned)),
            ("Pillow ROTATE_90", lambda: pil.transpose(Image.Transpose.ROTATE_90)),
            ("numpy rot90 copy", lambda: np.copyto(turned, np.rot90(img))),
        ]),
        ("half turn", [
            ("effects.rotate_and_mirror", lambda: e.rotate_and_mirror(img, out=out)),
            ("cv2.rotate(180)", lambda: cv2.rotate(img, cv2.ROTATE_180, dst=out)),
            ("Pillow ROTATE_180", lambda: pil.transpose(Image.Transpose.ROTATE_180)),
        ]),
        ("split into 4 channels", [
            ("effects.separate", lambda: e.separate(img, out=grays)),
            ("cv2.split", lambda: cv2.split(img)),
            ("Pillow split", lambda: pil.split()),
        ]),
        ("merge 4 channels", [
            ("effects.assemble", lambda: e.assemble(b, g, r, a, out=out)),
            ("cv2.merge", lambda: cv2.merge([b, g, r, a], dst=out)),
            ("Pillow merge", lambda: Image.merge("RGBA", pil_bands)),
        ]),
    ]
    print("\n### Against cv2, Pillow and scipy.ndimage (4000 x 3000 RGBA, one thread, ms)\n")
    print("| job | " + " | ".join(["effects", "cv2", "Pillow", "scipy / numpy"]) + " |")
    print("|---|---|---|---|---|")
    for job, entries in jobs:
        cells = []
        for label, call in entries:
            cells.append(f"{median_seconds(call, runs) * 1e3:.1f} ({label})")
        while len(cells) < 4:
            cells.append("–")
        print(f"| {job} | " + " | ".join(cells) + " |")


def bench_threads(img: np.ndarray, runs: int) -> None:
    print("\n### Threads: the GIL is released while an operation runs\n")
    print("8 calls spread over threads, seconds (speed-up).\n")
    print("| threads | blur, radius 5 (memory-bound) | rough_blur, 8 x 8 cells |")
    print("|---|---|---|")
    # The targets exist before the clock: first touches of new pages serialise in the kernel.
    outs = [np.zeros_like(img) for _ in range(8)]
    jobs = [lambda i: e.blur(img, 5, out=outs[i]), lambda i: e.rough_blur(img, 8, out=outs[i])]
    base = [None, None]
    for n in (1, 2, 4, 8):
        cells = []
        for j, job in enumerate(jobs):
            def work():
                def part(k):
                    for i in range(k, 8, n):
                        job(i)
                threads = [threading.Thread(target=part, args=(k,)) for k in range(n)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
            seconds = median_seconds(work, max(runs // 2, 1))
            base[j] = base[j] or seconds
            cells.append(f"{seconds:.2f} ({base[j] / seconds:.1f}x)")
        print(f"| {n} | " + " | ".join(cells) + " |")


def bench_map_files(count: int, size, workers_list) -> None:
    import dask.distributed as dd
    import effects.dask as ed
    if not hasattr(e, "load"):
        print("\n(map_files: skipped, this build has no effects.load/save)")
        return
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="effects-map-"))
    try:
        paths = []
        for i in range(count):
            p = tmp / f"photo{i:02d}.jpg"
            e.save(noisy(smooth_picture(*size, y0=i * 17), i), str(p), quality=90)
            paths.append(str(p))
        print(f"\n### map_files: blur radius 5 over {count} JPEGs of {size[1]} x {size[0]}\n")
        print("| workers | seconds | speed-up | worker CPU seconds per file |")
        print("|---|---|---|---|")
        base = None
        for workers in workers_list:
            with dd.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                 host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
                    dd.Client(cluster) as client:
                out = tmp / f"out{workers}"
                ed.map_files(paths[:2], "blur", str(out), client=client, radius=5)  # warm up
                cpu_before = sum(client.run(time.process_time).values())
                start = time.perf_counter()
                ed.map_files(paths, "blur", str(out), client=client, radius=5)
                seconds = time.perf_counter() - start
                cpu = sum(client.run(time.process_time).values()) - cpu_before
            base = base or seconds
            print(f"| {workers} | {seconds:.2f} | {base / seconds:.1f}x | {cpu / count:.2f} |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def bench_zarr(height: int, width: int, chunk: int, workers: int, where: str) -> None:
    import dask
    import dask.array as da
    import dask.distributed as dd
    import psutil
    import zarr
    import effects.dask as ed

    root = pathlib.Path(tempfile.mkdtemp(prefix="effects-zarr-", dir=where))
    try:
        with dd.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                             host="127.0.0.1", dashboard_address="127.0.0.1:0",
                             memory_limit="2GiB") as cluster, dd.Client(cluster) as client:
            def block(block_info=None):
                (y0, y1), (x0, x1), _ = block_info[None]["array-location"]
                return smooth_picture(y1 - y0, x1 - x0, y0, x0)

            source = da.map_blocks(block, dtype=np.uint8, chunks=(
                tuple(_sizes(height, chunk)), tuple(_sizes(width, chunk)), (4,)))
            start = time.perf_counter()
            source.to_zarr(str(root / "in.zarr"))
            made = time.perf_counter() - start

            peak = {}
            stop = threading.Event()

            def sample():
                while not stop.is_set():
                    try:
                        rss = client.run(lambda: psutil.Process().memory_info().rss)
                        for k, v in rss.items():
                            peak[k] = max(peak.get(k, 0), v)
                    except Exception:  # the cluster is closing
                        pass
                    stop.wait(0.2)

            sampler = threading.Thread(target=sample, daemon=True)
            sampler.start()
            picture = da.from_zarr(str(root / "in.zarr"))
            start = time.perf_counter()
            ed.blur(picture, 5).to_zarr(str(root / "out.zarr"))
            seconds = time.perf_counter() - start
            stop.set()
            sampler.join()
        stored = sum(f.stat().st_size for f in (root / "in.zarr").rglob("*") if f.is_file())
        print(f"\n### A {width} x {height} zarr picture ({height * width * 4 / 2**30:.1f} GiB of "
              f"pixels, {stored / 2**30:.2f} GiB stored), blur radius 5 chunk by chunk\n")
        print("| workers | chunk | made in | blurred in | Mpixel/s | peak worker memory |")
        print("|---|---|---|---|---|---|")
        print(f"| {workers} | {chunk} x {chunk} | {made:.1f} s | {seconds:.1f} s | "
              f"{height * width / seconds / 1e6:.0f} | {max(peak.values()) / 2**30:.2f} GiB |")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def _sizes(total: int, chunk: int):
    return [chunk] * (total // chunk) + ([total % chunk] if total % chunk else [])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*",
                        choices=["functions", "peers", "threads", "map_files", "zarr"])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the script")
    parser.add_argument("--zarr-dir", default=tempfile.gettempdir())
    parser.add_argument("--zarr-chunk", type=int, default=2000)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    only = set(args.only or ["functions", "peers", "threads", "map_files", "zarr"])
    h, w = (300, 400) if args.quick else (3000, 4000)
    img = noisy(smooth_picture(h, w))
    if "functions" in only:
        bench_functions(img, args.runs)
    if "peers" in only:
        bench_peers(img, args.runs)
    if "threads" in only:
        bench_threads(img, args.runs)
    if "map_files" in only:
        bench_map_files(8 if args.quick else 48, (300, 400) if args.quick else (3000, 4000),
                        (1, 4))
    if "zarr" in only:
        if args.quick:
            bench_zarr(3000, 4000, 1000, 2, args.zarr_dir)
        else:
            bench_zarr(30000, 40000, args.zarr_chunk, args.workers, args.zarr_dir)


if __name__ == "__main__":
    sys.exit(main())
