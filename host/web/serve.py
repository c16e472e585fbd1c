#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 at a free port and says where: serve.py FOLDER [PORT].
serve.py --check [PORT] only makes sure the port could be served, as ./run does before it builds."""

import functools
import http.server
import re
import socket
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, format, *args):
        pass


def port_of(text):
    """The port a command line names (0 for none: any free one), or the end with status 2."""
    if text is None:
        return 0
    if not re.fullmatch(r"[0-9]{1,5}", text) or int(text) > 65535:
        print(f"korvax: '{text}' is not a port number (0..65535)", file=sys.stderr)
        sys.exit(2)
    return int(text)


def cannot_serve(port, error):
    print(f"korvax: cannot serve on 127.0.0.1:{port}: {error.strerror}", file=sys.stderr)
    sys.exit(1)


def check(port):
    """The bind the server will make, given back at once."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as the server does
        try:
            s.bind(("127.0.0.1", port))
        except OSError as e:
            cannot_serve(port, e)


def main():
    args = sys.argv[1:]
    checking = args[:1] == ["--check"]
    if len(args) not in (1, 2):
        print("usage: serve.py FOLDER [PORT] | serve.py --check [PORT]", file=sys.stderr)
        sys.exit(2)
    port = port_of(args[1] if len(args) == 2 else None)
    if checking:
        check(port)
        return
    handler = functools.partial(Handler, directory=args[0])
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as e:
        cannot_serve(port, e)
    with server:
        print(f"korvax: serving {args[0]} at http://127.0.0.1:{server.server_port}/"
              " (Ctrl+C stops it)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
