#!/usr/bin/env python3
"""CPU that korvax uses during the race, on a private Xvfb: as a screensaver module on a 1920x1080
and a 3840x2160 root window, each beside popsquares (the stock module from xscreensaver-data) on
the root of the same server at the same time, into a 640x400 window given by id, and in a 640x400
window of its own. Each figure is the share of one core over SECONDS of race (after the title),
with the process's wake-ups per second and the X server's CPU beside it; on the root the ratio
korvax / popsquares is taken run by run, both measured over the same seconds. Medians and ranges
over RUNS runs.

usage: xhack_cpu.py KORVAX [RUNS [SECONDS]]
    POPSQUARES=PATH sets the peer (default /usr/libexec/xscreensaver/popsquares), and a peer that
    is not there is left out; ROOT_SIZES="1920x1080 ..." the root sizes, WINDOWS=0 leaves the two
    windows out."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from xhack_window import CAR_COLUMNS, RIGHT_OF_CARS, Server  # noqa: E402

POPSQUARES = os.environ.get("POPSQUARES", "/usr/libexec/xscreensaver/popsquares")
PEER_SETTLE = 1.0  # seconds for the peer to be under way before it is measured


def usage(pid):
    """CPU seconds of every thread of pid, to the nanosecond (the scheduler's own count: the clock
    ticks of /proc/PID/stat are too coarse for a process that uses 1% of a core), and the times
    its threads went to sleep."""
    cpu, sleeps = 0, 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                cpu += int(f.read().split()[0])
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        sleeps += int(line.split()[1])
        except OSError:
            pass
    return cpu / 1e9, sleeps


def measure(procs, server, seconds):
    """[(CPU %, wake-ups a second) of each of procs] and the X server's CPU % over the next
    `seconds`, all over the same seconds."""
    before, (x0, _), t0 = [usage(p.pid) for p in procs], usage(server.proc.pid), time.monotonic()
    time.sleep(seconds)
    after, (x1, _), t1 = [usage(p.pid) for p in procs], usage(server.proc.pid), time.monotonic()
    wall = t1 - t0
    return [(100 * (a[0] - b[0]) / wall, (a[1] - b[1]) / wall) for a, b in zip(after, before)], \
        100 * (x1 - x0) / wall


def find_window(server):
    """The window korvax opened for itself."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KORVAX$"],
                             env=server.env, capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.1)
    raise SystemExit("no window appeared")


def wait_for_race(server, window, what):
    deadline = time.monotonic() + 60
    while True:
        shot = server.shot(window)
        if shot.ink(*RIGHT_OF_CARS) == 0 and shot.ink(*CAR_COLUMNS) >= 20:
            return
        if time.monotonic() > deadline:
            raise SystemExit("%s: the race did not start" % what)
        time.sleep(0.5)


def run_korvax(korvax, server, mode, seconds, peer=None):
    """korvax's (CPU %, wake-ups a second, X server CPU %) over `seconds` of race; with `peer`
    (a command) that program's too, started beside it and measured over the same seconds."""
    args = [korvax, "--seed", "5"]
    if mode == "root":
        args.append("--root")
    elif mode == "window-id":
        window = server.window(0, 0, 640, 400)
        args += ["--window-id", hex(window)]
    else:
        args += ["--scale", "1"]
    procs = [subprocess.Popen(args, env=dict(server.env, SDL_VIDEODRIVER="x11"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        if mode == "root":
            window = server.root
        elif mode == "window":
            window = find_window(server)
        wait_for_race(server, window, mode)
        if peer:
            procs.append(subprocess.Popen(peer, env=server.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
            time.sleep(PEER_SETTLE)
            if procs[1].poll() is not None:
                raise SystemExit("%s ended with status %d" % (peer[0], procs[1].returncode))
        figures, x_cpu = measure(procs, server, seconds)
        return [f + (x_cpu,) for f in figures]
    finally:
        for p in procs:
            p.terminate()
            p.wait()


def spread(values, form="%.2f"):
    v = sorted(values)
    return (form + " (" + form + " to " + form + ")") % (statistics.median(v), v[0], v[-1])


def root_against_peer(korvax, size, runs, seconds):
    peer = [POPSQUARES, "-root"] if os.access(POPSQUARES, os.X_OK) else None
    ours, theirs = [], []
    for i in range(runs):
        server = Server(size)
        try:
            figures = run_korvax(korvax, server, "root", seconds, peer)
        finally:
            server.close()
        ours.append(figures[0])
        if peer:
            theirs.append(figures[1])
            print("  run %d on %s: korvax %.3f%%, popsquares %.3f%%, ratio %.2f; X server %.2f%%"
                  % (i + 1, size, ours[-1][0], theirs[-1][0], ours[-1][0] / theirs[-1][0],
                     ours[-1][2]), flush=True)
    what = "--root on a %s screen" % size
    print("%-36s CPU %% of a core: median %s; wake-ups/s %.0f"
          % (what, spread([f[0] for f in ours], "%.3f"), statistics.median(f[1] for f in ours)))
    if peer:
        print("%-36s CPU %% of a core: median %s; wake-ups/s %.0f"
              % ("  popsquares -root beside it", spread([f[0] for f in theirs], "%.3f"),
                 statistics.median(f[1] for f in theirs)))
        print("%-36s %s; X server with both %s%%"
              % ("  korvax / popsquares, run by run",
                 spread([a[0] / b[0] for a, b in zip(ours, theirs)]), spread([f[2] for f in ours])))
    else:
        print("  (no %s: no peer measured)" % POPSQUARES)


def main():
    usage_line = __doc__.strip().splitlines()[-4].strip()
    if len(sys.argv) < 2 or len(sys.argv) > 4 or not os.access(sys.argv[1], os.X_OK):
        print(usage_line, file=sys.stderr)
        return 2
    korvax = os.path.abspath(sys.argv[1])
    try:
        runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
        seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    except ValueError:
        runs = seconds = 0
    if runs < 1 or not seconds > 0:
        print(usage_line, file=sys.stderr)
        return 2
    for size in os.environ.get("ROOT_SIZES", "1920x1080 3840x2160").split():
        root_against_peer(korvax, size, runs, seconds)
    windows = (("window-id", "--window-id into a 640x400 window"),
               ("window", "its own 640x400 window"))
    for mode, what in windows if os.environ.get("WINDOWS", "1") != "0" else ():
        figures = []
        for _ in range(runs):
            server = Server("1024x768")
            try:
                figures.append(run_korvax(korvax, server, mode, seconds)[0])
            finally:
                server.close()
        print("%-36s CPU %% of a core: median %s; wake-ups/s %.0f"
              % (what, spread([f[0] for f in figures], "%.3f"),
                 statistics.median(f[1] for f in figures)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
