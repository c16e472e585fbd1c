#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 at a free port and says where: serve.py FOLDER [PORT]."""

import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py FOLDER [PORT]")
    port = 0
    if len(sys.argv) == 3:
        if not sys.argv[2].isdigit() or int(sys.argv[2]) > 65535:
            sys.exit(f"korvax: '{sys.argv[2]}' is not a port number (0..65535)")
        port = int(sys.argv[2])
    handler = functools.partial(Handler, directory=sys.argv[1])
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as e:
        sys.exit(f"korvax: cannot serve on 127.0.0.1:{port}: {e.strerror}")
    with server:
        print(f"korvax: serving {sys.argv[1]} at http://127.0.0.1:{server.server_port}/"
              " (Ctrl+C stops it)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
