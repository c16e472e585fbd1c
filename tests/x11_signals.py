#!/usr/bin/env python3
"""Stop signals and endings of korvax on X, on a private Xvfb: SIGTERM at any moment once the
process runs, for the screensaver module and the window; no shared-memory segment left by a module
stopped while it makes or remakes its image, nor while its shmget is held back; a window that
another program destroys.

usage: x11_signals.py KORVAX CASE   (CASE: early, segments, shmget, destroyed)"""

import ctypes
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import Failure, check, start_xvfb  # noqa: E402

SKIP = 77
SIGTERM_BIT = 1 << (signal.SIGTERM - 1)


class Display:
    """A private Xvfb, and the few Xlib calls the cases make on it."""

    def __init__(self, size="640x400"):
        self.proc, self.name = start_xvfb(size + "x24")
        self.env = dict(os.environ, DISPLAY=self.name, SDL_VIDEODRIVER="x11")
        self.env.pop("XSCREENSAVER_WINDOW", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = x.XOpenDisplay(self.name.encode())
        check(self.dpy, "cannot open display " + self.name)
        self.root = x.XDefaultRootWindow(self.dpy)

    def window(self, w, h):
        win = self.x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, w, h, 0, 0, 0)
        self.x.XMapWindow(self.dpy, win)
        self.x.XSync(self.dpy, 0)
        return win

    def resize(self, win, w, h):
        self.x.XResizeWindow(self.dpy, win, w, h)
        self.x.XSync(self.dpy, 0)

    def destroy(self, win):
        self.x.XDestroyWindow(self.dpy, win)
        self.x.XSync(self.dpy, 0)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def start(korvax, display, args, prefix=()):
    return subprocess.Popen(list(prefix) + [korvax] + args, env=display.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def catches_sigterm(pid):
    """Whether the process has a handler for SIGTERM: it runs its own code."""
    return sigterm_bit(pid, ("SigCgt:",))


def runs_its_own_code(pid):
    """Whether the process holds SIGTERM back or has a handler for it: korvax does one or the
    other from its first instruction on; before it, the system is still starting it."""
    return sigterm_bit(pid, ("SigBlk:", "SigCgt:"))


def holds_before_its_handler(pid):
    """SIGTERM held back with no handler yet: what korvax does while its libraries load."""
    return sigterm_bit(pid, ("SigBlk:",)) and not sigterm_bit(pid, ("SigCgt:",))


def sigterm_bit(pid, fields):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(fields) and int(line.split()[1], 16) & SIGTERM_BIT != 0:
                    return True
    except OSError:
        pass
    return False


def ended(proc, timeout=10):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("korvax did not end on SIGTERM")


# Set in a run of this script in an IPC namespace of its own: every segment there is the test's.
APART = "KORVAX_TEST_IPC_APART"


def segments_of(pids):
    """The System V segments that any of `pids` made and that are still there (in a namespace of
    the test's own, any: a process number of the machine's may have been used again meanwhile)."""
    out = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True).stdout
    rows = [line.split() for line in out.splitlines()]
    apart = os.environ.get(APART) == "1"
    return [r[0] for r in rows if len(r) >= 3 and r[0].isdigit() and (apart or r[2] in pids)]


def in_a_namespace_of_its_own(case, korvax):
    """Runs the case again in an IPC namespace of its own, with its own X server there; None
    where the machine allows none."""
    for prefix in (["unshare", "--ipc"], ["unshare", "--user", "--map-root-user", "--ipc"]):
        if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            return subprocess.call(prefix + [sys.executable, os.path.abspath(__file__), korvax,
                                             case], env=dict(os.environ, **{APART: "1"}))
    return None


def no_segment_left(pids):
    """None is left once the X server has let go of the dead clients' memory."""
    pids = {str(p) for p in pids}
    deadline = time.monotonic() + 10
    while segments_of(pids) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = segments_of(pids)
    for shmid in left:  # ours: gone again, so that a failure does not outlive the test
        subprocess.run(["ipcrm", "-m", shmid], capture_output=True)
    return left


def case_early(korvax):
    """SIGTERM at 0-30 ms (the module) or 0-150 ms (the window) after the process runs its first
    instruction ends it with status 0, every time, while its libraries load too. (Python's
    subprocess returns while the system is still making the process, some 50 us before that.)"""
    display = Display()
    try:
        win = display.window(200, 150)
        kinds = [(["--root"], 150, 0.03), (["--window-id", hex(win)], 150, 0.03)]
        if "this build has no window" not in subprocess.run(
                [korvax, "--window", "--frames", "0"], env=display.env, capture_output=True,
                text=True).stderr:
            kinds.append((["--window", "--scale", "1"], 100, 0.15))
        for args, runs, span in kinds:
            bad = []
            for _ in range(runs):
                run = start(korvax, display, args + ["--hz", "400"])
                while not runs_its_own_code(run.pid) and run.poll() is None:
                    pass
                delay = random.uniform(0, span)
                time.sleep(delay)
                run.send_signal(signal.SIGTERM)
                status = ended(run)
                if status != 0:
                    bad.append("%.1f ms: %d %s" % (delay * 1000, status,
                                                   run.stderr.read().decode(errors="replace")))
                run.stderr.close()
            check(not bad, "%s: SIGTERM gave %d of %d runs a non-zero status: %s"
                  % (args[0], len(bad), runs, "; ".join(bad[:5])))
        held_while_loading(korvax, display)
    finally:
        display.close()


def held_while_loading(korvax, display):
    """What korvax starts while it holds SIGTERM back inherits the hold: a stand-in for the
    program it starts, which takes its time before it starts the real one, is seen holding it,
    and a SIGTERM sent then is taken once the real one's handler is in: status 0."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(korvax, folder)
        real = os.path.join(os.path.dirname(os.path.abspath(korvax)), "korvax-main")
        stand_in = os.path.join(folder, "korvax-main")
        with open(stand_in, "w") as f:
            # Python leaves the signal mask as it finds it (the shell clears it).
            f.write("#!%s\nimport os, sys, time\ntime.sleep(0.3)\nos.execv(%r, sys.argv)\n"
                    % (sys.executable, real))
        os.chmod(stand_in, 0o755)
        run = start(os.path.join(folder, "korvax"), display, ["--root", "--hz", "400"])
        deadline = time.monotonic() + 10
        while not holds_before_its_handler(run.pid):
            check(run.poll() is None and time.monotonic() < deadline,
                  "SIGTERM never seen held back while the program korvax starts loads")
            time.sleep(0.01)
        run.send_signal(signal.SIGTERM)
        status = ended(run)
        run.stderr.close()
        check(status == 0, "SIGTERM while held back: status %d, not 0" % status)


def case_segments(korvax):
    """600 modules, each drawing into a window that is resized all the while (so that it makes its
    image again and again) and stopped by SIGTERM at a random moment: no segment is left."""
    display = Display("1024x768")
    lanes = [{"window": display.window(300, 200), "run": None} for _ in range(4)]
    pids, started, sizes = [], 0, [(300, 200), (240, 170), (320, 230), (200, 140)]
    try:
        turn = 0
        while started < 600 or any(lane["run"] for lane in lanes):
            turn += 1
            for lane in lanes:
                run = lane["run"]
                if run and lane["until"] is None and catches_sigterm(run.pid):
                    lane["until"] = time.monotonic() + random.uniform(0, 0.3)
                if run and lane["until"] is not None and time.monotonic() >= lane["until"]:
                    run.send_signal(signal.SIGTERM)
                    check(ended(run) == 0, "a module ended with a non-zero status")
                    run.stderr.close()
                    lane["run"] = run = None
                if run is None and started < 600:
                    lane["run"] = start(korvax, display, ["--window-id", hex(lane["window"]),
                                                          "--hz", "400"])
                    lane["until"] = None  # the clock starts once it runs its own code
                    pids.append(lane["run"].pid)
                    started += 1
                display.resize(lane["window"], *sizes[turn % len(sizes)])
            time.sleep(0.002)
        left = no_segment_left(pids)
        check(not left, "%d segments left by %d modules stopped by SIGTERM" % (len(left), len(pids)))
    finally:
        for lane in lanes:
            if lane["run"]:
                lane["run"].kill()
                lane["run"].wait()
        display.close()


def case_shmget(korvax):
    """SIGTERM while the module's shmget is held back by 300 ms (strace delays its return), once
    the segment is there: it is still removed, 10 times of 10."""
    if shutil.which("strace") is None:
        check(os.environ.get("CI") != "true", "no strace")
        print("shmget case skipped: no strace")
        return
    display = Display()
    pids = []
    try:
        for _ in range(10):
            run = start(korvax, display, ["--root"],
                        ["strace", "-D", "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null",
                         "-e", "trace=shmget", "-e", "inject=shmget:delay_exit=300000"])
            pids.append(run.pid)
            deadline = time.monotonic() + 20
            while not segments_of({str(run.pid)}):
                check(run.poll() is None and time.monotonic() < deadline, "no segment was made")
                time.sleep(0.01)
            time.sleep(0.05)  # well inside the 300 ms that shmget is held back
            run.send_signal(signal.SIGTERM)
            status = ended(run)
            said = run.stderr.read().decode(errors="replace").strip()
            run.stderr.close()
            check(status == 0, "the module ended with status %d: %r" % (status, said))
        left = no_segment_left(pids)
        check(not left, "%d of 10 modules left a segment" % len(left))
    finally:
        display.close()


def case_destroyed(korvax):
    """Another program destroys the window of korvax's own: the run ends with status 0 and no
    report of an X error, as when the window is closed."""
    display = Display("1024x768")
    try:
        for delay in (0.3, 0.8, 1.5):
            run = start(korvax, display, ["--scale", "1"])
            deadline = time.monotonic() + 15
            while True:
                check(run.poll() is None, "korvax ended before its window was destroyed")
                found = subprocess.run(["xdotool", "search", "--name", "^KORVAX$"],
                                       env=display.env, capture_output=True, text=True).stdout
                if found.split():
                    break
                check(time.monotonic() < deadline, "no window appeared")
                time.sleep(0.05)
            time.sleep(delay)
            display.destroy(int(found.split()[0]))
            status = ended(run)
            err = run.stderr.read().decode(errors="replace")
            check(status == 0 and "X Error" not in err,
                  "destroyed after %.1f s: status %d, %r" % (delay, status, err))
    finally:
        display.close()


CASES = {"early": case_early, "segments": case_segments, "shmget": case_shmget,
         "destroyed": case_destroyed}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tools = ["Xvfb", "ipcs"] + (["xdotool"] if sys.argv[2] == "destroyed" else [])
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        if os.environ.get("CI") == "true":
            print("x11 signals test: missing " + ", ".join(missing), file=sys.stderr)
            return 1
        print("x11 signals test skipped: missing " + ", ".join(missing))
        return SKIP
    if sys.argv[2] in ("segments", "shmget") and os.environ.get(APART) != "1":
        status = in_a_namespace_of_its_own(sys.argv[2], os.path.abspath(sys.argv[1]))
        if status is not None:
            return status
    try:
        CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
    except Failure as f:
        print("x11 signals test (%s): %s" % (sys.argv[2], f), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
