"""The static server for the built web site: on a free port in a thread of its own for the tests,
the README screenshot and the browser benchmark, and in the foreground for scripts/run --web:

    siteserver.py PORT SITE"""

import functools
import http.server
import socketserver
import sys
import threading


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}


class _QuietHandler(_Handler):
    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class SiteServer:
    """Serves a folder on 127.0.0.1 at a free port, from a thread of its own."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = _Server(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def main():
    port, site = int(sys.argv[1]), sys.argv[2]
    try:
        server = _Server(("127.0.0.1", port), functools.partial(_Handler, directory=site))
    except OSError as error:
        sys.exit(f"scripts/run: cannot serve on 127.0.0.1:{port}: {error.strerror}")
    print(f"Pyrelux on the web: http://127.0.0.1:{port}/ (Ctrl+C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
