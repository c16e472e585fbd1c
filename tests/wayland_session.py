#!/usr/bin/env python3
"""korvax under a real sway, headless and as an unprivileged user (sway will not run as root):
the window on native Wayland, --overlay and --background on the layer shell, outputs that come and
go, the idle daemon that starts the overlay, the screensaver module at the rate of an output on
sway's Xwayland. Everything else is read back from grim's screenshots of the outputs; keys come
from wtype's virtual keyboard.

usage: wayland_session.py KORVAX CASE   (CASE: window, overlay, pixels, background, unplug, idle,
                                          errors, rate)"""

import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import Failure, check, rgb_words  # noqa: E402
from xhack_window import CAR_COLUMNS, RIGHT_OF_CARS, TITLE, Shot  # noqa: E402

SKIP = 77
CASES = ("window", "overlay", "pixels", "background", "unplug", "idle", "errors", "rate")
TOOLS = ("sway", "swaymsg", "grim", "wtype", "swayidle")
# The race at a high frame rate: the title is over within two seconds.
FAST = ["--seed", "5", "--hz", "400"]


class Screen(Shot):
    """An output's pixels as grim reads them (a PPM), in picture coordinates through the picture
    area."""

    def __init__(self, ppm):
        parts = ppm.split(maxsplit=4)
        check(len(parts) == 5 and parts[0] == b"P6" and parts[3] == b"255", "grim gave no PPM")
        width, height = int(parts[1]), int(parts[2])
        self.raw = parts[4][:3 * width * height]
        check(len(self.raw) == 3 * width * height, "grim's picture is cut short")
        super().__init__(width, height, rgb_words(self.raw))


def png_rgb(path):
    """The RGB bytes of a PNG as korvax writes them: one IDAT, rows without a filter."""
    with open(path, "rb") as f:
        png = f.read()
    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
    data = zlib.decompress(png[png.index(b"IDAT") + 4:png.index(b"IEND") - 8])
    stride = 3 * width + 1
    check(all(data[y * stride] == 0 for y in range(height)), "a PNG row with a filter")
    return width, height, b"".join(data[y * stride + 1:(y + 1) * stride] for y in range(height))


def user_prefix():
    """How to run a command as the unprivileged user that sway needs, and that user. The command
    ends with this test, even when the test is killed (a time-out)."""
    if os.getuid() != 0:
        return ["setpriv", "--pdeathsig", "TERM"], pwd.getpwuid(os.getuid())
    user = pwd.getpwnam("nobody")
    return (["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
             "--clear-groups", "--pdeathsig", "TERM"], user)


class Sway:
    """A private sway: headless with the given outputs, or nested in `parent` (its outputs are
    windows there, and closing one unplugs that output). Its runtime folder is one that the
    unprivileged user can reach whatever TMPDIR is."""

    def __init__(self, outputs=("1024x768",), parent=None):
        prefix, user = user_prefix()
        self.base = tempfile.mkdtemp(prefix="korvax-sway-", dir="/tmp")
        os.chmod(self.base, 0o755)
        self.run_dir = os.path.join(self.base, "run")
        os.mkdir(self.run_dir, 0o700)
        os.chown(self.run_dir, user.pw_uid, user.pw_gid)
        backend = "wayland" if parent else "headless"
        lines = ["default_border none", "default_floating_border none"]
        lines += ["output %s-%d resolution %s" % ("WL" if parent else "HEADLESS", i + 1, size)
                  for i, size in enumerate(outputs)]
        config = os.path.join(self.base, "config")
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(config, 0o644)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.base, "XDG_RUNTIME_DIR": self.run_dir,
               "WLR_BACKENDS": backend, "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        if parent:
            env["WAYLAND_DISPLAY"] = parent.socket
        self.log_path = os.path.join(self.base, "sway.log")
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen(prefix + ["sway", "-c", config], env=env, stdout=log,
                                         stderr=subprocess.STDOUT)
        self.socket = self.ipc = None
        deadline = time.monotonic() + 20
        while True:
            check(self.proc.poll() is None, "sway ended: " + self.log_text())
            sockets = [p for p in glob.glob(os.path.join(self.run_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.run_dir, "sway-ipc.*.sock"))
            if sockets and ipc:
                self.socket, self.ipc = sockets[0], ipc[0]
                if self.msg("-t", "get_version").returncode == 0:
                    break
            check(time.monotonic() < deadline, "sway did not come up: " + self.log_text())
            time.sleep(0.02)
        # What a client of this sway runs with: no X, no SDL driver named.
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.base, "XDG_RUNTIME_DIR": self.run_dir,
                    "WAYLAND_DISPLAY": os.path.basename(self.socket), "LANG": "C.UTF-8"}

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-2000:]

    def msg(self, *args):
        return subprocess.run(["swaymsg", "-s", self.ipc] + list(args), capture_output=True,
                              text=True, timeout=20)

    def command(self, *args):
        r = self.msg(*args)
        check(r.returncode == 0 and '"success": false' not in r.stdout,
              "swaymsg %s: %s%s" % (" ".join(args), r.stdout, r.stderr))

    def outputs(self):
        r = self.msg("-t", "get_outputs", "-r")
        check(r.returncode == 0, "swaymsg -t get_outputs: " + r.stderr)
        return [o["name"] for o in json.loads(r.stdout)]

    def screen(self, output=None):
        args = ["grim", "-t", "ppm"] + (["-o", output] if output else []) + ["-"]
        r = subprocess.run(args, env=self.env, capture_output=True, timeout=20)
        check(r.returncode == 0, "grim: " + r.stderr.decode(errors="replace"))
        return Screen(r.stdout)

    def key(self, after_ms=300):
        """A key through wtype's virtual keyboard, pressed after_ms after the keyboard appears
        (a seat with no keyboard has nothing to take the focus on before). Returns when wtype
        has sent it."""
        r = subprocess.run(["wtype", "-s", str(after_ms), "x"], env=self.env, capture_output=True,
                           text=True, timeout=20)
        check(r.returncode == 0, "wtype: " + r.stderr)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.base, ignore_errors=True)


class Korvax:
    def __init__(self, korvax, sway, args, env=None):
        self.proc = subprocess.Popen([korvax] + args, env=env or sway.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def alive(self):
        return self.proc.poll() is None

    def said(self):
        return self.proc.stderr.read().decode(errors="replace") if not self.alive() else ""

    def end(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()


def wait_screen(sway, run, what, condition, timeout, output=None, repaint=False):
    """Polls the screen until `condition` holds. With `repaint`, sway draws the whole output
    again from the surfaces' buffers before each look, rather than only what their damage
    names: a buffer behind the picture then shows."""
    deadline = time.monotonic() + timeout
    while True:
        if run is not None and not run.alive():
            raise Failure("korvax ended while waiting for %s: %s" % (what, run.said()))
        if repaint:
            sway.command("output", output or "HEADLESS-1", "subpixel", "rgb")
        shot = sway.screen(output)
        if condition(shot):
            return shot
        check(time.monotonic() < deadline, "timed out waiting for " + what)
        time.sleep(0.03)


def held(condition):
    """The condition on two screens in a row that are the same: not a passing state."""
    last = [None]

    def both(s):
        same = last[0] is not None and s.raw == last[0].raw
        last[0] = s
        return same and condition(s)
    return both


def title_shows(s):
    """The title's letters in the picture area, black around it."""
    return s.letterbox_ink() == 0 and 0 < s.bright(*TITLE) < s.size(*TITLE) // 4


def race_shows(s):
    return s.letterbox_ink() == 0 and s.ink(*RIGHT_OF_CARS) == 0 and s.ink(*CAR_COLUMNS) >= 20


def ended_within(run, seconds, what):
    try:
        status = run.proc.wait(seconds)
    except subprocess.TimeoutExpired:
        run.end()
        raise Failure("korvax did not end within %.1f s of %s" % (seconds, what))
    return status


# ---- the cases ----

def case_window(korvax):
    """The window of its own, on native Wayland: no DISPLAY, no SDL_VIDEODRIVER. The title, then
    cars. Opened on an output scaled 2x, the picture is drawn at the output's pixels: exactly what
    an output of those pixels at 1x shows, while the title stands still (110 frames)."""
    sway = Sway(("1024x768",))
    try:
        run = Korvax(korvax, sway, FAST)
        try:
            wait_screen(sway, run, "the title in the window", title_shows, 20)
            wait_screen(sway, run, "cars in the window", race_shows, 20)
        finally:
            run.end()
        shots = []
        for scale in ("1", "2"):
            sway.command("output", "HEADLESS-1", "resolution", "1600x1000", "scale", scale)
            run = Korvax(korvax, sway, ["--seed", "5", "--hz", "100"])
            try:
                shots.append(wait_screen(sway, run, "the title held at scale " + scale,
                                         held(title_shows), 20))
            finally:
                run.end()
        check(shots[1].raw == shots[0].raw,
              "the window on the output scaled 2x is not drawn at the output's pixels")
    finally:
        sway.close()


def case_overlay(korvax):
    """--overlay covers the output, the title centred and black around; a second output made
    meanwhile shows the picture too; a key ends it within 300 ms with status 0."""
    sway = Sway(("1024x768",))
    try:
        run = Korvax(korvax, sway, ["--overlay"] + FAST)
        try:
            shot = wait_screen(sway, run, "the title on the overlay", title_shows, 20)
            check(shot.area == (0, 64, 1024, 640), "overlay picture area %r" % (shot.area,))
            sway.command("create_output")
            second = [o for o in sway.outputs() if o != "HEADLESS-1"]
            check(len(second) == 1, "create_output made no second output: %r" % sway.outputs())
            sway.command("output", second[0], "resolution", "800x600")
            for output in ("HEADLESS-1", second[0]):
                shot = wait_screen(sway, run, "cars on " + output, race_shows, 20, output)
                check(shot.width == (1024 if output == "HEADLESS-1" else 800),
                      "%s is %dx%d" % (output, shot.width, shot.height))
            ended = []
            watcher = threading.Thread(target=lambda: ended.append((run.proc.wait(),
                                                                    time.monotonic())))
            watcher.start()
            pressed = time.monotonic() + 0.3  # no later than this: wtype sleeps 300 ms first
            sway.key(300)
            watcher.join(2)
            check(ended, "korvax did not end within 2 s of a key")
            status, took = ended[0][0], ended[0][1] - pressed
            check(status == 0, "a key gave status %d: %s" % (status, run.said()))
            check(took <= 0.3, "korvax took %.0f ms to end after the key" % (took * 1000))
            print("the overlay ended %.0f ms after the key, status 0" % (took * 1000))
        finally:
            run.end()
    finally:
        sway.close()


def case_pixels(korvax):
    """The overlay at 640x400 on an output of that size shows the headless picture of the same
    seed pixel for pixel while the picture stands still: the title (waits 91 to 200), and a sign
    screen from the third on (60 waits each from wait 411) with the output drawn whole again from
    the buffer shown, which must have followed every jump of the sign without a trace of the signs
    before. With the output turned to 1280x800 at scale 2 meanwhile, each picture pixel is a 2x2
    block of the output's."""
    tmp = tempfile.mkdtemp(prefix="korvax-pixels-")
    sway = Sway(("640x400",))
    try:
        want, doubled = {}, {}
        for wait in (150, 440, 500, 560):
            path = os.path.join(tmp, "%d.png" % wait)
            p = subprocess.run([korvax, "--headless", "--seed", "5", "--frames", str(wait),
                                "--shot", "%d:%s" % (wait, path)], capture_output=True,
                               text=True, timeout=60)
            check(p.returncode == 0, "headless --shot: " + p.stderr)
            width, height, rgb = png_rgb(path)
            check((width, height) == (640, 400) and rgb.count(0) < len(rgb),
                  "a black shot at wait %d" % wait)
            want[wait] = rgb
            doubled[wait] = b"".join(
                2 * b"".join(2 * rgb[i:i + 3] for i in range(y * 1920, (y + 1) * 1920, 3))
                for y in range(400))
        # At 100 Hz the title stands still from 0.9 s to 2 s, each sign screen 0.6 s.
        run = Korvax(korvax, sway, ["--overlay", "--seed", "5", "--hz", "100"])
        try:
            wait_screen(sway, run, "the overlay equal to the headless shot of wait 150",
                        lambda s: s.raw == want[150], 15)
            wait_screen(sway, run, "the overlay drawn whole equal to a sign screen",
                        lambda s: any(s.raw == want[w] for w in (440, 500)), 15, repaint=True)
            # Scale first: on the way, the output is never 1280x800 at scale 1, where the picture
            # doubled would show without the buffer's scale.
            sway.command("output", "HEADLESS-1", "scale", "2")
            sway.command("output", "HEADLESS-1", "resolution", "1280x800")
            wait_screen(sway, run, "the overlay at scale 2 equal to a sign screen doubled",
                        held(lambda s: any(s.raw == doubled[w] for w in (500, 560))), 5)
        finally:
            run.end()
    finally:
        sway.close()
        shutil.rmtree(tmp, ignore_errors=True)


def fps_text(s):
    """The white pixels in the --fps box, 120x61 at the picture area's bottom left corner."""
    ax, ay, aw, ah = s.area
    return sum(row.count(0xFFFFFF) for row in s.window_rows(ax, ay + ah - 61, ax + 120, ay + ah))


def case_background(korvax):
    """--background shows the picture, with --fps its box's text in the corner, takes no key,
    and ends with status 0 at SIGTERM."""
    sway = Sway(("1024x768",))
    try:
        run = Korvax(korvax, sway, ["--background", "--fps"] + FAST)
        try:
            wait_screen(sway, run, "the title on the background, the --fps box in its corner",
                        lambda s: title_shows(s) and fps_text(s) >= 100, 20)
            sway.key(100)
            time.sleep(0.3)
            check(run.alive(), "a key ended --background: " + run.said())
            sent = time.monotonic()
            run.proc.send_signal(signal.SIGTERM)
            status = ended_within(run, 2, "SIGTERM")
            took = time.monotonic() - sent
            check(status == 0, "SIGTERM gave status %d" % status)
            check(took <= 0.1, "SIGTERM took %.0f ms" % (took * 1000))
        finally:
            run.end()
    finally:
        sway.close()


def case_unplug(korvax):
    """An output unplugged under a running overlay: sway's outputs nested in an outer sway are
    its windows, and closing one takes the output away as unplugging a monitor does. The overlay
    lets its surface go and carries on on the other."""
    outer = Sway(("1024x768",))
    inner = None
    try:
        inner = Sway(parent=outer)
        inner.command("create_output")
        outputs = inner.outputs()
        check(len(outputs) == 2, "the nested sway has outputs %r" % outputs)
        run = Korvax(korvax, inner, ["--overlay"] + FAST)
        try:
            for output in outputs:
                wait_screen(inner, run, "the title on " + output, title_shows, 20, output)
            outer.command('[title="wlroots - %s"]' % outputs[1], "kill")
            deadline = time.monotonic() + 10
            while len(inner.outputs()) != 1:
                check(time.monotonic() < deadline, "the output was not unplugged")
                time.sleep(0.02)
            wait_screen(inner, run, "cars on %s after %s went" % (outputs[0], outputs[1]),
                        race_shows, 20, outputs[0])
            check(run.alive(), "korvax ended when an output went: " + run.said())
        finally:
            run.end()
    finally:
        if inner:
            inner.close()
        outer.close()


def case_idle(korvax):
    """swayidle with a 2 s timeout starts korvax --overlay, and a key ends it with status 0."""
    sway = Sway(("1024x768",))
    idle = None
    status_path = os.path.join(sway.base, "status")
    try:
        command = "'%s' --overlay %s; echo $? > '%s'" % (korvax, " ".join(FAST), status_path)
        started = time.monotonic()
        idle = subprocess.Popen(["swayidle", "-w", "timeout", "2", command], env=sway.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        shot = wait_screen(sway, None, "the overlay started by swayidle", title_shows, 20)
        check(time.monotonic() - started >= 1.5, "the overlay came before the idle timeout")
        check(shot.area == (0, 64, 1024, 640), "overlay area %r" % (shot.area,))
        if idle.poll() is not None:
            raise Failure("swayidle ended: " + idle.stderr.read().decode(errors="replace"))
        sway.key()
        deadline = time.monotonic() + 3
        while not os.path.exists(status_path) or not open(status_path).read().strip():
            check(time.monotonic() < deadline, "the key did not end the overlay swayidle ran")
            time.sleep(0.02)
        with open(status_path) as f:
            check(f.read().strip() == "0", "the overlay's status was not 0")
    finally:
        # First the compositor: whatever swayidle started again ends with it, and swayidle,
        # which waits for its command (-w), hears the signal only then.
        sway.close()
        if idle and idle.poll() is None:
            idle.terminate()
            try:
                idle.wait(5)
            except subprocess.TimeoutExpired:
                idle.kill()
                idle.wait()


def case_errors(korvax):
    """No compositor: one line, status 1. The compositor goes away under a running overlay: one
    line, a non-zero status, soon."""
    sway = Sway(("640x400",))
    try:
        for args in (["--overlay"], ["--background"]):
            env = dict(sway.env, WAYLAND_DISPLAY="no-such-wayland")
            p = subprocess.run([korvax] + args, env=env, capture_output=True, text=True,
                               timeout=10)
            check(p.returncode == 1 and "cannot connect" in p.stderr and
                  p.stderr.count("\n") == 1, "%s without a compositor: status %d, said %r"
                  % (args, p.returncode, p.stderr))
        run = Korvax(korvax, sway, ["--overlay"] + FAST)
        wait_screen(sway, run, "the title on the overlay", title_shows, 20)
        sway.close()
        status = ended_within(run, 3, "the compositor's end")
        said = run.said()
        check(status == 1 and "lost the connection" in said and said.count("\n") == 1,
              "compositor gone: status %d, said %r" % (status, said))
    finally:
        sway.close()


def case_rate(korvax):
    """The module on Xwayland, with --hz display, follows the refresh rate of the output under its
    window: an output at 75 Hz, a mode that Xwayland's RandR gives a dot clock of 82 MHz over
    1360 x 805 pixels, 74.900 Hz. Sway runs it, as Xwayland takes only its own user's clients."""
    sway = Sway(("1024x768",))
    try:
        sway.command("--", "output", "HEADLESS-1", "mode", "--custom", "1024x768@75Hz")
        module = os.path.join(sway.base, "korvax")
        for name in ("korvax", "korvax-main"):  # the first runs the second, from its folder
            shutil.copy(os.path.join(os.path.dirname(korvax), name), sway.base)
            os.chmod(os.path.join(sway.base, name), 0o755)
        said = os.path.join(sway.base, "said")
        with open(said, "w"):
            pass
        os.chmod(said, 0o666)
        sway.command("exec", "sh -c '%s --root --hz display --frames 75 --stats 2>%s; "
                     "echo status $? >>%s'" % (module, said, said))
        text = wait_for("the module's end", lambda: "status" in open(said).read() and
                        open(said).read(), 30)
        check(text.endswith("status 0\n") and "frames at 74.900 Hz" in text and
              "refresh rate" not in text, "--root --hz display on a 75 Hz output said %r" % text)
    finally:
        sway.close()


def wait_for(what, value, timeout):
    deadline = time.monotonic() + timeout
    while not value():
        check(time.monotonic() < deadline, "timed out waiting for " + what)
        time.sleep(0.02)
    return value()


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__.strip().split("usage: ")[1], file=sys.stderr)
        return 2
    korvax, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    tools = TOOLS + ("setpriv",) + (("Xwayland",) if case == "rate" else ())
    missing = [t for t in tools if shutil.which(t) is None]
    on_ci = os.environ.get("CI") == "true"
    if missing:  # a skip, except on CI, where every tool must be there
        print("Wayland test %s: missing %s" % ("failed" if on_ci else "skipped",
                                                ", ".join(missing)),
              file=sys.stderr if on_ci else sys.stdout)
        return 1 if on_ci else SKIP
    try:
        globals()["case_" + case](korvax)
        return 0
    except Failure as f:
        print("Wayland test (%s): %s" % (case, f), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
