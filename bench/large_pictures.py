#!/usr/bin/python3
"""Pictures larger than memory: whole processes of the effects tool beside vips (its default
threads) and beside the bare decode of the same file, on generated 300-megapixel JPEG and PNG
files and 1-gigapixel PNG and TIFF files. Prints each command's median wall time and peak
resident memory (ru_maxrss of the child), the ratios effects / vips and effects / bare
decode, and whether each goal of the streaming work is met.

    bench/large_pictures.py --effects build/tools/effects/effects [--repeat 3] [--smallest]

--smallest makes 2000 x 1500 pictures and runs everything once (a few seconds: the figures
mean nothing, the goals are not judged); the default is the real measurement, which needs
about 15 GB of free disk in --dir (default: the temporary directory) and some 20 minutes.
"""

import argparse
import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1 << 20
PEAK_GOAL = 256 * MB  # the memory goal of every streamed run


def bare_png_decode(path):
    """libpng alone, rows decoded one at a time and thrown away, as djpeg -outfile /dev/null
    does for JPEG: the one-core floor of any reader built on libpng and zlib."""
    png = ctypes.CDLL("libpng16.so.16")  # libpng-dev's library, named as the loader knows it
    libc = ctypes.CDLL(None)
    vp = ctypes.c_void_p
    for name, res, args in [
            ("png_access_version_number", ctypes.c_uint32, []),
            ("png_create_read_struct", vp, [ctypes.c_char_p, vp, vp, vp]),
            ("png_create_info_struct", vp, [vp]), ("png_init_io", None, [vp, vp]),
            ("png_read_info", None, [vp, vp]), ("png_read_update_info", None, [vp, vp]),
            ("png_get_image_height", ctypes.c_uint32, [vp, vp]),
            ("png_get_rowbytes", ctypes.c_size_t, [vp, vp]),
            ("png_set_interlace_handling", ctypes.c_int, [vp]),
            ("png_read_row", None, [vp, vp, vp]), ("png_read_end", None, [vp, vp])]:
        getattr(png, name).restype, getattr(png, name).argtypes = res, args
    libc.fopen.restype, libc.fopen.argtypes = vp, [ctypes.c_char_p, ctypes.c_char_p]
    v = png.png_access_version_number()
    # Without a jump buffer libpng aborts on an error: enough for our own files.
    p = png.png_create_read_struct(f"{v // 10000}.{v // 100 % 100}.{v % 100}".encode(),
                                   None, None, None)
    info = png.png_create_info_struct(p)
    f = libc.fopen(path.encode(), b"rb")
    if not p or not info or not f:
        sys.exit(f"cannot read {path} with libpng")
    png.png_init_io(p, f)
    png.png_read_info(p, info)
    passes = png.png_set_interlace_handling(p)
    png.png_read_update_info(p, info)
    row = ctypes.create_string_buffer(png.png_get_rowbytes(p, info))
    for _ in range(passes * png.png_get_image_height(p, info)):
        png.png_read_row(p, row, None)
    png.png_read_end(p, None)


def run(cmd, check=True):
    """One whole process: wall seconds, peak resident bytes, its stderr, its exit status."""
    err = tempfile.TemporaryFile()
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    err.seek(0)
    text = err.read().decode(errors="replace")
    if child.returncode != 0 and check:
        sys.exit(f"failed ({child.returncode}): {' '.join(cmd)}\n{text}")
    return seconds, usage.ru_maxrss * 1024, text, child.returncode


def vips(*args):
    subprocess.run(["vips", *map(str, args)], check=True)


def make_picture(d, width, height, outs):
    """Photo-like pictures: smooth waves and a ramp, one per channel, with mild Gaussian
    noise. Pure noise would compress like nothing real and measure only zlib. outs maps each
    file to the noise's sigma: a JPEG's is added (quantisation drops a sigma of 1 whole), a
    lossless file's flips low bits, so that the sum stays 8 bits without an intermediate of
    twice the size. Noise rows repeat every 101 rows, further back than deflate's 32 KiB
    window reaches at these widths."""
    vips("sines", f"{d}/r.v", width, height, "--hfreq", 3, "--vfreq", 2, "--uchar")
    vips("grey", f"{d}/g.v", width, height, "--uchar")
    vips("sines", f"{d}/b.v", width, height, "--hfreq", 1, "--vfreq", 4, "--uchar")
    vips("bandjoin", f"{d}/r.v {d}/g.v {d}/b.v", f"{d}/rgb.v")
    for c in "rgb":
        os.remove(f"{d}/{c}.v")
    for out, sigma in outs.items():
        added = ".jpg" in out
        vips("gaussnoise", f"{d}/n.v", width, 101, "--mean", 0 if added else 2 * sigma,
             "--sigma", sigma, "--seed", 1)
        vips("cast", f"{d}/n.v", f"{d}/nu.v", "char" if added else "uchar")
        vips("replicate", f"{d}/nu.v", f"{d}/nr.v", 1, (height + 100) // 101)
        vips("crop", f"{d}/nr.v", f"{d}/nc.v", 0, 0, width, height)
        if added:
            vips("add", f"{d}/rgb.v", f"{d}/nc.v", out)  # clipped to 8 bits by the saver
        else:
            vips("boolean", f"{d}/rgb.v", f"{d}/nc.v", out, "eor")
        for name in ("n", "nu", "nr", "nc"):
            os.remove(f"{d}/{name}.v")
    os.remove(f"{d}/rgb.v")


def processor():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), "unknown processor")
    cores = sorted(os.sched_getaffinity(0))
    load = open("/proc/loadavg").read().split()[:3]
    return model, cores, load


def version(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    return (p.stdout or p.stderr).strip().splitlines()[0]


def mb(b):
    return f"{b / MB:.0f} MB" if b >= 10 * MB else f"{b / MB:.1f} MB"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--effects", help="the tool (build/tools/effects/effects)")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each command (median)")
    ap.add_argument("--giga-repeat", type=int, default=1,
                    help="runs of each 1-gigapixel command")
    ap.add_argument("--size", default="20000x15000")
    ap.add_argument("--giga-size", default="40000x25000")
    ap.add_argument("--core-size", default="4000x3000",
                    help="the one-core PNG case's picture (on one core 300 MP take minutes)")
    ap.add_argument("--no-giga", action="store_true", help="leave out the 1-gigapixel cases")
    ap.add_argument("--giga-vips-png", action="store_true",
                    help="vips beside effects on the 1-gigapixel PNG too (some ten minutes: "
                    "vips writes PNG on one core); on the TIFFs it always runs")
    ap.add_argument("--dir", default=None, help="where the pictures go (default: a temporary "
                    "directory, removed at the end)")
    ap.add_argument("--smallest", action="store_true",
                    help="2000 x 1500 and 2000 x 1250, one run each: to try the script")
    ap.add_argument("--bare-png", metavar="FILE", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.bare_png:
        return bare_png_decode(args.bare_png)
    if not args.effects:
        ap.error("--effects is needed")
    if args.smallest:
        args.size, args.giga_size, args.repeat, args.giga_repeat = \
            "2000x1500", "2000x1250", 1, 1
        args.core_size = "1000x750"
    W, H = map(int, args.size.split("x"))
    GW, GH = map(int, args.giga_size.split("x"))
    CW, CH = map(int, args.core_size.split("x"))
    fx = os.path.abspath(args.effects)
    model, cores, load = processor()
    one = str(cores[-1])
    d = tempfile.mkdtemp(prefix="effects-large-", dir=args.dir)
    me = [sys.executable, os.path.abspath(__file__)]
    try:
        print(f"{model}; cores {cores} ({len(cores)} of {os.cpu_count()}), load {' '.join(load)}"
              f"; {version(['vips', '--version'])}, {version([fx, '--version'])}", flush=True)
        start = time.perf_counter()
        make_picture(d, W, H, {f"{d}/raw.tif": 1.2, f"{d}/big.jpg[Q=85]": 8})
        # vips writes PNG rows unfiltered by default, twice the size of a photo's PNG;
        # the tool's encoder filters as libpng does and runs on all cores.
        run([fx, "invert", f"{d}/raw.tif", f"{d}/big.png"])
        os.remove(f"{d}/raw.tif")
        make_picture(d, CW, CH, {f"{d}/craw.tif": 1.2})
        run([fx, "invert", f"{d}/craw.tif", f"{d}/core.png"])
        os.remove(f"{d}/craw.tif")
        giga = []
        if not args.no_giga:
            make_picture(d, GW, GH, {f"{d}/graw.tif": 1.2})
            vips("copy", f"{d}/graw.tif", f"{d}/giga-tiled.tif[tile,compression=lzw]")
            vips("copy", f"{d}/graw.tif", f"{d}/giga-strip.tif[compression=lzw]")
            run([fx, "invert", f"{d}/graw.tif", f"{d}/giga.png"])
            os.remove(f"{d}/graw.tif")
            giga = ["giga.png", "giga-tiled.tif", "giga-strip.tif"]
        sizes = {n: os.path.getsize(f"{d}/{n}") for n in ["big.jpg", "big.png"] + giga}
        print(f"made the pictures in {time.perf_counter() - start:.0f} s: {W} x {H} "
              + ", ".join(f"{n} {mb(s)}" for n, s in sizes.items() if not n.startswith("g"))
              + (f"; {GW} x {GH} " + ", ".join(f"{n} {mb(sizes[n])}" for n in giga)
                 if giga else "") + "\n", flush=True)
        # An 11 x 11 box as two passes of 11 ones divided by 11: blur --radius 5.
        with open(f"{d}/box.mat", "w") as f:
            f.write("11 1 11 0\n" + " ".join(["1"] * 11) + "\n")
        png_out = "[filter=all]"  # the tool's PNG size: both compress the same bytes

        def pair(src, ext, op, vq):
            i, o = f"{d}/{src}", f"{d}/out.{ext}"
            opt = "[Q=90]" if ext == "jpg" else png_out if ext == "png" else "[compression=lzw]" \
                if "tiled" not in src else "[tile,compression=lzw]"
            fxop = ["invert"] if op == "invert" else ["blur", "--radius", "5"]
            vop = ["invert", i, o + opt] if op == "invert" else \
                ["convsep", i, o + opt, f"{d}/box.mat"]
            return ([fx, *fxop, "--timings", i, o], ["vips", *vop] if vq else None)

        bare = {"big.jpg": ["djpeg", "-outfile", "/dev/null", f"{d}/big.jpg"],
                "big.png": [*me, "--bare-png", f"{d}/big.png"]}
        # (name, effects command, vips command or None, bare-decode key or None, repeats, goal)
        cases = []
        for src, ext in (("big.jpg", "jpg"), ("big.png", "png")):
            for op in ("invert", "blur"):
                e, v = pair(src, ext, op, True)
                up = ext.upper().replace("JPG", "JPEG")
                cases.append((f"{up} -> {op}{' r5' if op == 'blur' else ''} -> {up}",
                              e, v, src, args.repeat, "fast"))
        e, v = pair("core.png", "png", "invert", True)
        cases.append((f"one core: {CW}x{CH} PNG -> invert -> PNG", ["taskset", "-c", one, *e],
                      ["taskset", "-c", one, *v], None, args.repeat, "core"))
        for g in giga:
            ext = g.split(".")[1]
            for op in ("invert", "blur"):
                # blur writes PNG from the TIFFs: the TIFF writer has its case in invert, and
                # a failure of one does not leave the readers without a figure
                e, v = pair(g, "png" if op == "blur" else ext, op,
                            op == "invert" and (ext == "tif" or args.giga_vips_png))
                cases.append((f"{GW}x{GH} {g} -> {op}{' r5' if op == 'blur' else ''} -> "
                              f"{e[-1].rsplit('.', 1)[1].upper()}", e, v, None,
                              args.giga_repeat, "giga"))
        results = {}  # command -> [(seconds, peak)], and the effects run's last --timings
        stages = {}
        failed = {}  # command -> its last line on stderr
        rounds = max(c[4] for c in cases)
        for r in range(rounds):
            for cmd in bare.values():
                results.setdefault(tuple(cmd), []).append(run(cmd)[:2])
            for name, e, v, _, reps, _ in cases:
                if r >= reps:
                    continue
                for cmd in (e, v):
                    if cmd is None or tuple(cmd) in failed:
                        continue
                    # A refusal is a figure too: it goes into the table, and the rest runs.
                    seconds, peak, err, status = run(cmd, check=False)
                    out = f"{d}/out.{e[-1].rsplit('.', 1)[1]}"  # both write there
                    if status != 0:
                        failed[tuple(cmd)] = err.strip().splitlines()[-1:] or [f"exit {status}"]
                        if os.path.exists(out):
                            os.remove(out)
                        continue
                    results.setdefault(tuple(cmd), []).append((seconds, peak))
                    if cmd is e:
                        stages[name] = " ".join(re.findall(r"timings: (.*)", err)[-1:])
                    stages[(name, cmd is e)] = os.path.getsize(out)
                    os.remove(out)

        def med(cmd):
            runs = results[tuple(cmd)]
            return statistics.median(s for s, _ in runs), max(p for _, p in runs)

        bare_t = {k: med(c) for k, c in bare.items()}
        print(f"\nwall time median of {args.repeat} interleaved runs ({args.giga_repeat} at 1 GP)"
              ", peak resident memory the largest of them; load now "
              f"{' '.join(processor()[2])}")
        print(f"  bare decode: djpeg -outfile /dev/null big.jpg {bare_t['big.jpg'][0]:.2f} s "
              f"{mb(bare_t['big.jpg'][1])}; libpng rows alone big.png {bare_t['big.png'][0]:.2f} s "
              f"{mb(bare_t['big.png'][1])}")
        print("\n| case | effects | peak | vips | peak | effects / vips | effects / bare "
              "decode | goal |\n|---|---|---|---|---|---|---|---|")
        verdicts = []
        for name, e, v, src, _, goal in cases:
            te = pe = tv = None
            if tuple(e) in failed:
                cells = [name, f"failed: {failed[tuple(e)][0]}", ""]
            else:
                te, pe = med(e)
                cells = [name, f"{te:.2f} s", mb(pe)]
            if v is not None and tuple(v) in failed:
                cells += [f"failed: {failed[tuple(v)][0]}", ""]
            elif v is not None:
                tv, pv = med(v)
                cells += [f"{tv:.2f} s", mb(pv)]
            else:
                cells += ["", ""]
            cells.append(f"{te / tv:.2f}" if te and tv else "")
            cells.append(f"{te / bare_t[src][0]:.2f}" if te and src else "")
            if te is None:
                print("| " + " | ".join(cells) + " | missed (the tool failed) |")
                verdicts.append(False)
                continue
            if tv is None and goal != "giga":
                ok, text = False, "no vips figure"
            elif goal == "fast":
                bound = max(0.5 * tv, 1.1 * bare_t[src][0])
                ok = te <= bound and pe <= PEAK_GOAL
                text = (f"≤ {bound:.2f} s and ≤ 256 MB: "
                        f"{te / bound:.2f} × the time, {pe / PEAK_GOAL:.2f} × the memory")
            elif goal == "core":
                ok = te <= tv
                text = f"≤ 1.0 × vips: {te / tv:.2f}"
            else:
                ok = pe <= PEAK_GOAL
                text = f"≤ 256 MB: {pe / PEAK_GOAL:.2f} × it"
            if args.smallest:
                cells.append("(not judged at this size)")
            else:
                cells.append(("met" if ok else "missed") + f" ({text})")
                verdicts.append(ok)
            print("| " + " | ".join(cells) + " |")
        print("\nthe tool's own split (--timings of its last run) and output sizes (effects, vips):")
        for name, e, v, *_ in cases:
            if name not in stages:
                continue
            sv = stages.get((name, False))
            print(f"  {name:34} {stages[name]}; {mb(stages[(name, True)])}"
                  + (f", {mb(sv)}" if sv is not None else ""))
        if verdicts:
            print(f"\ngoals met: {sum(verdicts)} of {len(verdicts)}")
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    sys.exit(main())
