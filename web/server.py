#!/usr/bin/env python3
"""Serves the overlay pages of this folder's "pages" directory over HTTP.

The host loads its helper pages from http://localhost:8080/ui/#/vrhelper/...
and the example configuration's pages from /examples/. Only files below
"pages" are served, and only the types in CONTENT_TYPES; nothing is listed.

Usage: server.py [--port N]   (default 8080; 0 picks a free port)
The first line on standard output names the address being served.
"""

import argparse
import http.server
import sys
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parent / "pages"

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}


def resolve(root, url_path):
    """The file below `root` that `url_path` (as sent, percent-encoded)
    names, or None when it names nothing servable there."""
    path = urllib.parse.unquote(url_path, errors="strict")
    if "\0" in path or "\\" in path:
        return None
    if path.endswith("/"):
        path += "index.html"
    parts = [part for part in path.split("/") if part not in ("", ".")]
    if ".." in parts:
        return None
    root = root.resolve()
    # Resolving follows links, so one that leads out of the root is refused
    # like "..".
    candidate = root.joinpath(*parts).resolve()
    if not candidate.is_relative_to(root) or not candidate.is_file():
        return None
    if candidate.suffix.lower() not in CONTENT_TYPES:
        return None
    return candidate


class Handler(http.server.BaseHTTPRequestHandler):
    root = ROOT

    def do_GET(self):
        self.respond(with_body=True)

    def do_HEAD(self):
        self.respond(with_body=False)

    def respond(self, with_body):
        url_path = urllib.parse.urlsplit(self.path).path
        try:
            file = resolve(self.root, url_path)
        except UnicodeDecodeError:
            file = None
        if file is None:
            if self.is_folder_without_slash(url_path):
                self.send_response(301)
                self.send_header("Location", url_path + "/")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_error(404)
            return
        body = file.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", CONTENT_TYPES[file.suffix.lower()])
        self.send_header("Content-Length", str(len(body)))
        # Edited pages show on the next load.
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def is_folder_without_slash(self, url_path):
        if url_path.endswith("/"):
            return False
        try:
            return resolve(self.root, url_path + "/") is not None
        except UnicodeDecodeError:
            return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8080, help="port on 127.0.0.1 (default 8080; 0 = any free port)")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print(f"Serving {ROOT} on http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
