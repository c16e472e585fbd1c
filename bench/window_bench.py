#!/usr/bin/env python3
"""The window's pacing and cost on this machine: korvax in a real window on a private Xvfb, over a
fixed stretch of the race view, with the floor beside it in the same run: a program that only
sleeps to the same deadlines (korvax_sleep_loop). Prints korvax's own --stats over the whole run
(frames on time, late and dropped, the longest gap, the lateness at the 50th and 99th percentile
and worst), the CPU and wake-ups a second of korvax, of the sleep loop and of the X server over
the stretch, and the ratio of korvax's CPU to the sleep loop's; with several runs, the median and
the range of each.

    bench/window_bench.py [--korvax build/korvax] [--sleep-loop build/bench/korvax_sleep_loop]
                          [--seconds 60] [--runs 1] [--fullscreen] [--pin 0,1] [--hog N]
                          [--vs OTHER_KORVAX] [-- korvax options...]

--pin runs the X server, korvax and the sleep loop on those processors only; --hog N starts N
busy loops beside them on the same processors. --vs OTHER_KORVAX measures another build too, in
turn with the first (A B A B ...), each run with its own sleep loop beside it, and prints the
figures of each and, run by run, its ratio to the sleep loop against the first's.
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
HERE = os.path.dirname(os.path.abspath(__file__))


def start_xvfb(size, pin):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(pin + ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   size + "x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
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


def stop(proc):
    proc.terminate()
    proc.wait()


def one_run(args, extra, korvax):
    pin = ["taskset", "-c", args.pin] if args.pin else []
    hogs = [subprocess.Popen(pin + [sys.executable, "-c", "while True: pass"])
            for _ in range(args.hog)]
    xvfb, display = start_xvfb("1920x1080" if args.fullscreen else "1024x768", pin)
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11")
    env.pop("WAYLAND_DISPLAY", None)
    frames = int((RACE_FROM + args.seconds + 1.0) * HZ)
    cmd = pin + [korvax, "--seed", "5", "--stats", "--frames", str(frames)]
    cmd += (["--fullscreen"] if args.fullscreen else ["--scale", "1"]) + extra
    floor = subprocess.Popen(pin + [args.sleep_loop, str(HZ)])
    try:
        korvax = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True)
        time.sleep(RACE_FROM)
        t0, k0, s0, x0 = time.monotonic(), usage(korvax.pid), usage(floor.pid), usage(xvfb.pid)
        time.sleep(args.seconds)
        t1, k1, s1, x1 = time.monotonic(), usage(korvax.pid), usage(floor.pid), usage(xvfb.pid)
        err = korvax.communicate(timeout=30)[1]
    finally:
        for p in [floor, xvfb] + hogs:
            stop(p)
    m = re.search(r"(\d+) frames presented on time, (\d+) late, (\d+) dropped, longest gap "
                  r"([\d.]+) ms .*lateness p50 ([\d.]+) ms, p99 ([\d.]+) ms, worst ([\d.]+) ms", err)
    if korvax.returncode != 0 or not m:
        sys.exit("window bench: korvax failed (%s): %s" % (korvax.returncode, err.strip()))
    wall = t1 - t0
    cpu, floor_cpu = 100 * (k1[0] - k0[0]) / wall, 100 * (s1[0] - s0[0]) / wall
    return {"on_time": int(m[1]), "late": int(m[2]), "dropped": int(m[3]), "gap_ms": float(m[4]),
            "p50_ms": float(m[5]), "p99_ms": float(m[6]), "worst_ms": float(m[7]),
            "cpu": cpu, "wakeups": (k1[1] - k0[1]) / wall, "floor_cpu": floor_cpu,
            "floor_wakeups": (s1[1] - s0[1]) / wall, "ratio": cpu / floor_cpu,
            "x_cpu": 100 * (x1[0] - x0[0]) / wall}


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--korvax", default=os.path.join(HERE, "..", "build", "korvax"))
    p.add_argument("--sleep-loop", default=os.path.join(HERE, "..", "build", "bench",
                                                        "korvax_sleep_loop"))
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--fullscreen", action="store_true", help="fullscreen on 1920x1080")
    p.add_argument("--pin", help="processors to run on, as taskset -c takes them")
    p.add_argument("--hog", type=int, default=0, help="busy loops beside, on the same processors")
    p.add_argument("--vs", help="another korvax, measured in turn with the first")
    args, extra = p.parse_known_args()
    extra = [a for a in extra if a != "--"]
    if not os.access(args.sleep_loop, os.X_OK):
        sys.exit("window bench: no %s (build with -DKORVAX_BENCH=ON)" % args.sleep_loop)
    builds = [args.korvax] + ([args.vs] if args.vs else [])
    runs = {b: [] for b in builds}
    for i in range(args.runs):
        for b in builds:
            r = one_run(args, extra, b)
            runs[b].append(r)
            print("run %d%s: %d frames on time, %d late, %d dropped, longest gap %.1f ms (%.2f "
                  "frames), lateness p50 %.2f ms, p99 %.2f ms, worst %.2f ms; race view %.0f s: "
                  "korvax CPU %.3f%% of a core, %.1f wake-ups a second; sleep loop %.3f%%, %.1f "
                  "wake-ups a second; ratio %.2f; X server CPU %.2f%%" %
                  (i + 1, " of " + b if args.vs else "", r["on_time"], r["late"], r["dropped"],
                   r["gap_ms"], r["gap_ms"] * HZ / 1000, r["p50_ms"], r["p99_ms"], r["worst_ms"],
                   args.seconds, r["cpu"], r["wakeups"], r["floor_cpu"], r["floor_wakeups"],
                   r["ratio"], r["x_cpu"]), flush=True)
    for b in builds:
        summary(runs[b], b if args.vs else None)
    if args.vs and args.runs > 1:
        pairs = [a["ratio"] / o["ratio"] for a, o in zip(runs[args.vs], runs[args.korvax])]
        print("ratio of %s against %s, run by run: %.2f (%.2f to %.2f)" %
              (args.vs, args.korvax, median(pairs), min(pairs), max(pairs)))


def summary(runs, name):
    if len(runs) < 2:
        return

    def spread(key, form="%.2f"):
        v = [r[key] for r in runs]
        return (form + " (" + form + " to " + form + ")") % (median(v), min(v), max(v))
    print("%s%d runs, median (range): late %s, total %d; dropped %s; longest gap %s ms; "
          "lateness p99 %s ms, worst %s ms; korvax CPU %s%%, sleep loop %s%%, ratio %s; "
          "korvax wake-ups a second %s; X server CPU %s%%" %
          (name + ": " if name else "", len(runs), spread("late", "%g"),
           sum(r["late"] for r in runs), spread("dropped", "%g"), spread("gap_ms", "%.1f"),
           spread("p99_ms"), spread("worst_ms"), spread("cpu", "%.3f"), spread("floor_cpu", "%.3f"),
           spread("ratio"), spread("wakeups", "%.1f"), spread("x_cpu")))


if __name__ == "__main__":
    main()
