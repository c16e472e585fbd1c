#!/usr/bin/env python3
"""The window's pacing and cost on this machine: korvax in a real window on a private Xvfb, over a
fixed stretch of the race view. Prints korvax's own --stats over the whole run (frames on time,
late and dropped, the longest gap, the lateness at the 50th and 99th percentile and worst), and
the CPU and wake-ups a second of korvax (the client) and of the X server over the stretch.

    bench/window_bench.py [--korvax build/korvax] [--seconds 60] [--runs 1]
                          [--fullscreen] [-- korvax options...]
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import time

HZ = 56.424
RACE_FROM = 5.0  # seconds: the title is over and the race view runs


def start_xvfb(size):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("window bench: Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def usage(pid):
    """CPU seconds of every thread of pid, and the times its threads went to sleep."""
    cpu, sleeps = 0, 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(task + "/status") as f:
                sleeps += int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", f.read(), re.M)[1])
        except (OSError, TypeError):
            pass
    return cpu / 1e9, sleeps


def one_run(args, extra):
    xvfb, display = start_xvfb("1920x1080" if args.fullscreen else "1024x768")
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11")
    env.pop("WAYLAND_DISPLAY", None)
    frames = int((RACE_FROM + args.seconds + 1.0) * HZ)
    cmd = [args.korvax, "--seed", "5", "--stats", "--frames", str(frames)]
    cmd += (["--fullscreen"] if args.fullscreen else ["--scale", "1"]) + extra
    try:
        korvax = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True)
        time.sleep(RACE_FROM)
        t0, k0, x0 = time.monotonic(), usage(korvax.pid), usage(xvfb.pid)
        time.sleep(args.seconds)
        t1, k1, x1 = time.monotonic(), usage(korvax.pid), usage(xvfb.pid)
        err = korvax.communicate(timeout=30)[1]
    finally:
        xvfb.terminate()
        xvfb.wait()
    m = re.search(r"(\d+) frames presented on time, (\d+) late, (\d+) dropped, longest gap "
                  r"([\d.]+) ms .*lateness p50 ([\d.]+) ms, p99 ([\d.]+) ms, worst ([\d.]+) ms", err)
    if korvax.returncode != 0 or not m:
        sys.exit("window bench: korvax failed (%s): %s" % (korvax.returncode, err.strip()))
    wall = t1 - t0
    return {"on_time": int(m[1]), "late": int(m[2]), "dropped": int(m[3]), "gap_ms": float(m[4]),
            "p50_ms": float(m[5]), "p99_ms": float(m[6]), "worst_ms": float(m[7]),
            "cpu": 100 * (k1[0] - k0[0]) / wall, "wakeups": (k1[1] - k0[1]) / wall,
            "x_cpu": 100 * (x1[0] - x0[0]) / wall, "stats": err.strip()}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--korvax", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                    "korvax"))
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--fullscreen", action="store_true", help="fullscreen on 1920x1080")
    args, extra = p.parse_known_args()
    extra = [a for a in extra if a != "--"]
    runs = []
    for i in range(args.runs):
        r = one_run(args, extra)
        runs.append(r)
        print("run %d: %d frames on time, %d late, %d dropped, longest gap %.1f ms (%.2f "
              "frames), lateness p50 %.2f ms, p99 %.2f ms, worst %.2f ms; race view %.0f s: "
              "korvax CPU %.2f%% of a core, %.1f wake-ups a second; X server CPU %.2f%%" %
              (i + 1, r["on_time"], r["late"], r["dropped"], r["gap_ms"], r["gap_ms"] * HZ / 1000,
               r["p50_ms"], r["p99_ms"], r["worst_ms"], args.seconds, r["cpu"], r["wakeups"],
               r["x_cpu"]), flush=True)
    if len(runs) > 1:
        def median(key):
            v = sorted(r[key] for r in runs)
            return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2
        print("median of %d: %g late, %g dropped, longest gap %.1f ms, lateness p99 %.2f ms, "
              "korvax CPU %.2f%%, %.1f wake-ups a second, X server CPU %.2f%%" %
              (len(runs), median("late"), median("dropped"), median("gap_ms"), median("p99_ms"),
               median("cpu"), median("wakeups"), median("x_cpu")))


if __name__ == "__main__":
    main()
