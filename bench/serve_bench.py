#!/usr/bin/env python3
"""The local web server among clients that never finish their request: how long a normal request
for the wasm takes, how many threads the server runs, and the CPU it uses once they have gone.

usage: python3 bench/serve_bench.py [--slow 2000] [--requests 20]"""

import argparse
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def fetch(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path, port))
        while s.recv(1 << 16):
            pass


def proc_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith(name)).split()[1])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--slow", type=int, default=2000)
    parser.add_argument("--requests", type=int, default=20)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 1 << 16), hard))
    site = tempfile.mkdtemp(prefix="korvax-serve-bench-")
    with open(os.path.join(site, "korvax.wasm"), "wb") as f:
        f.write(os.urandom(1 << 20))  # about the size of the real one
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "host", "web", "serve.py"),
                               site], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        port = int(server.stdout.readline().decode().split("127.0.0.1:")[1].split("/")[0])
        slow = []
        for _ in range(args.slow):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
            slow.append(s)
        time.sleep(0.5)
        took = []
        for _ in range(args.requests):
            started = time.monotonic()
            fetch(port, b"/korvax.wasm")
            took.append((time.monotonic() - started) * 1000)
        threads = proc_field(server.pid, "Threads:")
        for s in slow:
            s.close()
        time.sleep(1)
        before = cpu_seconds(server.pid)
        time.sleep(2)
        idle = (cpu_seconds(server.pid) - before) / 2 * 100
        print("%d slow clients: the wasm (1 MiB) in %.1f ms median, %.1f ms at most (%d requests)"
              % (args.slow, statistics.median(took), max(took), args.requests))
        print("threads: %d; CPU after they went: %.1f%% of a core" % (threads, idle))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    main()
