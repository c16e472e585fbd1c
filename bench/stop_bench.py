#!/usr/bin/env python3
"""The window and the screensaver module stopped from outside the same way: korvax on a private
Xvfb is stopped (SIGSTOP, then SIGCONT) many times, for 14 ms to 12.5 frames, on one schedule for
both hosts. Each prints its --stats; the frames on time, late and dropped should agree within a
few frames, as both run on the one pacer.

    bench/stop_bench.py [--korvax build/korvax] [--rounds 6]
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

from window_bench import HZ, start_xvfb

STOPS_MS = [14, 30, 50, 80, 120, 160, 221.5]  # 221.5 ms: 12.5 frames at 56.424 Hz
SETTLE_S = 3.0  # before the first stop and after the last
BETWEEN_S = 0.25


def one_host(args, host_args):
    xvfb, display = start_xvfb("1024x768")
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11")
    env.pop("WAYLAND_DISPLAY", None)
    seconds = 2 * SETTLE_S + args.rounds * (sum(STOPS_MS) / 1000 + BETWEEN_S * len(STOPS_MS))
    cmd = [args.korvax, "--seed", "5", "--stats", "--frames", str(int(seconds * HZ))] + host_args
    try:
        korvax = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True)
        time.sleep(SETTLE_S)
        for _ in range(args.rounds):
            for ms in STOPS_MS:
                korvax.send_signal(signal.SIGSTOP)
                time.sleep(ms / 1000)
                korvax.send_signal(signal.SIGCONT)
                time.sleep(BETWEEN_S)
        err = korvax.communicate(timeout=60)[1]
    finally:
        xvfb.terminate()
        xvfb.wait()
    m = re.search(r"(\d+) frames presented on time, (\d+) late, (\d+) dropped", err)
    if korvax.returncode != 0 or not m:
        sys.exit("stop bench: korvax %s failed (%s): %s" % (host_args, korvax.returncode,
                                                            err.strip()))
    return int(m[1]), int(m[2]), int(m[3])


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--korvax", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                    "korvax"))
    p.add_argument("--rounds", type=int, default=6, help="times through the list of stops")
    args = p.parse_args()
    stops = args.rounds * len(STOPS_MS)
    print("%d stops of %s ms each round" % (stops, ", ".join("%g" % s for s in STOPS_MS)))
    for name, host_args in (("window", ["--scale", "1"]), ("module", ["--root"])):
        on_time, late, dropped = one_host(args, host_args)
        print("%-6s: %d frames on time, %d late, %d dropped" % (name, on_time, late, dropped),
              flush=True)


if __name__ == "__main__":
    main()
