#!/usr/bin/env python3
"""Process start: `korvax --headless --frames 1` and `korvax --help` against popsquares -help (a
stock xscreensaver module), each started and reaped in turn, 200 times a round, 7 rounds. Prints
each command's median wall time per round, and the ratios to popsquares round by round.

usage: start_bench.py [KORVAX]   (default build/korvax)"""
import os
import statistics
import sys
import time

ROUNDS, RUNS = 7, 200
POPSQUARES = "/usr/libexec/xscreensaver/popsquares"


def once(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.waitpid(pid, 0)
    took = time.perf_counter() - started
    os.close(devnull)
    return took


def main():
    korvax = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/korvax")
    if not os.access(POPSQUARES, os.X_OK):
        sys.exit("start_bench: no %s (Debian's xscreensaver-data)" % POPSQUARES)
    commands = {
        "korvax --headless --frames 1": [korvax, "--headless", "--frames", "1"],
        "korvax --help": [korvax, "--help"],
        "popsquares -help": [POPSQUARES, "-help"],
    }
    rounds = {name: [] for name in commands}
    for _ in range(ROUNDS):
        times = {name: [] for name in commands}
        for _ in range(RUNS):
            for name, argv in commands.items():
                times[name].append(once(argv))
        for name in commands:
            rounds[name].append(statistics.median(times[name]))
    peer = rounds["popsquares -help"]
    for name, medians in rounds.items():
        ratios = [m / p for m, p in zip(medians, peer)]
        print("%-30s median %.2f ms (rounds %.2f-%.2f)   against popsquares %.2fx (%.2f-%.2f)" % (
            name, 1e3 * statistics.median(medians), 1e3 * min(medians), 1e3 * max(medians),
            statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
