#!/usr/bin/env python3
"""The desktop host in a real window: korvax on a private Xvfb display, driven with xdotool and
watched through the X server's own picture of its window."""

import collections
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
BLACK, WHITE, GREY = 0x000000, 0xEEEEEE, 0x888888  # colours 0, 15 and 14


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def level(colour):
    """The darkest channel of a 0xRRGGBB colour: high only for white and light greys."""
    return min(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF)


def start_xvfb(screen, *extra):
    """A private Xvfb on a display number it picks itself: (its process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"] + list(extra),
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        check(time.monotonic() < deadline and xvfb.poll() is None, "Xvfb did not start")
        chunk = os.read(read_end, 16)
        check(chunk, "Xvfb did not say its display")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Picture:
    """A window's pixels as the X server shows them (0xRRGGBB), read in the 640 x 400 picture's
    coordinates through the same nearest-pixel mapping the window uses."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels
        self.xmap = [min(width - 1, (2 * x + 1) * width // 1280) for x in range(640)]

    def window_row(self, wy, x0=0, x1=None):
        x1 = self.width - 1 if x1 is None else x1
        return self.pixels[wy * self.width + x0: wy * self.width + x1 + 1]

    def row(self, y, x0=0, x1=639):
        wy = min(self.height - 1, (2 * y + 1) * self.height // 800)
        line = self.window_row(wy)
        if self.width == 640:
            return line[x0:x1 + 1]
        return [line[self.xmap[x]] for x in range(x0, x1 + 1)]

    def colours(self, x0, y0, x1, y1):
        counts = collections.Counter()
        for y in range(y0, y1 + 1):
            counts.update(self.row(y, x0, x1))
        return counts

    def count(self, colour, x0, y0, x1, y1):
        return self.colours(x0, y0, x1, y1)[colour]

    def ink(self, x0, y0, x1, y1):
        """Pixels that are not black."""
        c = self.colours(x0, y0, x1, y1)
        return sum(c.values()) - c[BLACK]


class XServer:
    """Just what the test needs of Xlib: the picture of a window and the window manager's close."""

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(name.encode())
        check(self.dpy, "cannot open display " + name)

    def picture(self, window, width, height):
        image = self.x.XGetImage(self.dpy, window, 0, 0, width, height, ~0 & 0xFFFFFFFFFFFFFFFF, 2)
        check(bool(image), "XGetImage failed on the window")
        im = image.contents
        check(im.bits_per_pixel == 32 and im.red_mask == 0xFF0000 and im.blue_mask == 0xFF,
              "the X server's pixels are not 32-bit RGB")
        data = ctypes.string_at(im.data, im.bytes_per_line * height)
        self.x.XFree(im.data)
        self.x.XFree(image)
        # One 0xRRGGBB int per pixel, whatever the server's byte order.
        order = "little" if im.byte_order == 0 else "big"
        pixels = []
        for y in range(height):
            line = data[y * im.bytes_per_line: y * im.bytes_per_line + 4 * width]
            if order == sys.byteorder:
                pixels.extend(memoryview(line).cast("I").tolist())
            else:
                pixels.extend(int.from_bytes(line[i:i + 4], order) for i in range(0, len(line), 4))
        if max(pixels) > 0xFFFFFF:  # the unused byte is not always zero
            pixels = [v & 0xFFFFFF for v in pixels]
        return Picture(width, height, pixels)

    def close(self, window):
        ev = XClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = window
        ev.message_type = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.l[0] = self.x.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)


class Run:
    """One korvax in its window."""

    def __init__(self, test, args):
        self.test = test
        self.proc = subprocess.Popen([test.korvax] + args, env=test.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.started = time.monotonic()
        deadline = self.started + 15
        self.window = None
        while self.window is None:
            if self.proc.poll() is not None:
                raise Failure("korvax ended before its window appeared: " +
                              self.proc.stderr.read().decode(errors="replace"))
            check(time.monotonic() < deadline, "no window titled KORVAX appeared")
            out = test.xdotool("search", "--onlyvisible", "--name", "^KORVAX$", check_ok=False)
            if out.split():
                self.window = int(out.split()[0])
            else:
                time.sleep(0.05)
        geometry = dict(line.split("=", 1) for line in
                        test.xdotool("getwindowgeometry", "--shell", str(self.window)).split())
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        # Keyboard focus and the pointer on the picture, as a user's would be.
        test.xdotool("mousemove", "--window", str(self.window), str(self.width // 2),
                     str(self.height // 2))
        test.xdotool("windowfocus", "--sync", str(self.window), check_ok=False)

    def shot(self):
        return self.test.xs.picture(self.window, self.width, self.height)

    def wait_for(self, what, condition, timeout):
        """Shots until condition(picture) holds; returns that picture."""
        deadline = time.monotonic() + timeout
        while True:
            check(self.proc.poll() is None, "korvax ended while waiting for " + what)
            picture = self.shot()
            if condition(picture):
                return picture
            check(time.monotonic() < deadline, "timed out waiting for " + what)
            time.sleep(0.04)

    def key(self, name):
        self.test.xdotool("key", name)

    def ended(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("korvax did not end")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# Picture areas: the title lines, the car columns, the standings board and the title bar.
TITLE = (250, 90, 480, 240)  # right of the sign, so only the title's letters show here
CAR_COLUMNS = (288, 9, 423, 399)
RIGHT_OF_CARS = (424, 9, 639, 399)


def title_rows(p):
    """The first and last picture rows with bright title letters."""
    rows = [y for y in range(90, 241) if any(level(c) >= 200 for c in p.row(y, 160, 480))]
    return (rows[0], rows[-1]) if rows else None


def brightest(p):
    return max((level(c) for c in p.colours(*TITLE)), default=0)


def board_lines(p):
    return sum(1 for i in range(26) if p.count(GREY, 32, 82 + 10 * i, 248, 82 + 10 * i) >= 200)


def title_bar_white(p):
    return p.count(WHITE, 0, 0, 639, 0) >= 600


class Test:
    def __init__(self, korvax):
        self.korvax = korvax
        self.xvfb = None
        self.runs = []

    def xdotool(self, *args, check_ok=True):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True)
        if check_ok:
            check(r.returncode == 0, "xdotool " + " ".join(args) + " failed: " + r.stderr.strip())
        return r.stdout

    def start_xvfb(self):
        self.xvfb, self.display = start_xvfb("1024x768x24", "-br")
        self.env = dict(os.environ, DISPLAY=self.display, SDL_VIDEODRIVER="x11")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.xs = XServer(self.display)

    def run(self, *args):
        r = Run(self, list(args))
        self.runs.append(r)
        return r

    def race_and_board(self):
        r = self.run("--seed", "5")
        check((r.width, r.height) == (640, 400),
              "default window on a 1024x768 desktop is %dx%d, not 640x400" % (r.width, r.height))

        # The title fades in out of black, stands, and fades out again.
        first = r.shot()
        check(brightest(first) == 0, "the title is visible at once instead of fading in")
        faded = False

        def title_full(p):
            nonlocal faded
            level = brightest(p)
            faded = faded or 0 < level < 200
            return level >= 200
        shown = r.wait_for("the title", title_full, 15)
        self.title_rows = title_rows(shown)

        def title_gone(p):
            nonlocal faded
            level = brightest(p)
            faded = faded or 0 < level < 200
            return p.ink(*TITLE) == 0
        r.wait_for("the title to fade out", title_gone, 10)
        check(faded, "no picture caught the title part-way through a fade")

        # Cars come up the car columns and nowhere else.
        race = r.wait_for("cars in the car columns", lambda p: p.ink(*CAR_COLUMNS) >= 200, 40)
        check(race.ink(*RIGHT_OF_CARS) == 0, "something is drawn right of the car columns")

        # F1 has no character code: the race goes on without the board.
        r.key("F1")
        time.sleep(0.7)
        check(r.proc.poll() is None, "F1 ended the program")
        check(not title_bar_white(r.shot()), "F1 opened the board")

        # TAB builds the board in its area, one grey line after another under a white title bar.
        r.key("Tab")
        board = r.wait_for("the complete standings board",
                           lambda p: title_bar_white(p) and board_lines(p) == 26, 10)
        check(board.count(GREY, 249, 64, 287, 344) + board.count(GREY, 424, 64, 639, 344) == 0,
              "board grey outside the board area")
        # Any key goes back to the race, which wipes the board.
        r.key("space")
        r.wait_for("the race after a key",
                   lambda p: not title_bar_white(p) and board_lines(p) == 0, 5)

        # A left click opens the board too, and another click leaves it.
        # Held a tenth of a second, as a hand would: the bus mouse sees the buttons only at its
        # ticks.
        self.xdotool("mousedown", "1", "sleep", "0.1", "mouseup", "1")
        r.wait_for("the board after a left click", title_bar_white, 5)
        time.sleep(0.3)
        self.xdotool("mousedown", "1", "sleep", "0.1", "mouseup", "1")
        r.wait_for("the race after a second click", lambda p: not title_bar_white(p), 5)

        # A character key in the race ends the program.
        r.key("q")
        check(r.ended(5) == 0, "a key ended the program with a non-zero status")

    def aspect_and_close(self):
        r = self.run("--seed", "5", "--aspect", "4:3", "--scale", "1", "--filter", "nearest")
        check((r.width, r.height) == (640, 480), "--aspect 4:3 --scale 1 gives %dx%d, not 640x480"
              % (r.width, r.height))
        shown = r.wait_for("the title at 4:3", lambda p: brightest(p) >= 200, 15)
        # The picture fills the taller window: rows come out 1.2 times as far down. Read in
        # picture coordinates the title stands where it stood in the square-pixel window.
        check(title_rows(shown) == self.title_rows, "the 4:3 picture does not fill the window")
        raw = [y for y in range(0, 480) if any(level(c) >= 200 for c in shown.window_row(y, 160, 480))]
        first, last = self.title_rows
        check(abs(raw[0] - first * 1.2) <= 2 and abs(raw[-1] - (last + 1) * 1.2) <= 3,
              "title rows at %d..%d of the 4:3 window, not near %d..%d"
              % (raw[0], raw[-1], first * 1.2, (last + 1) * 1.2))
        # The window manager's close ends the program at once and cleanly.
        self.xs.close(r.window)
        check(r.ended(5) == 0, "closing the window gave a non-zero status")

    def signal_and_no_display(self):
        r = self.run("--seed", "5", "x")  # waits on the information screen, with no retrace
        time.sleep(0.5)
        r.proc.send_signal(signal.SIGTERM)
        check(r.ended(5) == 0, "SIGTERM gave a non-zero status")
        env = dict(self.env, DISPLAY=self.display + ".9")  # a screen the server does not have
        p = subprocess.run([self.korvax], env=env, capture_output=True, text=True, timeout=20)
        check(p.returncode == 1 and "--headless" in p.stderr,
              "without a display: status %d, message %r" % (p.returncode, p.stderr))

    def main(self):
        try:
            self.start_xvfb()
            self.race_and_board()
            self.aspect_and_close()
            self.signal_and_no_display()
        finally:
            for r in self.runs:
                r.kill()
            if self.xvfb and self.xvfb.poll() is None:
                self.xvfb.terminate()
                self.xvfb.wait()


def main():
    if len(sys.argv) != 2:
        print("usage: desktop_window.py KORVAX", file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        if os.environ.get("CI") == "true":
            print("desktop window test: missing " + ", ".join(missing), file=sys.stderr)
            return 1
        print("desktop window test skipped: missing " + ", ".join(missing))
        return SKIP
    try:
        Test(os.path.abspath(sys.argv[1])).main()
    except Failure as f:
        print("desktop window test: " + str(f), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
