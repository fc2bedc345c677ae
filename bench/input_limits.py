#!/usr/bin/python3
"""How fast and in how much memory the tool refuses hostile inputs: every stream of
tests/hardening/streams.py through a pipe, JPEG fill bytes of growing length (header scanning
must stay linear), and a regular file over --max-input-bytes. Prints one line per case:
wall time, the tool's CPU time, its peak resident memory, its exit status.

    bench/input_limits.py build/tools/effects/effects
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "hardening"))
import streams  # noqa: E402


def report(name, seconds, usage, status):
    # Wall time includes the writer's pace; the tool's own share is its CPU time.
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{name:48s} wall {seconds * 1000:7.1f} ms  cpu {cpu * 1000:7.1f} ms  "
          f"peak {usage.ru_maxrss / 1024:6.1f} MB  exit {status}")


def main():
    effects = sys.argv[1]
    out = os.path.join(tempfile.mkdtemp(prefix="effects-limits-"), "out.png")
    cases = [(name, head, repeat, None) for name, head, repeat, _ in streams.STREAMS]
    for megabytes in [5, 10, 40]:
        cases.append((f"JPEG start, then {megabytes} MB of fill bytes", b"\xff\xd8",
                      b"\xff" * (1 << 16), megabytes << 20))
    cases.append(("PNG of 4096 x 4096, then chunks without end", streams.png_head(4096, 4096),
                  streams.UNKNOWN_CHUNK, None))
    for name, head, repeat, total in cases:
        start = time.perf_counter()
        status, _, usage = streams.run_stream(effects, ["invert", *streams.LIMITS, "-", out], head, repeat,
                                              total if total is not None else 4 << 30)
        report(name, time.perf_counter() - start, usage, status)
    # A regular file past the byte limit is refused by its size, before it is read.
    big = out + ".big.png"
    with open(big, "wb") as f:
        f.write(streams.png_head(8192, 8192))
        f.truncate(300 << 20)
    start = time.perf_counter()
    pid = os.spawnv(os.P_NOWAIT, effects, [effects, "invert", big, out])
    _, status, usage = os.wait4(pid, 0)
    report("a 300 MB file, default --max-input-bytes", time.perf_counter() - start, usage,
           os.waitstatus_to_exitcode(status))
    os.remove(big)


if __name__ == "__main__":
    main()
