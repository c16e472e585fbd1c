#!/usr/bin/env python3
"""./run --web PORT says what is wrong with the port before it builds anything: a word or a
number past 65535 is a usage error (status 2), a port taken is status 1, and a good port goes on
to the build. The build's tools are stand-ins here that note being called.

usage: run_web_port.py SOURCE_DIR"""

import os
import socket
import stat
import subprocess
import sys
import tempfile


def stand_in(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as tools:
        built = os.path.join(tools, "built")
        # Every package counts as installed; the build only notes that it was started.
        stand_in(tools, "dpkg-query", "printf 'install ok installed'")
        stand_in(tools, "em-config", "echo " + tools)
        stand_in(tools, "cmake", "touch '%s'; exit 1" % built)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        busy = str(taken.getsockname()[1])
        cases = [("abc", 2, "'abc' is not a port number"), ("65536", 2, "is not a port number"),
                 ("-1", 2, "is not a port number"), (busy, 1, "cannot serve on 127.0.0.1:" + busy),
                 ("0", 1, None)]
        for port, status, says in cases:
            if os.path.exists(built):
                os.unlink(built)
            p = subprocess.run(["bash", os.path.join(source, "run"), "--web", port], env=env,
                               capture_output=True, text=True, timeout=60)
            started = os.path.exists(built)
            if says is None:
                if not started:
                    problems.append("port %s: the build was not started: %r" % (port, p.stderr))
                continue
            lines = p.stderr.strip().splitlines()
            if p.returncode != status or started or len(lines) != 1 or says not in lines[0]:
                problems.append("port %s: status %d, build %s, said %r" % (
                    port, p.returncode, "started" if started else "not started", p.stderr))
        taken.close()
    for problem in problems:
        print("run --web test: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
