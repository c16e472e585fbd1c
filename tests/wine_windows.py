#!/usr/bin/env python3
"""The Windows build under Wine, each case on a private Xvfb with a fresh Wine prefix in a folder
of its own: the headless outputs against the Linux build's, the screensaver (/s, /p, /c) and the
window of its own, watched through screenshots of the X screen and driven with xdotool.

usage: wine_windows.py CASE WINDOWS_BUILD_DIR LINUX_KORVAX
CASE: headless, saver, preview, settings or window."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import Failure, check, start_xvfb  # noqa: E402

SKIP = 77
HZ = 56.424
GREY = (0x55, 0x55, 0x55)  # the board's ground
SIGN_GREY = (136, 136, 136)  # the trackside sign's grey, in the race palette


def skip_or_fail(why):
    """Without a tool the test is skipped, except on CI, where it must run."""
    if os.environ.get("CI") == "true":
        print("Windows test: " + why, file=sys.stderr)
        sys.exit(1)
    print("Windows test skipped: " + why)
    sys.exit(SKIP)


def png_pixels(path):
    """The RGB bytes of a PNG the program wrote (8-bit RGB, rows unfiltered)."""
    data = open(path, "rb").read()
    at, stream, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            check(body[8:10] == b"\x08\x02", path + " is no 8-bit RGB picture")
        elif kind == b"IDAT":
            stream += body
        at += 12 + length
    raw = zlib.decompress(stream)
    row = 1 + 3 * width
    check(all(raw[y * row] == 0 for y in range(height)), path + " has filtered rows")
    return b"".join(raw[y * row + 1:(y + 1) * row] for y in range(height))


class Wine:
    """A fresh Wine prefix and, for the cases with a screen, a private Xvfb."""

    def __init__(self, folder, build, screen=None):
        self.build, self.folder = build, folder
        self.xvfb, self.display = (start_xvfb(screen + "x24", "-br") if screen else (None, None))
        self.env = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        if self.display:
            self.env["DISPLAY"] = self.display
        started = time.monotonic()
        subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=180)
        # No window manager on this screen: Wine gives its windows the focus itself.
        self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        print(f"wine prefix ready in {time.monotonic() - started:.1f} s")

    def run(self, *args, timeout=60):
        return subprocess.run(["wine"] + list(args), env=self.env, capture_output=True,
                              timeout=timeout)

    def start(self, program, *args):
        """The program started; what it says on stderr goes to a file (see said)."""
        log = open(os.path.join(self.folder, "stderr.txt"), "wb")
        p = subprocess.Popen(["wine", os.path.join(self.build, program)] + list(args),
                             env=self.env, stdout=subprocess.PIPE, stderr=log)
        log.close()
        return p

    def said(self):
        return open(os.path.join(self.folder, "stderr.txt"), "rb").read()

    def screen(self):
        """The screen's RGB bytes."""
        return subprocess.run(["import", "-display", self.display, "-window", "root", "-depth",
                               "8", "rgb:-"], capture_output=True, check=True, timeout=30).stdout

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True, timeout=30)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=10)


def ends_within(process, seconds):
    """The status the process ended with within `seconds`, or None while it runs on."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=10)


class Frames:
    """The pictures of one race as the Linux build makes them, wait by wait, to find a
    screenshot among."""

    def __init__(self, linux, folder, seed):
        self.linux, self.folder, self.seed, self.pictures = linux, folder, seed, {}

    def take(self, first, last):
        wanted = [w for w in range(max(1, first), last + 1) if w not in self.pictures]
        if not wanted:
            return
        args = [self.linux, "--headless", "--seed", str(self.seed), "--frames", str(last)]
        for w in wanted:
            args += ["--shot", f"{w}:{self.folder}/f{w}.png"]
        subprocess.run(args, check=True, capture_output=True, timeout=120)
        for w in wanted:
            self.pictures[w] = png_pixels(f"{self.folder}/f{w}.png")
            os.remove(f"{self.folder}/f{w}.png")

    def find(self, picture, first, last):
        """The wait in first..last whose picture the screen shows, pixel for pixel, or None."""
        self.take(first, last)
        for w in range(max(1, first), last + 1):
            if self.pictures[w] == picture:
                return w
        return None


def shows_race(wine, frames, started, seconds, what):
    """Waits until `seconds` after the start, then finds the screen among the race's pictures of
    the waits that can have come by then (at the PC-9801's pace or a 60 Hz display's)."""
    for attempt in range(4):  # a screenshot may catch the picture halfway through a put
        delay = started + seconds + 0.3 * attempt - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        elapsed = time.monotonic() - started
        shot = wine.screen()
        found = frames.find(shot, int((elapsed - 3) * HZ), int(elapsed * 61) + 2)
        if found:
            print(f"{what}: the screen is wait {found} of race {frames.seed} after {elapsed:.1f} s")
            return found
    raise Failure(f"{what}: the screen is no picture of race {frames.seed} near "
                  f"{seconds} s")


def case_headless(wine, linux, folder):
    """The trace byte for byte and the shots pixel for pixel, as the Linux build makes them."""
    outputs = {}
    for name, program in (("linux", [linux]), ("windows", None)):
        base = os.path.join(folder, name)
        args = ["--headless", "--seed", "1234", "--frames", "5000", "--trace", base + ".jsonl",
                "--record", "1-600:" + base + ".gif"]
        for w in (1000, 3000, 5000):
            args += ["--shot", f"{w}:{base}-{w}.png"]
        if program:
            result = subprocess.run(program + args, capture_output=True, timeout=120)
        else:
            result = wine.run(os.path.join(wine.build, "korvax.exe"), *args, timeout=120)
        check(result.returncode == 0, f"{name} run: status {result.returncode}, "
                                      f"{result.stderr.decode(errors='replace')}")
        outputs[name] = base
    lin, win = outputs["linux"], outputs["windows"]
    check(open(lin + ".jsonl", "rb").read() == open(win + ".jsonl", "rb").read(),
          "the traces differ")
    check(open(lin + ".gif", "rb").read() == open(win + ".gif", "rb").read(), "the GIFs differ")
    for w in (1000, 3000, 5000):
        check(png_pixels(f"{lin}-{w}.png") == png_pixels(f"{win}-{w}.png"),
              f"the shots of wait {w} differ")
    # A bad option is one line and status 2, as on Linux.
    bad = wine.run(os.path.join(wine.build, "korvax.exe"), "--seed", "x")
    check(bad.returncode == 2 and bad.stderr.count(b"\n") == 1,
          f"a bad option: status {bad.returncode}, {bad.stderr!r}")
    print("headless: trace, GIF and shots of waits 1000, 3000, 5000 as the Linux build's")


def saver_ends(wine, action, name, ends, saver=None):
    """Starts /s (unless it runs), lets it run, does `action`; it must end with status 0 within
    300 ms, or (ends False) run on."""
    if saver is None:
        saver = wine.start("korvax.scr", "/s")
        time.sleep(3)
    try:
        check(saver.poll() is None, f"/s ended by itself: {wine.said()!r}")
        t = time.monotonic()
        action()
        status = ends_within(saver, 0.3 if ends else 1.0)
        took = (time.monotonic() - t) * 1000
        if ends:
            check(status == 0, f"/s after {name}: status {status} after {took:.0f} ms")
            print(f"/s: {name} ended it in {took:.0f} ms")
        else:
            check(status is None, f"/s ended after {name}")
            print(f"/s: {name} left it running")
        return saver
    finally:
        if ends:
            stop(saver)


def case_saver(wine, linux, folder):
    """/s shows the title, then the race the settings name; a key, a click and a 20-pixel move
    end it, a 2-pixel move does not; a second /s leaves at once."""
    wine.run("reg", "add", r"HKCU\Software\KORVAX", "/v", "Race", "/d", "1234", "/f")
    frames = Frames(linux, folder, 1234)
    started = time.monotonic()
    saver = wine.start("korvax.scr", "/s")
    try:
        title = shows_race(wine, frames, started, 2.5, "/s title")
        check(title < 500, "the title is over by then")
        shows_race(wine, frames, started, 15, "/s race")
        again = wine.start("korvax.scr", "/S")
        check(ends_within(again, 5) == 0, "a second /s did not leave at once with status 0")
        check(saver.poll() is None, "the second /s ended the first")
    except Failure:
        stop(saver)
        raise
    saver_ends(wine, lambda: wine.xdotool("key", "a"), "a key", True, saver)
    saver_ends(wine, lambda: wine.xdotool("click", "1"), "a click", True)
    # The pointer starts in the middle of the screen.
    still = saver_ends(wine, lambda: wine.xdotool("mousemove", "322", "201"), "a 2-pixel move",
                       False)
    t = time.monotonic()
    wine.xdotool("mousemove", "342", "201")
    status = ends_within(still, 0.3)
    check(status == 0, f"/s after a 20-pixel move: status {status}")
    print(f"/s: a 20-pixel move ended it in {(time.monotonic() - t) * 1000:.0f} ms")


def case_preview(wine, linux, folder):
    """/p HWND draws inside that window only, and ends when the window goes."""
    probe = wine.start("korvax_preview_probe.exe", "6000")
    try:
        line = probe.stdout.readline().split()
        check(len(line) == 5, "the probe window did not say where it is")
        handle, x, y, w, h = (int(v) for v in line)
        preview = wine.start("korvax.scr", "/p", str(handle))
        time.sleep(3)
        shot = wine.screen()
        width = 640
        inside = outside = magenta = lit = 0
        for py in range(400):
            for px in range(width):
                r, g, b = shot[3 * (py * width + px):3 * (py * width + px) + 3]
                if x <= px < x + w and y <= py < y + h:
                    magenta += (r, g, b) == (255, 0, 255)
                    # Made smaller the picture is averaged: a letter's one-pixel strokes are a
                    # quarter of a preview pixel, grey on the black around them.
                    lit += min(r, g, b) > 0x30
                    inside += 1
                elif (r, g, b) != (0, 0, 0):
                    outside += 1
        check(magenta == 0, f"{magenta} pixels of the window were not drawn")
        check(lit > 20, "the title does not show in the preview")
        check(outside == 0, f"{outside} pixels outside the window were drawn on")
        print(f"/p: {inside} pixels of the window drawn, {lit} of them the title's, none outside")
        check(probe.stdout.readline().strip() == b"gone", "the probe window did not go")
        status = ends_within(preview, 2)
        check(status == 0, f"/p after its window went: status {status}")
        print("/p: ended with status 0 when its window went")
    finally:
        stop(probe)


def case_settings(wine, linux, folder):
    """/c (and a .scr started with nothing) is a dialog that writes the registry; /s runs the
    race it names."""
    dialog = wine.start("korvax.scr")
    try:
        deadline = time.monotonic() + 20
        while subprocess.run(["xdotool", "search", "--name", "KORVAX settings"], env=wine.env,
                             capture_output=True).returncode != 0:
            check(time.monotonic() < deadline and dialog.poll() is None, "no settings dialog")
            time.sleep(0.2)
        time.sleep(0.5)
        wine.xdotool("type", "--delay", "50", "4321")
        wine.xdotool("key", "alt+d")
        wine.xdotool("key", "Return")
        check(ends_within(dialog, 5) == 0, "the dialog did not end with status 0 on OK")
    finally:
        stop(dialog)
    stored = wine.run("reg", "query", r"HKCU\Software\KORVAX").stdout.decode(errors="replace")
    check("4321" in stored and "display" in stored, f"the registry holds: {stored}")
    print("/c: the dialog stored race 4321 at the display's rate")
    frames = Frames(linux, folder, 4321)
    started = time.monotonic()
    saver = wine.start("korvax.scr", "/s")
    try:
        shows_race(wine, frames, started, 15, "/s after /c")
    finally:
        stop(saver)


def case_window(wine, linux, folder):
    """korvax.exe in its own window, with --fps: the box's white text in the picture's bottom
    left corner, where the race draws nothing; TAB opens the board, q (after a key back) ends
    it with 0."""
    window = wine.start("korvax.exe", "--seed", "5", "--fps")
    try:
        # TAB during the title ends the program: wait for the race view, whose trackside sign
        # shows far more of its grey than the title does, however slowly Wine starts. One step
        # of the title's fade-out has that grey too (500 pixels for a third of a second): the
        # race view is the grey in two looks half a second apart.
        def count(colour):
            shot = wine.screen()
            return sum(1 for i in range(0, len(shot), 3) if tuple(shot[i:i + 3]) == colour)
        deadline, seen = time.monotonic() + 60, 0
        while seen < 2:
            check(window.poll() is None, f"the window ended: {wine.said()!r}")
            check(time.monotonic() < deadline, "the race view did not come")
            time.sleep(0.5)
            seen = seen + 1 if count(SIGN_GREY) >= 150 else 0
        # The 640x400 picture fills the window inside its frame, as wide at the sides as at the
        # bottom; the box is 120x61 at its bottom left corner.
        place = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "search", "--name", "^KORVAX$", "getwindowgeometry", "--shell"],
            env=wine.env, capture_output=True, text=True, timeout=30).stdout.split())
        side = (int(place["WIDTH"]) - 640) // 2
        left, bottom = int(place["X"]) + side, int(place["Y"]) + int(place["HEIGHT"]) - side
        shot, white = wine.screen(), 0
        for y in range(bottom - 61, bottom):
            row = shot[(y * 1024 + left) * 3:(y * 1024 + left + 120) * 3]
            white += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == b"\xff\xff\xff")
        check(white >= 100, f"--fps: {white} white pixels of text in the picture's corner")
        print(f"window: --fps drew {white} pixels of its text in the corner")
        # No window manager hands out the focus here: the test gives it to the window.
        wine.xdotool("search", "--name", "^KORVAX$", "windowfocus")
        wine.xdotool("key", "Tab")
        deadline = time.monotonic() + 10
        while (grey := count(GREY)) <= 640 * 400 // 2 and time.monotonic() < deadline:
            time.sleep(0.3)
        check(grey > 640 * 400 // 2, f"no board after TAB ({grey} grey pixels)")
        print(f"window: TAB opened the board ({grey} pixels of its ground)")
        wine.xdotool("key", "space")
        time.sleep(1)
        wine.xdotool("key", "q")
        status = ends_within(window, 5)
        check(status == 0, f"the window after q: status {status}")
        print("window: q ended it with status 0")
    finally:
        stop(window)


CASES = {"headless": (case_headless, None), "saver": (case_saver, "640x400"),
         "preview": (case_preview, "640x400"), "settings": (case_settings, "640x400"),
         "window": (case_window, "1024x768")}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, build, linux = sys.argv[1:]
    for tool in ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "import"):
        if shutil.which(tool) is None:
            skip_or_fail("no " + tool)
    if not os.path.exists(os.path.join(build, "korvax.exe")):
        skip_or_fail("no Windows build in " + build)
    run, screen = CASES[case]
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="korvax-wine-") as folder:
        wine = Wine(folder, build, screen)
        try:
            run(wine, linux, folder)
        except Failure as e:
            print(f"FAIL {case}: {e}", file=sys.stderr)
            return 1
        finally:
            wine.close()
    print(f"{case}: passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
