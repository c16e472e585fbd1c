#!/usr/bin/env python3
"""The local web server (host/web/serve.py) as a careless or hostile client meets it: 2,000
clients that never finish their request, a page of another name that resolves to 127.0.0.1,
paths with a NUL or broken escapes, and port numbers in other digits.

usage: serve_test.py SERVE_PY"""

import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def request(port, head):
    """The status and body of one request, its head as given."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(head.encode("latin-1"))
        data = b""
        while chunk := s.recv(1 << 16):
            data += chunk
    status = int(data.split(b" ", 2)[1])
    return status, data.split(b"\r\n\r\n", 1)[1]


def get(port, path, host=None):
    host = host if host is not None else "127.0.0.1:%d" % port
    return request(port, "GET %s HTTP/1.1\r\n%s\r\n" % (path, "Host: %s\r\n" % host if host else ""))


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith("Threads:")).split()[1])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(serve_py, site):
    server = subprocess.Popen([sys.executable, serve_py, site], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        check("http://127.0.0.1:" in line, "the server did not say where: %r" % line)
        port = int(line.split("http://127.0.0.1:")[1].split("/")[0])
        wasm = open(os.path.join(site, "korvax.wasm"), "rb").read()

        check(get(port, "/korvax.wasm") == (200, wasm), "the wasm was not served")
        check(get(port, "/", "localhost:%d" % port)[0] == 200, "localhost was refused")
        for host in ("evil.example:%d" % port, "127.0.0.1", "127.0.0.1:%d" % (port + 1), ""):
            check(get(port, "/", host)[0] == 421, "Host %r was served" % host)
        for path in ("/index.html%00.png", "/%00", "/%ff", "index.html", "/a%2"):
            check(get(port, path)[0] in (400, 404), "%r was not refused" % path)
        check(get(port, "/index.html%00.png")[0] == 400, "a NUL in the path was not a 400")
        check(get(port, "/../serve_test_secret")[0] == 404, "a path out of the site was served")
        check(request(port, "GARBAGE\r\n\r\n")[0] == 400, "a malformed request was not a 400")

        # 2,000 clients that send half a request and wait.
        slow = []
        for _ in range(2000):
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
            slow.append(s)
        time.sleep(0.5)
        threads = threads_of(server.pid)
        check(threads <= 64, "%d threads for 2,000 slow clients" % threads)
        started = time.monotonic()
        check(get(port, "/korvax.wasm") == (200, wasm), "no answer among the slow clients")
        took = time.monotonic() - started
        check(took < 2, "a request took %.2f s among 2,000 slow clients" % took)
        for s in slow:
            s.close()
        time.sleep(0.3)
        before = cpu_seconds(server.pid)
        time.sleep(1)
        used = cpu_seconds(server.pid) - before
        check(used < 0.1, "the server used %.2f s of CPU in 1 s after the clients went" % used)
        check(server.poll() is None, "the server ended")
    finally:
        server.terminate()
        server.wait()
    err = server.stderr.read().decode(errors="replace")
    check("Traceback" not in err, "the server printed a traceback: " + err[-500:])


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 1 << 16), hard))
    serve_py = os.path.abspath(sys.argv[1])
    base = tempfile.mkdtemp(prefix="korvax-serve-")
    site = os.path.join(base, "site")
    try:
        os.mkdir(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<!doctype html><title>KORVAX</title>\n")
        with open(os.path.join(site, "korvax.wasm"), "wb") as f:
            f.write(os.urandom(300000))
        with open(os.path.join(base, "serve_test_secret"), "w"):
            pass
        run(serve_py, site)
        for port in ("\u00b2", "\u0663\u0663\u0663\u0663", "65536", "-1", "1e3", " 80"):
            p = subprocess.run([sys.executable, serve_py, site, port], capture_output=True,
                               text=True, timeout=10)
            check(p.returncode != 0 and "is not a port number" in p.stderr and
                  "Traceback" not in p.stderr, "port %r: %d %r" % (port, p.returncode, p.stderr))
    except Failure as f:
        print("serve test: %s" % f, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
