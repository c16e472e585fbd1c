#!/usr/bin/env python3
"""The desktop host in a real window: korvax on private Xvfb displays, driven with xdotool and
watched through the X server's own picture of its window. The parts run at once, each on a
display of its own, so that no part takes another's keyboard focus or pointer."""

import collections
import ctypes
import ctypes.util
import operator
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from array import array

SKIP = 77
BLACK, WHITE, GREY = 0x000000, 0xEEEEEE, 0x888888  # colours 0, 15 and 14


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def ipc_apart():
    """A command prefix that runs a program in an IPC namespace of its own, where the X server
    cannot reach the shared memory it makes (as in many containers); None where this machine
    does not allow that."""
    for prefix in (["unshare", "--ipc"], ["unshare", "--user", "--map-root-user", "--ipc"]):
        try:
            if subprocess.run(prefix + ["true"], capture_output=True, timeout=10).returncode == 0:
                return prefix
        except (OSError, subprocess.TimeoutExpired):
            pass
    check(os.environ.get("CI") != "true", "unshare cannot give a program an IPC namespace")
    return None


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


# 0xRRGGBB of each pixel of a 16-bit screen (5, 6 and 5 bits), each channel widened to eight.
RGB_OF_565 = array("I", ((v >> 11) * 255 // 31 << 16 | (v >> 5 & 63) * 255 // 63 << 8 |
                         (v & 31) * 255 // 31 for v in range(65536)))


def image_pixels(xlib, image, width, height):
    """The pixels of an XImage from XGetImage as an array of 0xRRGGBB words, row by row; frees
    the image. What is needed of it is read before it is freed: the tests' threads reuse that
    memory at once, and a row length read afterwards cuts the picture into nonsense. The tests
    look at the screen many times a second, so the pixels stay words that C code counts."""
    check(bool(image), "XGetImage failed")
    im = image.contents
    bits, red, blue = im.bits_per_pixel, im.red_mask, im.blue_mask
    stride, order = im.bytes_per_line, "little" if im.byte_order == 0 else "big"
    data = ctypes.string_at(im.data, stride * height)
    xlib.XFree(im.data)
    xlib.XFree(image)
    if bits == 16 and red == 0xF800 and blue == 0x1F:  # a 16-bit screen: 5, 6 and 5 bits
        if stride != 2 * width:
            data = b"".join(data[y * stride: y * stride + 2 * width] for y in range(height))
        words = array("H", data)
        if order != sys.byteorder:
            words.byteswap()
        return array("I", map(RGB_OF_565.__getitem__, words))
    check(bits == 32 and red == 0xFF0000 and blue == 0xFF,
          "the X server's pixels are not 32-bit RGB")
    if stride != 4 * width:
        data = b"".join(data[y * stride: y * stride + 4 * width] for y in range(height))
    words = array("I", data)
    if order != sys.byteorder:
        words.byteswap()
    raw = bytearray(words.tobytes())
    raw[3 if sys.byteorder == "little" else 0::4] = bytes(width * height)  # not always zero
    return array("I", raw)


def rgb_words(rgb):
    """An array of 0xRRGGBB words from bytes R, G, B, R, G, B, ..."""
    n = len(rgb) // 3
    raw = bytearray(4 * n)
    first = 0 if sys.byteorder == "little" else 1
    for i, channel in enumerate((2, 1, 0)):
        raw[first + i::4] = rgb[channel::3][:n]
    return array("I", raw)


# Bytes of a colour channel at least 200 as 1, the others as 0: a pixel whose three channels are
# then 1 is bright (white or a light grey).
BRIGHT_BYTES = bytes(int(b >= 200) for b in range(256))
BRIGHT_WORD = 0x010101


def bright_count(words):
    """How many of the 0xRRGGBB words are bright."""
    return array("I", words.tobytes().translate(BRIGHT_BYTES)).count(BRIGHT_WORD)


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
        if x0 == x1:
            return [line[self.xmap[x0]]]
        return operator.itemgetter(*self.xmap[x0:x1 + 1])(line)

    def colours(self, x0, y0, x1, y1):
        counts = collections.Counter()
        for y in range(y0, y1 + 1):
            counts.update(self.row(y, x0, x1))
        return counts

    def count(self, colour, x0, y0, x1, y1):
        return sum(self.row(y, x0, x1).count(colour) for y in range(y0, y1 + 1))

    def ink(self, x0, y0, x1, y1):
        """Pixels that are not black."""
        return (x1 - x0 + 1) * (y1 - y0 + 1) - self.count(BLACK, x0, y0, x1, y1)


class XServer:
    """Just what the test needs of Xlib: the picture on the screen and the window manager's close."""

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
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(name.encode())
        check(self.dpy, "cannot open display " + name)
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def picture(self, x, y, width, height):
        """The screen's pixels at x, y: what a user sees there."""
        return Picture(width, height, image_pixels(self.x, self.x.XGetImage(
            self.dpy, self.root, x, y, width, height, ~0 & 0xFFFFFFFFFFFFFFFF, 2), width, height))

    def close(self, window):
        ev = XClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = window
        ev.message_type = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.l[0] = self.x.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)


# Run before Xvfb in an IPC namespace of its own: small segments under the first numbers, which
# a program in another namespace gets for its own memory too. A busy machine's server often has
# segments under those numbers; here it always does.
DECOYS = """import ctypes, os, sys
shmget = ctypes.CDLL(None, use_errno=True).shmget
ids = [shmget(0, 4096, 0o1600) for _ in range(8)]
if ids != list(range(8)):
    sys.exit("decoy segments got the numbers %r" % ids)
os.execvp(sys.argv[1], sys.argv[1:])
"""


def start_xvfb(screen, *extra, apart=None):
    """A private Xvfb on a display number it picks itself: (its process, ":N"). `apart`: the
    command prefix of ipc_apart(), for a server in an IPC namespace of its own that holds
    segments of its own under the numbers a program elsewhere gets."""
    read_end, write_end = os.pipe()
    prefix = apart + [sys.executable, "-c", DECOYS] if apart else []
    xvfb = subprocess.Popen(prefix + ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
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


class Server:
    """One private Xvfb display."""

    def __init__(self, size="1024x768", apart=None, depth=24):
        self.xvfb, self.display = start_xvfb("%sx%d" % (size, depth), "-br", apart=apart)
        self.env = dict(os.environ, DISPLAY=self.display, SDL_VIDEODRIVER="x11")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.xs = XServer(self.display)
        self.runs = []

    def xdotool(self, *args, check_ok=True):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True)
        if check_ok:
            check(r.returncode == 0, "xdotool " + " ".join(args) + " failed: " + r.stderr.strip())
        return r.stdout

    def stop(self):
        for r in self.runs:
            r.kill()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()


class Run:
    """One korvax in its window."""

    def __init__(self, server, korvax, args):
        self.server = server
        self.proc = subprocess.Popen([korvax] + args, env=server.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        server.runs.append(self)
        self.started = time.monotonic()
        deadline = self.started + 15
        self.window = None
        while self.window is None:
            if self.proc.poll() is not None:
                raise Failure("korvax ended before its window appeared: " +
                              self.proc.stderr.read().decode(errors="replace"))
            check(time.monotonic() < deadline, "no window titled KORVAX appeared")
            out = server.xdotool("search", "--onlyvisible", "--name", "^KORVAX$", check_ok=False)
            if out.split():
                self.window = int(out.split()[0])
            else:
                time.sleep(0.05)
        self.measure()
        # Keyboard focus and the pointer on the picture, as a user's would be.
        server.xdotool("mousemove", "--window", str(self.window), str(self.width // 2),
                       str(self.height // 2))
        server.xdotool("windowfocus", "--sync", str(self.window), check_ok=False)

    def measure(self):
        geometry = dict(line.split("=", 1) for line in
                        self.server.xdotool("getwindowgeometry", "--shell",
                                            str(self.window)).split())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def shot(self):
        # Read from the screen, not the window: the X server's copy of a window that is not
        # drawing at the moment is not always what the screen shows.
        return self.server.xs.picture(self.x, self.y, self.width, self.height)

    def wait_for(self, what, condition, timeout, settled=False):
        """Shots until condition(picture) holds; returns that picture. Settled: until it holds
        in two shots a twentieth of a second apart (a picture that stays, not one caught in
        passing)."""
        deadline = time.monotonic() + timeout
        while True:
            check(self.proc.poll() is None, "korvax ended while waiting for " + what)
            picture = self.shot()
            if condition(picture):
                if not settled:
                    return picture
                time.sleep(0.05)
                again = self.shot()
                if condition(again):
                    return again
            check(time.monotonic() < deadline, "timed out waiting for " + what)
            time.sleep(0.03)

    def key(self, name):
        self.server.xdotool("key", name)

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


def title_columns(p):
    """The first and last picture columns with bright title letters."""
    first, last = None, None
    for y in range(90, 241):
        xs = [x for x, c in enumerate(p.row(y, 0, 639)) if level(c) >= 200]
        if xs:
            first = xs[0] if first is None else min(first, xs[0])
            last = xs[-1] if last is None else max(last, xs[-1])
    return first, last


def brightest(p):
    return max((level(c) for c in p.colours(*TITLE)), default=0)


def board_lines(p):
    return sum(1 for i in range(26) if p.count(GREY, 32, 82 + 10 * i, 248, 82 + 10 * i) >= 200)


def title_bar_white(p):
    return p.count(WHITE, 0, 0, 639, 0) >= 600


def bright_box(p):
    """The window pixels of a bright colour: first and last column and row."""
    xs, ys = [], []
    for wy in range(p.height):
        line = p.window_row(wy)
        if bright_count(line):
            flags = array("I", line.tobytes().translate(BRIGHT_BYTES))
            xs += [flags.index(BRIGHT_WORD), len(flags) - 1 - flags[::-1].index(BRIGHT_WORD)]
            ys.append(wy)
    return (min(xs), max(xs), ys[0], ys[-1]) if ys else None


class Test:
    def __init__(self, korvax):
        self.korvax = korvax
        self.servers = []
        self.lock = threading.Lock()
        self.title_seen = threading.Event()
        self.title_rows = self.title_columns = None

    def server(self, size="1024x768", apart=None, depth=24):
        s = Server(size, apart, depth)
        with self.lock:
            self.servers.append(s)
        return s

    def title(self):
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5"])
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
        self.title_columns = title_columns(shown)
        self.title_seen.set()

        def title_gone(p):
            nonlocal faded
            level = brightest(p)
            faded = faded or 0 < level < 200
            return p.ink(*TITLE) == 0
        r.wait_for("the title to fade out", title_gone, 10)
        check(faded, "no picture caught the title part-way through a fade")
        # A character key in the race ends the program.
        r.key("q")
        check(r.ended(5) == 0, "a key ended the program with a non-zero status")

    def race_and_board(self):
        # Four times the rate, so the first cars come within seconds.
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5", "--hz", "225.696"])
        r.wait_for("the title", lambda p: brightest(p) >= 200, 10)
        r.wait_for("the title to fade out", lambda p: p.ink(*TITLE) == 0, 10, settled=True)
        time.sleep(max(0, r.started + 1.1 - time.monotonic()))  # the race view: 230 frames in
        # Cars come up the car columns and nowhere else.
        race = r.wait_for("cars in the car columns", lambda p: p.ink(*CAR_COLUMNS) >= 200, 20,
                          settled=True)
        check(race.ink(*RIGHT_OF_CARS) == 0, "something is drawn right of the car columns")

        # F1 has no character code: the race goes on without the board.
        r.key("F1")
        time.sleep(0.3)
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
        check(r.proc.poll() is None, "a key in the board ended the program")
        r.key("q")
        check(r.ended(5) == 0, "a key ended the program with a non-zero status")

    def clicks(self):
        """Taps and a held click in the race view at the machine's own rate."""
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5"])
        r.wait_for("the race view", lambda p: brightest(p) >= 200, 15)
        r.wait_for("the title to fade out", lambda p: p.ink(*TITLE) == 0, 10, settled=True)
        # The race view begins 230 frames in (4.1 s): no earlier, whatever a picture showed.
        time.sleep(max(0.2, r.started + 4.4 - time.monotonic()))
        # A tap: press and release given together, as touchpads and remote desktops send them.
        # Each one switches between the race and the board.
        for i in range(5):
            board = i % 2 == 0
            s.xdotool("click", "1")
            r.wait_for("tap %d of 5 to %s the board" % (i + 1, "open" if board else "close"),
                       (lambda p: title_bar_white(p)) if board else
                       (lambda p: not title_bar_white(p)), 3, settled=True)
            time.sleep(0.15)
        # The board is open after the fifth. A click held a tenth of a second, as a hand would,
        # closes it once and does not open it again.
        s.xdotool("mousedown", "1", "sleep", "0.1", "mouseup", "1")
        r.wait_for("the race after a held click", lambda p: not title_bar_white(p), 3, settled=True)
        time.sleep(0.4)
        check(not title_bar_white(r.shot()) and not title_bar_white(r.shot()),
              "a held click counted twice")
        # A right click in the race ends the program.
        s.xdotool("click", "3")
        check(r.ended(5) == 0, "a right click ended the program with a non-zero status")

    def aspect_and_close(self):
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5", "--aspect", "4:3", "--scale", "1",
                                 "--filter", "nearest"])
        check((r.width, r.height) == (640, 480), "--aspect 4:3 --scale 1 gives %dx%d, not 640x480"
              % (r.width, r.height))
        shown = r.wait_for("the title at 4:3", lambda p: brightest(p) >= 200, 15)
        check(self.title_seen.wait(20), "no title from the square-pixel window to compare with")
        # The picture fills the taller window: rows come out 1.2 times as far down. Read in
        # picture coordinates the title stands where it stood in the square-pixel window.
        check(title_rows(shown) == self.title_rows, "the 4:3 picture does not fill the window")
        raw = [y for y in range(0, 480) if any(level(c) >= 200 for c in shown.window_row(y, 160, 480))]
        first, last = self.title_rows
        check(abs(raw[0] - first * 1.2) <= 2 and abs(raw[-1] - (last + 1) * 1.2) <= 3,
              "title rows at %d..%d of the 4:3 window, not near %d..%d"
              % (raw[0], raw[-1], first * 1.2, (last + 1) * 1.2))
        # The window manager's close ends the program at once and cleanly.
        s.xs.close(r.window)
        check(r.ended(5) == 0, "closing the window gave a non-zero status")

    def too_large_scale(self):
        """--scale 3 on a desktop too small for it; with --fps, whose box's white text comes
        in the picture's bottom left corner (120x61 at scale 1)."""
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5", "--scale", "3", "--fps"])
        check((r.width, r.height) == (640, 400),
              "--scale 3 on a 1024x768 desktop gives %dx%d, not 640x400" % (r.width, r.height))
        r.wait_for("the --fps box", lambda p: p.count(0xFFFFFF, 0, 339, 119, 399) >= 100, 10)
        r.proc.send_signal(signal.SIGTERM)
        check(r.ended(5) == 0, "SIGTERM gave a non-zero status")
        said = r.proc.stderr.read().decode(errors="replace").strip().splitlines()
        check(len(said) == 1 and "--scale 3" in said[0] and "--scale 1" in said[0],
              "--scale 3 on a small desktop said %r" % said)

    def display_rate_and_stats(self):
        """--hz display on a display that tells no rate; --frames and --stats in a window."""
        s = self.server()
        p = subprocess.run([self.korvax, "--seed", "5", "--hz", "display", "--frames", "60",
                            "--stats"], env=s.env, capture_output=True, text=True, timeout=30)
        said = p.stderr.strip().splitlines()
        check(p.returncode == 0 and len(said) == 2, "--hz display --frames 60 --stats: status %d, "
              "said %r" % (p.returncode, said))
        check("refresh rate" in said[0] and "56.424" in said[0],
              "--hz display without a rate from the display said %r" % said[0])
        stats = re.match(r"korvax: stats: (\d+) frames presented on time, (\d+) late, (\d+) "
                         r"dropped, longest gap ([\d.]+) ms .*lateness p50 ([\d.]+) ms, p99 "
                         r"([\d.]+) ms, worst ([\d.]+) ms; .*CPU ([\d.]+)% of a core, ([\d.]+) "
                         r"wake-ups a second$", said[1])
        check(stats and int(stats[1]) + int(stats[2]) + int(stats[3]) >= 60,
              "--stats after 60 frames said %r" % said[1])

    def keeps_real_time(self):
        """A frame that shows nothing new may be reported a frame early, never more: 240 waits,
        most of them on the title standing still, take at least 238 frame periods."""
        s = self.server()
        started = time.monotonic()
        p = subprocess.run([self.korvax, "--seed", "5", "--hz", "225.696", "--frames", "240"],
                           env=s.env, capture_output=True, text=True, timeout=30)
        took = time.monotonic() - started
        check(p.returncode == 0, "--frames 240: status %d, said %r" % (p.returncode, p.stderr))
        check(took >= 238 / 225.696, "240 frames at 225.696 Hz took %.2f s: the window ran "
              "ahead of real time" % took)

    def fullscreen(self, filter_name):
        """Fullscreen on a bare 1920x1080 X display, with no window manager to ask."""
        s = self.server("1920x1080")
        r = Run(s, self.korvax, ["--seed", "5", "--fullscreen", "--filter", filter_name])
        deadline = time.monotonic() + 5
        while (r.x, r.y, r.width, r.height) != (0, 0, 1920, 1080):
            check(time.monotonic() < deadline, "--fullscreen without a window manager gives a "
                  "%dx%d window at %d,%d" % (r.width, r.height, r.x, r.y))
            time.sleep(0.05)
            r.measure()
        shown = r.wait_for("the fullscreen title", lambda p: brightest(p) >= 200, 15)
        check(self.title_seen.wait(20), "no title from the square-pixel window to compare with")
        scale, left, top = (2, 320, 140) if filter_name == "integer" else (2.7, 96, 0)
        x0, x1, y0, y1 = bright_box(shown)
        (first, last), (cfirst, clast) = self.title_rows, self.title_columns
        want = (left + cfirst * scale, left + (clast + 1) * scale - 1,
                top + first * scale, top + (last + 1) * scale - 1)
        check(all(abs(a - b) <= 2 for a, b in zip((x0, x1, y0, y1), want)),
              "--filter %s: the title's bright pixels span %s, not %s: the picture is not %s"
              % (filter_name, (x0, x1, y0, y1), tuple(round(v) for v in want),
                 "1280x800 centred" if filter_name == "integer" else "1728x1080 centred"))
        if filter_name == "sharp":
            # Across the title's rows every stroke weighs a whole number of picture pixels at
            # 2.7 host pixels each: whole columns of ink, and blended ones where a picture pixel
            # ends inside a host pixel. Nearest neighbour would give 2 or 3 whole columns.
            worst = 0.0
            for wy in range(y0, y1 + 1):
                # Only rows that show one picture row: the blend runs across rows too.
                step = int((wy + 0.5) * 800 / 1080 - 0.5)
                if step % 2:
                    continue
                line = shown.window_row(wy, left, left + 1727)
                peak = max(max(c >> 16, (c >> 8) & 0xFF, c & 0xFF) for c in line)
                if peak < 200:
                    continue
                x = 0
                while x < len(line):
                    if line[x] == 0:
                        x += 1
                        continue
                    weight = 0.0
                    while x < len(line) and line[x] != 0:
                        c = line[x]
                        weight += max(c >> 16, (c >> 8) & 0xFF, c & 0xFF) / peak
                        x += 1
                    strokes = weight / 2.7
                    worst = max(worst, abs(strokes - round(strokes)) if strokes > 0.5 else 0)
            check(worst <= 0.2, "--filter sharp: a stroke weighs %.2f picture pixels off a whole "
                  "number: pixels are not shown evenly" % worst)
        r.proc.send_signal(signal.SIGTERM)
        check(r.ended(5) == 0, "SIGTERM gave a non-zero status")

    def signal_and_no_display(self):
        s = self.server()
        r = Run(s, self.korvax, ["--seed", "5", "--stats", "x"])  # waits on the information screen
        time.sleep(0.5)
        r.proc.send_signal(signal.SIGTERM)
        check(r.ended(5) == 0, "SIGTERM gave a non-zero status")
        said = r.proc.stderr.read().decode(errors="replace")
        check(re.fullmatch(r"korvax: stats: \d+ frames presented on time, .* wake-ups a second\n",
                           said), "SIGTERM with --stats said %r" % said)
        env = dict(s.env, DISPLAY=s.display + ".9")  # a screen the server does not have
        p = subprocess.run([self.korvax], env=env, capture_output=True, text=True, timeout=20)
        check(p.returncode == 1 and "--headless" in p.stderr,
              "without a display: status %d, message %r" % (p.returncode, p.stderr))

    def memory_not_shared(self):
        """Where the X server cannot reach korvax's memory, the picture comes the ordinary way,
        though the server has memory of its own under the numbers korvax's memory gets."""
        prefix = ipc_apart()
        if prefix is None:
            return
        s = self.server(apart=prefix)
        r = Run(s, prefix[0], prefix[1:] + [self.korvax, "--seed", "5", "--hz", "225.696"])
        r.wait_for("the title", lambda p: brightest(p) >= 200, 10)
        r.wait_for("the title to fade out", lambda p: p.ink(*TITLE) == 0, 10, settled=True)
        r.wait_for("cars in the car columns", lambda p: p.ink(*CAR_COLUMNS) >= 200, 20,
                   settled=True)
        r.key("q")
        check(r.ended(5) == 0, "a key ended the program with a non-zero status")

    def not_32_bit(self):
        """On a 16-bit screen the picture goes through SDL's own pixels, converted: the title,
        then the cars moving up the car columns."""
        s = self.server(depth=16)
        r = Run(s, self.korvax, ["--seed", "5", "--hz", "225.696"])
        r.wait_for("the title on a 16-bit screen", lambda p: brightest(p) >= 200, 10)
        r.wait_for("the title to fade out on a 16-bit screen", lambda p: p.ink(*TITLE) == 0, 10,
                   settled=True)
        race = r.wait_for("cars on a 16-bit screen", lambda p: p.ink(*CAR_COLUMNS) >= 200, 20,
                          settled=True)
        check(race.ink(*RIGHT_OF_CARS) == 0, "on a 16-bit screen: ink right of the car columns")
        r.wait_for("the cars to move on a 16-bit screen", lambda p: p.pixels != race.pixels, 5)
        r.key("q")
        check(r.ended(5) == 0, "a key ended the program with a non-zero status")

    def main(self):
        parts = [self.title, self.race_and_board, self.clicks, self.aspect_and_close,
                 self.too_large_scale, self.display_rate_and_stats, self.keeps_real_time,
                 lambda: self.fullscreen("integer"),
                 lambda: self.fullscreen("sharp"), self.signal_and_no_display,
                 self.memory_not_shared, self.not_32_bit]
        failures = []

        def run(part):
            try:
                part()
            except Failure as f:
                failures.append(str(f))
            except Exception as e:  # a fault of the test itself still fails it, with its cause
                failures.append("%s: %r" % (type(e).__name__, e))
                self.title_seen.set()
            finally:
                if part == self.title:
                    self.title_seen.set()
        threads = [threading.Thread(target=run, args=(p,)) for p in parts]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            for s in self.servers:
                s.stop()
        if failures:
            raise Failure("; ".join(failures))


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
