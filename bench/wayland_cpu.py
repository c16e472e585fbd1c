#!/usr/bin/env python3
"""The Wayland overlay beside the X screensaver module, in one run: `korvax --overlay --stats` on a
1920x1080 output of a headless sway and `korvax --root --stats` on a 1920x1080 Xvfb, each for
FRAMES waits from power-on (the title, then the race), RUNS times in turn. Prints each run's
figures as --stats gives them (frames on time, late, dropped; CPU of a core; wake-ups a second),
the medians, and the overlay's CPU and wake-ups as a ratio of the module's.

usage: wayland_cpu.py KORVAX [RUNS [FRAMES]]"""

import argparse
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from wayland_session import Sway  # noqa: E402
from xhack_window import Server  # noqa: E402

STATS = re.compile(r"stats: (\d+) frames presented on time, (\d+) late, (\d+) dropped.*"
                   r"CPU ([\d.]+)% of a core, ([\d.]+) wake-ups a second")


def one_run(korvax, mode, frames):
    """(on time, late, dropped, CPU %, wake-ups/s) of one run."""
    args = [korvax, "--seed", "5", "--frames", str(frames), "--stats"]
    if mode == "overlay":
        host = Sway(("1920x1080",))
        args.append("--overlay")
    else:
        host = Server("1920x1080")
        args.append("--root")
    try:
        p = subprocess.run(args, env=host.env, capture_output=True, text=True,
                           timeout=frames / 20 + 60)
    finally:
        host.close()
    m = STATS.search(p.stderr)
    if p.returncode != 0 or not m:
        raise SystemExit("%s: status %d, said %r" % (mode, p.returncode, p.stderr))
    return tuple(float(v) for v in m.groups())


def main():
    parser = argparse.ArgumentParser(usage=__doc__.strip().splitlines()[-1].split(": ", 1)[1])
    parser.add_argument("korvax")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("frames", nargs="?", type=int, default=1700)
    args = parser.parse_args()
    if args.runs < 1 or args.frames < 1 or not os.access(args.korvax, os.X_OK):
        parser.error("KORVAX must be the program, RUNS and FRAMES at least 1")
    korvax, runs, frames = os.path.abspath(args.korvax), args.runs, args.frames
    figures = {"overlay": [], "root": []}
    for _ in range(runs):
        for mode in figures:  # in turn, so that both see the machine as it is
            f = one_run(korvax, mode, frames)
            figures[mode].append(f)
            print("%-8s on time %d, late %d, dropped %d; CPU %.2f%% of a core, %.1f wake-ups/s"
                  % ((mode,) + f), flush=True)
    medians = {mode: [statistics.median(f[i] for f in runs_of) for i in range(5)]
               for mode, runs_of in figures.items()}
    for mode, what in (("overlay", "--overlay, 1920x1080 sway output"),
                       ("root", "--root, 1920x1080 Xvfb")):
        m = medians[mode]
        print("%-34s median: on time %d, late %d, dropped %d; CPU %.2f%% of a core; "
              "%.1f wake-ups/s" % (what, m[0], m[1], m[2], m[3], m[4]))
    o, r = medians["overlay"], medians["root"]
    print("overlay / root: CPU %.2f, wake-ups %.2f" % (o[3] / r[3] if r[3] else float("inf"),
                                                       o[4] / r[4] if r[4] else float("inf")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
