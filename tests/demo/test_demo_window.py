#!/usr/bin/python3
"""The demo window, end to end, in a private X server.

usage: test_demo_window.py DEMO_PROGRAM PICTURE.jpg

Runs the demo in a temporary folder that holds its own copy of the picture, checks the
window's size, place, caption and hints with the X tools, and compares every client pixel
of its screenshots with what the window must show: the background colour, and the picture
blurred (computed here, independently of the library) at (10, 10), clipped. Then it changes
the picture file, has the window repainted and checks the new picture is shown; likewise
for a 1 x 1 picture, a file that is no JPEG and a missing file, and a start without a
picture. Closing the window must end the program cleanly. Exits 77 (skipped) only when
there is no Xvfb.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import ctypes
import ctypes.util

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd  # noqa: E402

SKIP = 77
CAPTION = "GDI+  ガウシアンぼかし TEffects".encode("utf-8")
CLIENT_W, CLIENT_H = 304, 237
SCREEN_W, SCREEN_H = 1280, 1024
BACKGROUND = (240, 240, 240)
ORIGIN_X, ORIGIN_Y = 10, 10
RADIUS = 5
PICTURE = "PenguinsB.jpg"
WAIT = 20.0  # seconds to wait for the window to appear or repaint


class Failure(Exception):
    pass


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _end_with_test():
    """Run in each child: it gets SIGTERM when this test ends, also when killed."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def box_mean(rgb, radius):
    """Mean of each channel over the window of side 2 * radius + 1 around every pixel,
    clipped at the borders, rounded down."""
    h, w, _ = rgb.shape
    s = np.zeros((h + 1, w + 1, 3), np.int64)
    s[1:, 1:] = rgb.astype(np.int64).cumsum(0).cumsum(1)
    y = np.arange(h)
    x = np.arange(w)
    y0, y1 = np.maximum(y - radius, 0), np.minimum(y + radius, h - 1) + 1
    x0, x1 = np.maximum(x - radius, 0), np.minimum(x + radius, w - 1) + 1
    total = (
        s[y1][:, x1] - s[y0][:, x1] - s[y1][:, x0] + s[y0][:, x0]
    )
    count = ((y1 - y0)[:, None] * (x1 - x0)[None, :])[:, :, None]
    return (total // count).astype(np.uint8)


def expected_client(picture_path):
    """What the client area must show with this picture file (None: no picture)."""
    client = np.empty((CLIENT_H, CLIENT_W, 3), np.uint8)
    client[:, :] = BACKGROUND
    if picture_path is None:
        return client
    # Pillow reads JPEG with the same library and defaults as the demo: accurate integer
    # transform, smooth chroma upsampling.
    with Image.open(picture_path) as im:
        rgb = np.asarray(im.convert("RGB"))
    blurred = box_mean(rgb, RADIUS)
    h = min(blurred.shape[0], CLIENT_H - ORIGIN_Y)
    w = min(blurred.shape[1], CLIENT_W - ORIGIN_X)
    client[ORIGIN_Y : ORIGIN_Y + h, ORIGIN_X : ORIGIN_X + w] = blurred[:h, :w]
    return client


def make_picture(path, w, h, seed):
    """A JPEG with structure at every scale, so that a wrong blur or offset shows."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    rgb = np.dstack(
        [
            (xx * 255 // max(w - 1, 1)),
            (yy * 255 // max(h - 1, 1)),
            ((xx // 7 + yy // 5) % 2) * 200 + 20,
        ]
    ).astype(np.int64)
    rgb += rng.integers(-30, 31, rgb.shape)
    Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB").save(path, "JPEG", quality=85)


class XSession:
    """A private X server and the X tools pointed at it; stops what it started."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.xvfb = None
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp",
             # Without it the server resets when its last client leaves (the probe below),
             # and a client that connects during the reset is refused.
             "-noreset"],
            pass_fds=(write_fd,),
            preexec_fn=_end_with_test,
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.workdir, "xvfb.log"), "wb"),
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise Failure("Xvfb did not start (see xvfb.log)")
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
        self.env["DISPLAY"] = ":" + display
        # On a loaded two-core machine the demo once found no server behind the display
        # just written ("x11 not available"): it starts only once an X tool was answered.
        deadline = time.monotonic() + WAIT
        while subprocess.run(["xprop", "-root", "-display", self.env["DISPLAY"]],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                raise Failure("Xvfb answers no client (see xvfb.log)")
            time.sleep(0.05)

    def stop(self):
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    def run(self, *args, check=True):
        r = subprocess.run(args, env=self.env, capture_output=True, timeout=30)
        if check and r.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout

    def screenshot(self, window):
        path = os.path.join(self.workdir, "shot.xwd")
        self.run("xwd", "-silent", "-id", window, "-out", path)
        with open(path, "rb") as f:
            return xwd.read(f.read())

    def property_bytes(self, window, name):
        """The bytes of an 8-bit property, and its type."""
        out = self.run("xprop", "-id", window, "-f", name, "8x", " $0+", name).decode()
        m = re.match(re.escape(name) + r"\(([^)]*)\) (.*)", out.strip())
        if not m:
            raise Failure(f"{name} not set: {out.strip()}")
        return m.group(1), bytes(int(v, 16) for v in m.group(2).split(", "))


class Demo:
    def __init__(self, session, program, folder):
        self.session = session
        env = dict(session.env, SDL_VIDEODRIVER="x11", LC_ALL="C.UTF-8")
        # In a sanitizer build: D-Bus, which SDL starts, keeps memory to the end.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        lsan = [os.environ.get("LSAN_OPTIONS"), f"suppressions={supp}", "print_suppressions=0"]
        env["LSAN_OPTIONS"] = ":".join(filter(None, lsan))
        self.log = open(os.path.join(session.workdir, "demo.log"), "wb")
        self.proc = subprocess.Popen([program], cwd=folder, env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=_end_with_test)
        self.window = None

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure(f"the demo ended with {self.proc.returncode}: {self.output()}")

    def output(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")

    def find_window(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.alive()
            out = self.session.run("xdotool", "search", "--onlyvisible", "--pid",
                                   str(self.proc.pid), check=False).split()
            if out:
                if len(out) != 1:
                    raise Failure(f"expected one window, found {len(out)}")
                self.window = out[0].decode()
                return self.window
            time.sleep(0.05)
        raise Failure("the demo's window did not appear")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                return self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise Failure("the demo did not end on SIGTERM")
        return self.proc.returncode


def wait_for_client(session, demo, expected, what):
    """Polls screenshots until the client area shows exactly what it must."""
    deadline = time.monotonic() + WAIT
    while True:
        demo.alive()
        shot = session.screenshot(demo.window)
        if shot.shape == expected.shape and np.array_equal(shot, expected):
            return
        if time.monotonic() > deadline:
            break
        time.sleep(0.05)
    for name, image in (("actual", shot), ("expected", expected)):
        Image.fromarray(image).save(f"demo_window_{what}_{name}.png")
    if shot.shape != expected.shape:
        raise Failure(f"{what}: screenshot is {shot.shape}, expected {expected.shape}")
    diff = np.argwhere(np.any(shot != expected, axis=2))
    y, x = diff[0]
    raise Failure(
        f"{what}: {len(diff)} client pixels differ; first at ({x}, {y}): "
        f"{tuple(shot[y, x])} instead of {tuple(expected[y, x])} "
        f"(images saved as demo_window_{what}_*.png)"
    )


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display_name, window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def close_and_check(session, demo):
    close_window(session.env["DISPLAY"], demo.window)
    try:
        code = demo.proc.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the demo did not end when its window was closed")
    if code != 0:
        raise Failure(f"the demo ended with {code}: {demo.output()}")
    if demo.output():
        raise Failure(f"the demo reported errors: {demo.output()}")


def repaint(session, demo):
    session.run("xdotool", "windowunmap", "--sync", demo.window)
    session.run("xdotool", "windowmap", "--sync", demo.window)


def check_window(session, window):
    info = session.run("xwininfo", "-id", window).decode()
    fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", info, re.M))
    size = int(fields["Width"]), int(fields["Height"])
    if size != (CLIENT_W, CLIENT_H):
        raise Failure(f"client area is {size}, expected {(CLIENT_W, CLIENT_H)}")
    place = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
    centre = (SCREEN_W - CLIENT_W) // 2, (SCREEN_H - CLIENT_H) // 2
    if place != centre:
        raise Failure(f"window at {place}, expected centred at {centre}")

    kind, name = session.property_bytes(window, "_NET_WM_NAME")
    if kind != "UTF8_STRING" or name != CAPTION:
        raise Failure(f"_NET_WM_NAME is {kind} {name!r}, expected {CAPTION!r}")
    # The legacy title is in the encoding its type names: STRING is Latin-1, so the
    # caption needs the locale's encoding (UTF-8 here).
    kind, legacy = session.property_bytes(window, "WM_NAME")
    encodings = {"STRING": "latin-1", "UTF8_STRING": "utf-8", "UTF-8": "utf-8"}
    if kind not in encodings or legacy.decode(encodings[kind]) != CAPTION.decode("utf-8"):
        raise Failure(f"WM_NAME is {kind} {legacy!r}, which does not read {CAPTION!r}")

    hints = session.run("xprop", "-id", window, "WM_NORMAL_HINTS").decode()
    low = re.search(r"minimum size: (\d+) by (\d+)", hints)
    high = re.search(r"maximum size: (\d+) by (\d+)", hints)
    if not low or not high or low.groups() != high.groups() or \
            tuple(map(int, low.groups())) != (CLIENT_W, CLIENT_H):
        raise Failure(f"window is resizable: {hints.strip()}")

    motif = session.run("xprop", "-id", window, "_MOTIF_WM_HINTS").decode()
    values = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", motif)]
    if len(values) != 5:
        raise Failure(f"no window-manager functions set: {motif.strip()}")
    flags, functions, decorations = values[:3]
    move, minimise, maximise, close = 1 << 2, 1 << 3, 1 << 4, 1 << 5
    if flags & 3 != 3 or functions != move | close or decorations & (3 << 5):
        raise Failure(f"window offers more than move and close: {motif.strip()}")

    transient = session.run("xprop", "-id", window, "WM_TRANSIENT_FOR").decode()
    if "not found" not in transient:
        raise Failure(f"main window is transient, kept off the task bar: {transient.strip()}")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    program, picture = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed: skipped")
        return SKIP
    for tool in ("xwd", "xwininfo", "xprop", "xdotool"):
        if shutil.which(tool) is None:
            print(f"FAILED: {tool} is not installed (scripts/install-deps.sh installs it)")
            return 1

    # A test stopped from outside still stops what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    workdir = tempfile.mkdtemp(prefix="demo-window-")
    session = XSession(workdir)
    demo = None
    try:
        session.start()
        folder = os.path.join(workdir, "run")
        os.mkdir(folder)
        target = os.path.join(folder, PICTURE)
        shutil.copyfile(picture, target)

        demo = Demo(session, program, folder)
        window = demo.find_window()
        wait_for_client(session, demo, expected_client(picture), "first_paint")
        check_window(session, window)

        def replace(write):
            staged = os.path.join(workdir, "staged")
            write(staged)
            os.replace(staged, target)

        replace(lambda p: make_picture(p, 150, 90, 1))
        repaint(session, demo)
        wait_for_client(session, demo, expected_client(target), "new_picture")

        replace(lambda p: make_picture(p, 1, 1, 2))
        repaint(session, demo)
        wait_for_client(session, demo, expected_client(target), "one_pixel")

        replace(lambda p: open(p, "wb").write(b"this is not a JPEG file\n" * 10))
        repaint(session, demo)
        wait_for_client(session, demo, expected_client(None), "not_a_picture")

        os.remove(target)
        repaint(session, demo)
        wait_for_client(session, demo, expected_client(None), "missing_picture")

        # Closing the window ends the program; no paint may have failed, not even without
        # a picture.
        close_and_check(session, demo)

        # Started without a picture: background only, and nothing to report.
        empty = os.path.join(workdir, "empty")
        os.mkdir(empty)
        demo = Demo(session, program, empty)
        demo.find_window()
        wait_for_client(session, demo, expected_client(None), "start_without_picture")
        close_and_check(session, demo)
        print("demo window: size, place, caption, hints, six paints and closing as expected")
        return 0
    except Failure as e:
        print(f"FAILED: {e}")
        if demo:
            print(f"demo output:\n{demo.output()}")
        log = os.path.join(workdir, "xvfb.log")
        if os.path.exists(log):
            print("Xvfb output:\n" + open(log, errors="replace").read())
        return 1
    finally:
        if demo:
            try:
                demo.stop()
            except Failure:
                pass
        session.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
