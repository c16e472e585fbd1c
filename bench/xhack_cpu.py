#!/usr/bin/env python3
"""CPU that korvax uses during the race, on a private Xvfb: as a screensaver module on a 1920x1080
root window, into a 640x400 window given by id, and in a 640x400 window of its own. Each figure is
the share of one core over SECONDS of race (after the title), the median of RUNS runs, with the
process's wake-ups per second beside it.

usage: xhack_cpu.py KORVAX [RUNS [SECONDS]]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from xhack_window import CAR_COLUMNS, RIGHT_OF_CARS, Server  # noqa: E402

def cpu_seconds(pid):
    """CPU of every thread of pid, to the nanosecond (the scheduler's own count): the clock
    ticks of /proc/PID/stat are too coarse for a process that uses 1% of a core."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wakeups(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def find_window(server, pid):
    """The window korvax opened for itself."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KORVAX$"],
                             env=server.env, capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.1)
    raise SystemExit("no window appeared")


def one_run(korvax, mode, seconds):
    server = Server("1920x1080" if mode == "root" else "1024x768")
    try:
        args = [korvax, "--seed", "5"]
        if mode == "root":
            args.append("--root")
        elif mode == "window-id":
            window = server.window(0, 0, 640, 400)
            args += ["--window-id", hex(window)]
        else:
            args += ["--scale", "1"]
        env = dict(server.env, SDL_VIDEODRIVER="x11")
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            if mode == "root":
                window = server.root
            elif mode == "window":
                window = find_window(server, proc.pid)
            deadline = time.monotonic() + 60
            while True:
                shot = server.shot(window)
                if shot.ink(*RIGHT_OF_CARS) == 0 and shot.ink(*CAR_COLUMNS) >= 20:
                    break
                if time.monotonic() > deadline:
                    raise SystemExit("%s: the race did not start" % mode)
                time.sleep(0.5)
            c0, w0, t0 = cpu_seconds(proc.pid), wakeups(proc.pid), time.monotonic()
            time.sleep(seconds)
            c1, w1, t1 = cpu_seconds(proc.pid), wakeups(proc.pid), time.monotonic()
            return 100 * (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)
        finally:
            proc.terminate()
            proc.wait()
    finally:
        server.close()


def main():
    usage = __doc__.strip().splitlines()[-1]
    if len(sys.argv) < 2 or len(sys.argv) > 4 or not os.access(sys.argv[1], os.X_OK):
        print(usage, file=sys.stderr)
        return 2
    korvax = os.path.abspath(sys.argv[1])
    try:
        runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
        seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    except ValueError:
        runs = seconds = 0
    if runs < 1 or not seconds > 0:
        print(usage, file=sys.stderr)
        return 2
    for mode, what in (("root", "--root on a 1920x1080 screen"),
                       ("window-id", "--window-id into a 640x400 window"),
                       ("window", "its own 640x400 window")):
        figures = [one_run(korvax, mode, seconds) for _ in range(runs)]
        cpu = sorted(f[0] for f in figures)
        wake = statistics.median(f[1] for f in figures)
        print("%-36s CPU %% of a core: median %.2f (min %.2f, max %.2f); wake-ups/s %.0f"
              % (what, statistics.median(cpu), cpu[0], cpu[-1], wake))
    return 0


if __name__ == "__main__":
    sys.exit(main())
