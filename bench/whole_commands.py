#!/usr/bin/python3
"""Whole commands side by side: the effects tool against vips (libvips-tools) and
ImageMagick on generated pictures. Runs interleaved (one of each per round, so that a busy
machine slows all alike) and prints the median time of each and the ratio effects / other.

    bench/whole_commands.py --effects build/tools/effects/effects [--rounds 5] [--quick]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image


def picture(width, height, seed):
    """Gradients with noise: compresses like a photo, neither flat nor random."""
    y, x = np.mgrid[0:height, 0:width]
    a = np.stack([x * 255 // width, y * 255 // height, (x + y + seed) % 256], -1)
    noise = np.random.RandomState(seed).randint(-20, 20, a.shape)
    return Image.fromarray((a + noise).clip(0, 255).astype(np.uint8))


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, shell=isinstance(cmd, str), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--effects", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--files", type=int, default=48)
    ap.add_argument("--quick", action="store_true",
                    help="pictures a tenth of the size, two files, one round: to try the script")
    args = ap.parse_args()
    scale = 10 if args.quick else 1
    if args.quick:
        args.rounds, args.files = 1, 2
    fx = os.path.abspath(args.effects)
    cores = len(os.sched_getaffinity(0))  # the cores this run may use, as the tool counts them
    d = tempfile.mkdtemp(prefix="effects-bench-")
    try:
        big = picture(4000 // scale, 3000 // scale, 0)
        big.save(f"{d}/big.png")
        big.save(f"{d}/big.jpg", quality=90)
        os.mkdir(f"{d}/many")
        for i in range(args.files):
            picture(1920 // scale, 1080 // scale, i).save(f"{d}/many/p{i:02}.jpg", quality=90)
        many = " ".join(f"{d}/many/p{i:02}.jpg" for i in range(args.files))
        # An 11 x 11 box, as two passes of 11 ones divided by 11: blur --radius 5.
        with open(f"{d}/box.mat", "w") as f:
            f.write("11 1 11 0\n" + " ".join(["1"] * 11) + "\n")
        for sub in ("fx", "fx1", "fx4", "vips", "im"):
            os.mkdir(f"{d}/{sub}")
        cases = [
            ("PNG -> invert -> PNG", [
                ("effects", [fx, "invert", f"{d}/big.png", f"{d}/o.png"]),
                ("vips invert", ["vips", "invert", f"{d}/big.png", f"{d}/v.png"])]),
            ("JPEG -> blur r5 -> JPEG", [
                ("effects", [fx, "blur", "--radius", "5", f"{d}/big.jpg", f"{d}/o.jpg"]),
                ("vips convsep", ["vips", "convsep", f"{d}/big.jpg", f"{d}/v.jpg[Q=90]",
                                  f"{d}/box.mat"])]),
            ("JPEG -> rotate-left -> JPEG", [
                ("effects", [fx, "rotate-left", f"{d}/big.jpg", f"{d}/o.jpg"]),
                ("vips rot d270", ["vips", "rot", f"{d}/big.jpg", f"{d}/v.jpg[Q=90]", "d270"])]),
            (f"{args.files} JPEGs {1920 // scale}x{1080 // scale} blur r5", [
                (f"effects -j {cores}",
                 f"{fx} blur --radius 5 -j {cores} {many} -o {d}/fx/%s.jpg"),
                (f"xargs -P {cores} vips",
                 f"ls {d}/many/*.jpg | xargs -P {cores} -I{{}} sh -c "
                 f"'vips convsep {{}} {d}/vips/$(basename {{}})[Q=90] {d}/box.mat'"),
                ("mogrify", f"mogrify -path {d}/im -quality 90 -define convolve:scale=! -morphology Convolve Square:5 {many}")]),
            (f"{args.files} JPEGs: -j 4 against -j 1", [
                ("effects -j 4", f"{fx} blur --radius 5 -j 4 {many} -o {d}/fx4/%s.jpg"),
                ("effects -j 1", f"{fx} blur --radius 5 -j 1 {many} -o {d}/fx1/%s.jpg")]),
        ]
        times = {name: {who: [] for who, _ in runs} for name, runs in cases}
        for _ in range(args.rounds):
            for name, runs in cases:
                for who, cmd in runs:
                    times[name][who].append(timed(cmd))
        model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                      if line.startswith("model name")), "unknown processor")
        print(f"{model}; {cores} cores of {os.cpu_count()} may be used "
              f"({sorted(os.sched_getaffinity(0))}); {args.rounds} interleaved rounds, "
              "medians (fastest in brackets)")
        for name, runs in cases:
            print(f"\n{name}")
            base = statistics.median(times[name][runs[0][0]])
            base_min = min(times[name][runs[0][0]])
            for who, _ in runs:
                t = times[name][who]
                med = statistics.median(t)
                print(f"  {who:24} {med:8.3f} s  [{min(t):.3f}]", end="")
                if who != runs[0][0]:
                    print(f"   {runs[0][0]} / this: {base / med:.2f} [{base_min / min(t):.2f}]",
                          end="")
                print()
        # The tool's own split of one run, the best of the rounds' count of runs by each
        # step: the single form, the batch form on one worker (its step must be the single
        # form's) and rotate-custom, whose target is larger than its source.
        os.mkdir(f"{d}/b")
        blur = [fx, "blur", "--radius", "5", f"{d}/big.jpg"]
        stages = [(name, runs[0][1]) for name, runs in cases[:3]] + [
            ("JPEG -> blur r5, -j 1 batch", blur + ["-j", "1", "-o", f"{d}/b/%s.jpg"]),
            ("JPEG -> rotate-custom 30", [fx, "rotate-custom", "--angle", "30",
                                          f"{d}/big.jpg", f"{d}/o.jpg"])]
        print("\nstages of one run (--timings), fastest of each step:")
        for name, cmd in stages:
            best = {}
            for _ in range(args.rounds):
                p = subprocess.run(cmd + ["--timings"], capture_output=True, text=True,
                                   check=True)
                for step, ms in re.findall(r"(\w+) ([\d.]+) ms", p.stderr):
                    best[step] = min(best.get(step, float("inf")), float(ms))
            print(f"  {name:30} " + ", ".join(f"{k} {v:.1f} ms" for k, v in best.items()),
                  flush=True)
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    sys.exit(main())
