#!/usr/bin/env python3
"""korvax as a screensaver module on private Xvfb servers: --root, --window-id into windows this
test makes (a 640x400 one and a 200x150 preview, whose title is averaged down), its pace, SIGTERM,
bad window ids, a server that goes away and the -fps box. Everything is read back from the X
server's own picture of the windows. Given several cases, it runs them at once, each in a process
of its own.

usage: xhack_window.py KORVAX CASE...   (CASE: one of CASES below)"""

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import (BLACK, Failure, XImage, bright_count, check,  # noqa: E402
                            image_pixels, ipc_apart, start_xvfb)

SKIP = 77
PAPER = 0xFFFFFF  # the background of the windows the test makes: korvax must paint it black
TITLE = (160, 90, 480, 240)
CAR_COLUMNS = (288, 9, 423, 399)
# Right of the car columns nothing is ever drawn in the race; a margin keeps the small preview's
# rounding out of it.
RIGHT_OF_CARS = (432, 9, 639, 399)


def covering(v, size, picture):
    """The first of `size` window pixels whose nearest picture pixel is v or after it."""
    return (2 * v * size + picture - 1) // (2 * picture)


def picture_area(w, h):
    """Where the 640x400 picture sits in a w x h window: as large as fits, centred."""
    if w * 400 <= h * 640:
        pw, ph = w, w * 400 // 640
    else:
        pw, ph = h * 640 // 400, h
    return ((w - pw) // 2, (h - ph) // 2, pw, ph)


class Shot:
    """A window's pixels (an array of 0xRRGGBB words, row by row), read in picture coordinates
    through the picture area."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels
        self.area = picture_area(width, height)

    def window_rows(self, x0, y0, x1, y1):
        return (self.pixels[y * self.width + x0: y * self.width + x1] for y in range(y0, y1))

    def window_count(self, colour, x0, y0, x1, y1):
        return sum(row.count(colour) for row in self.window_rows(x0, y0, x1, y1))

    def window_ink(self, x0, y0, x1, y1):
        return (x1 - x0) * (y1 - y0) - self.window_count(BLACK, x0, y0, x1, y1)

    def window_box(self, x0, y0, x1, y1):
        """The window pixels that show picture pixels x0..x1, y0..y1."""
        ax, ay, aw, ah = self.area
        return (ax + covering(x0, aw, 640), ay + covering(y0, ah, 400),
                ax + covering(x1 + 1, aw, 640), ay + covering(y1 + 1, ah, 400))

    def size(self, *box):
        x0, y0, x1, y1 = self.window_box(*box)
        return (x1 - x0) * (y1 - y0)

    def ink(self, *box):
        return self.window_ink(*self.window_box(*box))

    def bright(self, *box):
        return sum(bright_count(row) for row in self.window_rows(*self.window_box(*box)))

    def letterbox_ink(self):
        """Pixels that are not black outside the picture area."""
        ax, ay, aw, ah = self.area
        bands = [(0, 0, self.width, ay), (0, ay + ah, self.width, self.height),
                 (0, ay, ax, ay + ah), (ax + aw, ay, self.width, ay + ah)]
        return sum(self.window_ink(*b) for b in bands)


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Server:
    """A private Xvfb and just what the test needs of Xlib."""

    def __init__(self, size, *extra, apart=None):
        self.proc, self.display = start_xvfb(size + "x24", *extra, apart=apart)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XSCREENSAVER_WINDOW", None)
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateWindow.restype = ctypes.c_ulong
        x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                                    ctypes.c_void_p]
        for name in ("XMapWindow", "XUnmapWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                      ctypes.c_int]
        self.dpy = x.XOpenDisplay(self.display.encode())
        check(self.dpy, "cannot open display " + self.display)
        self.root = x.XDefaultRootWindow(self.dpy)

    def window(self, x, y, w, h):
        """A mapped window of ours with a white background: korvax must paint all of it."""
        attrs = XSetWindowAttributes()
        attrs.background_pixel = PAPER
        attrs.override_redirect = 1
        CWBackPixel, CWOverrideRedirect = 1 << 1, 1 << 9
        win = self.x.XCreateWindow(self.dpy, self.root, x, y, w, h, 0, 0, 1, None,
                                   CWBackPixel | CWOverrideRedirect, ctypes.byref(attrs))
        self.x.XMapWindow(self.dpy, win)
        self.x.XSync(self.dpy, 0)
        return win

    def mark_virtual_root(self, window, root=None):
        """What a window manager with a virtual root does: __SWM_VROOT on its window, naming
        that window (or `root`)."""
        atom = self.x.XInternAtom(self.dpy, b"__SWM_VROOT", 0)
        value = ctypes.c_ulong(root or window)
        XA_WINDOW, PropModeReplace = 33, 0
        self.x.XChangeProperty(self.dpy, window, atom, XA_WINDOW, 32, PropModeReplace,
                               ctypes.byref(value), 1)
        self.x.XSync(self.dpy, 0)

    def whiten(self, window):
        """The window's background white, and shown."""
        self.x.XSetWindowBackground(self.dpy, window, PAPER)
        self.x.XClearWindow(self.dpy, window)
        self.x.XSync(self.dpy, 0)

    def root_drawn_on(self, korvax, env, note):
        """A few frames of --root with `env`: status 0, and the root window, white before, black
        all over after (the picture is still black this early)."""
        self.whiten(self.root)
        p = subprocess.run([korvax, "--root", "--frames", "3"], env=env, capture_output=True,
                           text=True, timeout=10)
        check(p.returncode == 0, "%s: status %d, said %r" % (note, p.returncode, p.stderr))
        pixels = self.shot(self.root).pixels
        left = len(pixels) - pixels.count(BLACK)
        check(left == 0, "%s: %d pixels of the root window not drawn on" % (note, left))

    def attributes(self, window):
        a = XWindowAttributes()
        check(self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)), "no such window")
        return (a.x, a.y, a.width, a.height, a.border_width, a.map_state, a.override_redirect,
                a.bit_gravity, a.win_gravity, a.backing_store, a.colormap,
                a.do_not_propagate_mask)

    def shot(self, window):
        a = XWindowAttributes()
        self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a))
        w, h = a.width, a.height
        pixels = image_pixels(self.x, self.x.XGetImage(self.dpy, window, 0, 0, w, h, 0xFFFFFFFF,
                                                       2), w, h)
        return Shot(w, h, pixels)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


class Korvax:
    def __init__(self, korvax, server, args, env=None):
        self.proc = subprocess.Popen([korvax] + args, env=env or server.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def alive(self):
        return self.proc.poll() is None

    def end(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()


def wait_for(server, window, run, what, condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        if not run.alive():
            raise Failure("korvax ended while waiting for %s: %s"
                          % (what, run.proc.stderr.read().decode(errors="replace")))
        shot = server.shot(window)
        if condition(shot):
            return shot
        check(time.monotonic() < deadline, "timed out waiting for " + what)
        time.sleep(0.03)


def title_shown(server, window, run, note):
    """The title comes up in the picture area; the window around the picture, white until
    korvax paints it, is black."""
    def title(s):
        # Title letters, not the window's own white before korvax has painted it.
        painted = s.letterbox_ink() == 0 and s.bright(*TITLE) < s.size(*TITLE) // 4
        return painted and s.bright(*TITLE) > 0
    return wait_for(server, window, run, "the title " + note, title, 20)


def title_then_race(server, window, run, note):
    """The title, then cars in the car columns and nothing right of them, nor around the
    picture."""
    title_shown(server, window, run, note)
    wait_for(server, window, run, "cars in the car columns " + note,
             lambda s: s.ink(*RIGHT_OF_CARS) == 0 and s.ink(*CAR_COLUMNS) >= 20, 30)
    for _ in range(5):
        race = server.shot(window)
        check(race.ink(*RIGHT_OF_CARS) == 0, "ink right of the car columns " + note)
        check(race.letterbox_ink() == 0, "ink outside the picture in the race " + note)
        time.sleep(0.1)
    return race


# The race at a high frame rate: the title is over within a second or two.
FAST = ["--seed", "5", "--hz", "400"]


def case_root(korvax):
    """--root on the root window itself; with XSCREENSAVER_WINDOW empty, which is not set; and
    with a virtual root mark that names a window that is gone, where the real root is meant."""
    server = Server("1024x768")
    try:
        server.root_drawn_on(korvax, dict(server.env, XSCREENSAVER_WINDOW=""),
                             "--root with XSCREENSAVER_WINDOW empty")
        marked, gone = server.window(0, 0, 10, 10), server.window(0, 0, 10, 10)
        server.x.XUnmapWindow(server.dpy, marked)
        server.mark_virtual_root(marked, gone)
        server.x.XDestroyWindow(server.dpy, gone)
        server.root_drawn_on(korvax, server.env, "--root with a stale __SWM_VROOT")
        server.x.XDestroyWindow(server.dpy, marked)
        run = Korvax(korvax, server, ["-root"] + FAST)
        try:
            shot = title_then_race(server, server.root, run, "on the 1024x768 root window")
            check(shot.area == (0, 64, 1024, 640), "root picture area %r" % (shot.area,))
        finally:
            run.end()
    finally:
        server.close()


def case_roots(korvax):
    """--root where the root is someone else's: XSCREENSAVER_WINDOW when it is set, a desktop's
    own window marked as the virtual root. Where the title shows tells where korvax draws."""
    server = Server("1024x768")
    try:
        # XSCREENSAVER_WINDOW: that window, and the root (whitened before) stays as it was.
        server.whiten(server.root)
        win = server.window(100, 100, 320, 240)
        before = server.attributes(win)
        run = Korvax(korvax, server, ["--root"] + FAST,
                     dict(server.env, XSCREENSAVER_WINDOW=hex(win)))
        try:
            title_shown(server, win, run, "in XSCREENSAVER_WINDOW")
            check(server.attributes(win) == before, "korvax changed a window it did not make")
            root = server.shot(server.root)
            bands = [(0, 0, 1024, 100), (0, 340, 1024, 768), (0, 100, 100, 340),
                     (420, 100, 1024, 340)]
            check(all(root.window_count(PAPER, x0, y0, x1, y1) == (x1 - x0) * (y1 - y0)
                      for x0, y0, x1, y1 in bands),
                  "with XSCREENSAVER_WINDOW set the root window was drawn on")
        finally:
            run.end()
        server.x.XDestroyWindow(server.dpy, win)
        # The virtual root.
        desk = server.window(0, 0, 1024, 768)
        server.mark_virtual_root(desk)
        run = Korvax(korvax, server, ["--root"] + FAST)
        try:
            shot = title_shown(server, desk, run, "on a virtual root")
            check(shot.area == (0, 64, 1024, 640), "virtual root picture area %r" % (shot.area,))
        finally:
            run.end()
    finally:
        server.close()


def case_windows(korvax):
    """--window-id into a 640x400 window, which its owner then widens, and then heightens."""
    server = Server("1024x768")
    try:
        win = server.window(10, 10, 640, 400)
        before = server.attributes(win)
        run = Korvax(korvax, server, ["--window-id", str(win)] + FAST)
        try:
            race = title_then_race(server, win, run, "in a 640x400 window")
            check(race.area == (0, 0, 640, 400), "640x400 area %r" % (race.area,))
            check(server.attributes(win) == before, "korvax changed the 640x400 window")
            # Wider, then taller only: the picture follows, centred, black around it.
            for size, area in (((800, 400), (80, 0, 640, 400)), ((800, 600), (0, 50, 800, 500))):
                server.x.XResizeWindow(server.dpy, win, *size)
                server.x.XSync(server.dpy, 0)
                moved = wait_for(server, win, run, "the picture in the window made %dx%d" % size,
                                 lambda s: (s.width, s.height) == size and
                                 s.letterbox_ink() == 0 and s.ink(*CAR_COLUMNS) >= 20, 5)
                check(moved.area == area, "%dx%d: area %r" % (size + (moved.area,)))
        finally:
            run.end()
    finally:
        server.close()


def picture_in_window(korvax, server, prefix, args, w, h, note):
    """title_then_race in a w x h window of `server`, korvax run as `prefix` + korvax + args."""
    try:
        win = server.window(10, 10, w, h)
        before = server.attributes(win)
        command = prefix + [korvax] + args + [hex(win)] + FAST
        run = Korvax(command[0], server, command[1:])
        try:
            race = title_then_race(server, win, run, note)
            check(race.area == picture_area(w, h), "%s: area %r" % (note, race.area))
            check(server.attributes(win) == before, "korvax changed the window " + note)
        finally:
            run.end()
    finally:
        server.close()


def case_preview(korvax):
    """A settings dialog's 200x150 preview, the other spelling of the option."""
    picture_in_window(korvax, Server("1024x768"), [], ["-window-id"], 200, 150,
                      "in a 200x150 preview")


def averaged_down(rgb, w, h):
    """A 640x400 RGB picture made w x h by the reference formula: each pixel the average of the
    picture pixels it covers, weighed by how much of each it covers (one axis, then the other)."""
    def weights(size, picture):
        taps = []
        for o in range(size):
            lo, hi = o * picture / size, (o + 1) * picture / size
            taps.append([(i, min(hi, i + 1) - max(lo, i)) for i in range(int(lo), min(
                picture, int(hi) + 1)) if min(hi, i + 1) > max(lo, i)])
        return taps
    across, down = weights(w, 640), weights(h, 400)
    rows = [[[sum(rgb[3 * (y * 640 + i) + c] * wt for i, wt in taps) * w / 640
              for c in range(3)] for taps in across] for y in range(400)]
    return [[[sum(rows[i][x][c] * wt for i, wt in taps) * h / 400 for c in range(3)]
             for x in range(w)] for taps in down]


def case_averaged(korvax):
    """The title in a 200x150 preview is the picture averaged down: each host pixel close to the
    average of what it covers, so that the letters' one-pixel strokes come out as connected grey
    strokes, not as the dots that sampling leaves of them."""
    tmp = tempfile.mkdtemp()
    server = Server("1024x768")
    run = None
    try:
        # Wait 140 is in the title's steady middle (from about wait 100 to 180).
        shot_path = os.path.join(tmp, "title.png")
        subprocess.run([korvax, "--headless", "--seed", "5", "--frames", "140", "--shot",
                        "140:" + shot_path], check=True)
        from wayland_session import png_rgb
        _, _, rgb = png_rgb(shot_path)
        ax, ay, aw, ah = picture_area(200, 150)
        want = averaged_down(rgb, aw, ah)
        win = server.window(10, 10, 200, 150)
        run = Korvax(korvax, server, ["--window-id", hex(win), "--seed", "5", "--hz", "100"])

        def off(shot):
            """How far the title's part of the shot is from the reference, at worst."""
            worst = 0
            for y in range(ah):
                for x in range(aw):
                    word = shot.pixels[(ay + y) * shot.width + ax + x]
                    got = ((word >> 16) & 255, (word >> 8) & 255, word & 255)
                    worst = max(worst, max(abs(g - v) for g, v in zip(got, want[y][x])))
            return worst
        closest = [256]

        def matches(shot):
            if shot.letterbox_ink() != 0 or shot.ink(*TITLE) == 0:  # painted, the title up
                return False
            closest[0] = min(closest[0], off(shot))
            return closest[0] <= 3
        try:
            wait_for(server, win, run, "the averaged title", matches, 20)
        except Failure:
            raise Failure("the 200x150 title is %d levels from the average at best" % closest[0])
    finally:
        if run:
            run.end()
        server.close()
        shutil.rmtree(tmp, ignore_errors=True)


def case_plain(korvax):
    """A server without shared memory gets the picture through plain image requests."""
    picture_in_window(korvax, Server("640x400", "-extension", "MIT-SHM"), [], ["--window-id"],
                      320, 200, "without shared memory")


def case_apart(korvax):
    """Nor where the server cannot reach korvax's memory (an IPC namespace of its own), though it
    has memory of its own under the numbers korvax's gets."""
    prefix = ipc_apart()
    if prefix:
        picture_in_window(korvax, Server("640x400", apart=prefix), prefix, ["--window-id"],
                          320, 200, "with memory the server cannot reach")


def case_pace(korvax):
    """A frame that shows nothing new may be reported a frame early, never more: 200 waits, the
    title standing still through most of them, take at least 198 frame periods."""
    server = Server("640x400")
    try:
        win = server.window(10, 10, 320, 200)
        started = time.monotonic()
        p = subprocess.run([korvax, "--window-id", hex(win), "--frames", "200"] + FAST,
                           env=server.env, capture_output=True, text=True, timeout=30)
        took = time.monotonic() - started
        check(p.returncode == 0, "--frames 200: status %d, said %r" % (p.returncode, p.stderr))
        check(took >= 198 / 400, "200 frames at 400 Hz took %.2f s: the module ran ahead of "
              "real time" % took)
    finally:
        server.close()


# The --fps box in host pixels, at the bottom left corner of the picture area.
FPS_BOX = (120, 61)


def case_fps(korvax):
    """-fps draws its box in the picture's bottom left corner and nowhere else: with the
    information screen standing still (a program argument, and no key ever comes), the window
    shows what it shows without -fps but for the box, whose lines are taken again while the
    picture stands still."""
    server = Server("640x400")
    try:
        win = server.window(0, 0, 400, 300)
        area = picture_area(400, 300)
        bw, bh = min(FPS_BOX[0], area[2]), min(FPS_BOX[1], area[3])
        box = (area[0], area[1] + area[3] - bh, area[0] + bw, area[1] + area[3])

        def still(args, condition, what):
            """The window once korvax has painted all of it (the box's white text aside) and
            `condition` holds."""
            server.whiten(win)
            run = Korvax(korvax, server, ["-window-id", hex(win)] + args + ["--", "x"])
            try:
                painted = lambda s: PAPER not in outside(s) and s.ink(0, 0, 639, 399) > 0
                shot = wait_for(server, win, run, what, lambda s: painted(s) and condition(s), 10)
                return shot, run
            except BaseException:
                run.end()
                raise

        def outside(s):
            return [p for i, p in enumerate(s.pixels)
                    if not (box[0] <= i % s.width < box[2] and box[1] <= i // s.width < box[3])]

        def inside(s):
            return list(s.window_rows(*box))

        plain, run = still([], lambda s: True, "the information screen")
        time.sleep(0.3)
        check(server.shot(win).pixels == plain.pixels and PAPER not in plain.pixels,
              "the information screen does not stand still, or leaves the window unpainted")
        run.end()
        want = outside(plain)
        first, run = still(["-fps"], lambda s: outside(s) == want,
                           "the information screen with -fps")
        try:
            check(inside(first) != inside(plain), "-fps left the corner as it was")
            white = sum(row.count(0xFFFFFF) for row in inside(first))
            check(white >= 100, "-fps: %d white pixels of text in the corner" % white)
            again = wait_for(server, win, run, "the -fps box taken again",
                             lambda s: inside(s) != inside(first), 5)
            check(outside(again) == want, "-fps changed the picture outside its corner")
        finally:
            run.end()
    finally:
        server.close()


def catches_sigterm(run, timeout=10):
    """Waits until the process has set its handler for SIGTERM (its caught-signals mask in
    /proc): from then on the moment a signal comes is the test's, not the loader's. On a busy
    machine a process may take longer than the earliest moment below to get that far."""
    deadline = time.monotonic() + timeout
    bit = 1 << (signal.SIGTERM - 1)
    while run.alive() and time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % run.proc.pid) as f:
                caught = next(line for line in f if line.startswith("SigCgt:"))
            if int(caught.split()[1], 16) & bit:
                return True
        except (OSError, StopIteration):
            pass
        time.sleep(0.005)
    return False


def signalled(run, after):
    """SIGTERM `after` seconds once the run has set its handler: (its status, how long it took
    to end), or a message saying what went wrong."""
    if not catches_sigterm(run) and run.alive():
        run.end()
        return "korvax never set its SIGTERM handler"
    time.sleep(after)
    if not run.alive():
        return "korvax ended by itself: " + run.proc.stderr.read().decode(errors="replace")
    sent = time.monotonic()
    run.proc.send_signal(signal.SIGTERM)
    try:
        status = run.proc.wait(2)
    except subprocess.TimeoutExpired:
        run.end()
        return "korvax did not end on SIGTERM"
    return status, time.monotonic() - sent


STATS_LINE = re.compile(r"korvax: stats: \d+ frames presented on time, \d+ late, \d+ dropped, "
                        r"longest gap [\d.]+ ms .* wake-ups a second\n")


def case_signal(korvax):
    """SIGTERM ends the module with status 0, whatever it is doing: in the title's fades, in the
    race, in the middle of sending a picture (twenty runs at 400 Hz, ten at a time, half of them
    on the root, each stopped at its own moment); and asleep, at once rather than at its next
    wake-up: at 1 Hz it sleeps a second or two at a time, and a signal 0.2 s after the start
    must end it within 0.4 s. With --stats it says its line first."""
    server = Server("320x240")
    try:
        win = server.window(0, 0, 200, 150)
        failed = []

        def lane(cycles, hz, after, within):
            for cycle in cycles:
                args = ["--root"] if cycle % 2 else ["--window-id", hex(win)]
                stats = ["--stats"] if cycle % 4 < 2 else []
                run = Korvax(korvax, server, args + stats + ["--seed", str(cycle), "--hz", hz])
                got = signalled(run, after(cycle))
                if isinstance(got, str):
                    failed.append("cycle %d: %s" % (cycle, got))
                    return
                said = run.proc.stderr.read().decode(errors="replace")
                if not (STATS_LINE.fullmatch(said) if stats else said == ""):
                    failed.append("cycle %d: SIGTERM%s said %r" % (
                        cycle, " with --stats" if stats else "", said))
                if got[0] != 0:
                    failed.append("cycle %d: SIGTERM gave status %d" % (cycle, got[0]))
                if got[1] > within:
                    failed.append("cycle %d at %s Hz: ended %.0f ms after SIGTERM" % (
                        cycle, hz, got[1] * 1000))
        busy = [((first, first + 10), "400", lambda c: 0.15 + 0.05 * (c % 10), 2)
                for first in range(10)]
        asleep = [((20 + target,), "1", lambda c: 0.2, 0.4) for target in range(2)]
        lanes = [threading.Thread(target=lane, args=a) for a in busy + asleep]
        for t in lanes:
            t.start()
        for t in lanes:
            t.join()
        check(not failed, "; ".join(failed))
        # Ended while it waits for a display that never answers, it says its line too: no frames.
        said = stopped_while_opening(korvax, ["--root", "--stats"])
        check(said.startswith("korvax: stats: 0 frames presented on time,") and
              STATS_LINE.fullmatch(said), "SIGTERM before the run began said %r" % said)
    finally:
        server.close()


def stopped_while_opening(korvax, args):
    """What korvax says when SIGTERM comes while it opens a display whose server takes the
    connection and never answers; its status must be 0."""
    mute = socket.socket()
    for number in range(80, 100):
        try:
            mute.bind(("127.0.0.1", 6000 + number))
            break
        except OSError:
            continue
    else:
        raise Failure("no free X display port for a server that never answers")
    try:
        mute.listen()
        env = dict(os.environ, DISPLAY="127.0.0.1:%d" % number)
        run = subprocess.Popen([korvax] + args, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        mute.settimeout(10)
        connection, _ = mute.accept()
        with connection:
            time.sleep(0.2)
            run.send_signal(signal.SIGTERM)
            status = run.wait(5)
        check(status == 0, "SIGTERM while opening the display gave status %d" % status)
        return run.stderr.read().decode(errors="replace")
    finally:
        mute.close()


def case_errors(korvax):
    server = Server("640x400")
    try:
        cases = [(["--window-id", "abc"], {}, "not 'abc'"),
                 (["-window-id", "12abc"], {}, "not '12abc'"),
                 (["--window-id", "0x7ffffff0"], {}, "no window 0x7ffffff0"),
                 (["--root"], {"XSCREENSAVER_WINDOW": "junk"}, "XSCREENSAVER_WINDOW"),
                 (["--root"], {"XSCREENSAVER_WINDOW": "4000000"}, "no window 4000000")]
        for args, env, says in cases:
            p = subprocess.run([korvax] + args, env=dict(server.env, **env), capture_output=True,
                               text=True, timeout=10)
            check(p.returncode == 1 and says in p.stderr and p.stderr.count("\n") == 1,
                  "%s: status %d, message %r" % (args, p.returncode, p.stderr))
        # The X server goes away under a running module, once it draws: a message and a
        # non-zero status, soon.
        server.whiten(server.root)
        run = Korvax(korvax, server, ["--root", "--hz", "100"])
        wait_for(server, server.root, run, "the root window drawn on",
                 lambda s: s.window_count(PAPER, 0, 0, s.width, s.height) == 0, 10)
        server.close()
        try:
            status = run.proc.wait(3)
        except subprocess.TimeoutExpired:
            run.end()
            raise Failure("korvax hangs when the X server goes away")
        err = run.proc.stderr.read().decode(errors="replace")
        check(status != 0 and "lost the connection" in err,
              "server gone: status %d, message %r" % (status, err))
    finally:
        server.close()


def case_icon(korvax):
    """-window opens a window of korvax's own, which shows the installed icon: the 64x64 one the
    build draws with --dump-assets, pixel for pixel."""
    server = Server("1024x768")
    tmp = tempfile.mkdtemp(prefix="korvax-icon-")
    run = None
    try:
        check(subprocess.run([korvax, "--dump-assets", tmp]).returncode == 0, "--dump-assets failed")
        with open(os.path.join(tmp, "korvax-64.png"), "rb") as f:
            png = f.read()
        rgba = zlib.decompress(png[png.index(b"IDAT") + 4:png.index(b"IEND") - 8])
        want = []
        for y in range(64):
            row = rgba[y * 257 + 1:(y + 1) * 257]
            want.extend(row[4 * x + 3] << 24 | row[4 * x] << 16 | row[4 * x + 1] << 8 | row[4 * x + 2]
                        for x in range(64))
        run = Korvax(korvax, server, ["-window", "--scale", "1"],
                     dict(server.env, SDL_VIDEODRIVER="x11"))
        deadline = time.monotonic() + 15
        while True:
            if not run.alive():
                raise Failure("korvax -window ended: " +
                              run.proc.stderr.read().decode(errors="replace"))
            found = subprocess.run(["xdotool", "search", "--name", "^KORVAX$"], env=server.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                break
            check(time.monotonic() < deadline, "no window of its own appeared")
            time.sleep(0.05)
        prop = subprocess.run(["xprop", "-id", found[0], "-notype", "32c", "_NET_WM_ICON"],
                              env=server.env, capture_output=True, text=True).stdout
        values = [int(v) for v in prop.split("=", 1)[1].replace(",", " ").split()] \
            if "=" in prop else []
        check(values[:2] == [64, 64], "the window's icon is not 64x64: %r" % prop[:80])
        check(values[2:2 + 64 * 64] == want, "the window's icon is not the drawn car")
    finally:
        if run:
            run.end()
        server.close()
        shutil.rmtree(tmp, ignore_errors=True)


CASES = ("root", "roots", "windows", "preview", "averaged", "plain", "apart", "pace", "signal",
         "errors", "fps", "icon")


def run_at_once(korvax, cases):
    """Each case in a process of its own, all at once: they spend their time waiting on real time
    and on servers of their own. Returns how many failed; each says why on stderr."""
    runs = [(case, subprocess.Popen([sys.executable, os.path.abspath(__file__), korvax, case],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
            for case in cases]
    failed = 0
    for case, p in runs:
        said = p.communicate()[0]
        if p.returncode != 0:
            failed += 1
            sys.stderr.write(said or "screensaver module test (%s): status %d\n" % (
                case, p.returncode))
    return failed


def main():
    if len(sys.argv) < 3 or any(case not in CASES for case in sys.argv[2:]):
        print("usage: xhack_window.py KORVAX CASE...   (CASE: %s)" % ", ".join(CASES),
              file=sys.stderr)
        return 2
    if shutil.which("Xvfb") is None:
        if os.environ.get("CI") == "true":
            print("screensaver module test: no Xvfb", file=sys.stderr)
            return 1
        print("screensaver module test skipped: no Xvfb")
        return SKIP
    korvax, cases = os.path.abspath(sys.argv[1]), sys.argv[2:]
    if len(cases) > 1:
        return 1 if run_at_once(korvax, cases) else 0
    try:
        globals()["case_" + cases[0]](korvax)
    except Failure as f:
        print("screensaver module test (%s): %s" % (cases[0], f), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
