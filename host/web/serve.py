#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 at a free port and says where: serve.py FOLDER [PORT].
serve.py --check [PORT] only makes sure the port could be served, as ./run does before it builds.

One thread and an event loop: a client that sends its request slowly costs a coroutine, not a
thread, and is dropped after a few seconds. Only requests for this address (or localhost) at this
port are served, so that a page of another name that resolves here cannot read the site."""

import asyncio
import os
import re
import resource
import socket
import sys
import urllib.parse

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm"}
TIMEOUT = 10  # seconds for a request's head to come whole
REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed",
           421: "Misdirected Request"}


def answer(status, body=b"", kind="text/plain; charset=utf-8", head_only=False):
    head = (f"HTTP/1.1 {status} {REASONS[status]}\r\nContent-Type: {kind}\r\n"
            f"Content-Length: {len(body)}\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n")
    return head.encode() + (b"" if head_only else body)


def respond(root, port, head):
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        return answer(400, b"malformed request\n")
    method, target, _ = parts
    if method not in ("GET", "HEAD"):
        return answer(405, b"GET or HEAD only\n")
    hosts = [line[5:].strip().lower() for line in lines[1:] if line[:5].lower() == "host:"]
    if hosts not in ([f"127.0.0.1:{port}"], [f"localhost:{port}"]):
        return answer(421, b"this server serves 127.0.0.1 only\n")
    try:
        path = urllib.parse.unquote(target.split("?", 1)[0], errors="strict")
    except UnicodeDecodeError:
        path = None
    if not path or path[0] != "/" or "\0" in path or "\\" in path:
        return answer(400, b"malformed path\n")
    file = os.path.realpath(os.path.join(root, path.lstrip("/") or "index.html"))
    if os.path.dirname(file) != root or not os.path.isfile(file):
        return answer(404, b"not found\n", head_only=method == "HEAD")
    with open(file, "rb") as f:
        body = f.read()
    kind = TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
    return answer(200, body, kind, head_only=method == "HEAD")


async def serve_client(root, port, reader, writer):
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), TIMEOUT)
        writer.write(respond(root, port, head))
        await asyncio.wait_for(writer.drain(), TIMEOUT)
    except (OSError, EOFError, asyncio.TimeoutError, asyncio.LimitOverrunError,
            asyncio.IncompleteReadError):
        pass  # a client that went, stalled or sent more than a request's head
    finally:
        writer.close()


async def serve(root, port):
    bound = []  # the port asked for may be 0: the one given is known once it listens
    server = await asyncio.start_server(lambda r, w: serve_client(root, bound[0], r, w),
                                        "127.0.0.1", port, backlog=1024)
    bound.append(server.sockets[0].getsockname()[1])
    print(f"korvax: serving {root} at http://127.0.0.1:{bound[0]}/ (Ctrl+C stops it)", flush=True)
    async with server:
        await server.serve_forever()


def port_of(text):
    """The port a command line names (0 for none: any free one), or the end with status 2."""
    if text is None:
        return 0
    if not re.fullmatch(r"[0-9]{1,5}", text, re.ASCII) or int(text) > 65535:
        print(f"korvax: {ascii(text)} is not a port number (0..65535)", file=sys.stderr)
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
    if len(args) not in (1, 2):
        print("usage: serve.py FOLDER [PORT] | serve.py --check [PORT]", file=sys.stderr)
        sys.exit(2)
    port = port_of(args[1] if len(args) == 2 else None)
    if args[0] == "--check":
        check(port)
        return
    root = os.path.realpath(args[0])
    if not os.path.isdir(root):
        sys.exit(f"korvax: {ascii(args[0])} is not a folder")
    # Many clients at once each hold a descriptor: as many as the system allows.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 1 << 16), hard))
    except (ValueError, OSError):
        pass
    try:
        asyncio.run(serve(root, port))
    except OSError as e:
        cannot_serve(port, e)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
