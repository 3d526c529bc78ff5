#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Serves the built site of Ravelind in the browser with the headers it needs.

The engine's worker shares memory with the page (SharedArrayBuffer), which browsers allow
only in a cross-origin isolated page: every response carries COOP and COEP. The CSP allows
nothing from another host and no eval; WebAssembly needs 'wasm-unsafe-eval'. Text and
.wasm files go out gzip-compressed to browsers that accept it.

  scripts/serve-web.py [--dir build/web/site] [--host 127.0.0.1] [--port 8080] [--open]

With --port 0 a free port is chosen; the first line on stdout is the address either way.
"""
import argparse
import email.utils
import gzip
import http.server
import io
import os
import sys
import threading
import webbrowser

CSP = (
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
    "style-src 'self'; img-src 'self'; connect-src 'self'; manifest-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'"
)

HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    "Content-Security-Policy": CSP,
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    # Always asked again (cheaply, with If-Modified-Since); offline, the service worker serves.
    "Cache-Control": "no-cache",
}

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".wasm": "application/wasm",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".txt": "text/plain; charset=utf-8",
}
COMPRESSED = {".html", ".js", ".mjs", ".css", ".json", ".webmanifest", ".wasm", ".svg", ".txt"}


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    # Keep-alive: a first visit asks for about twenty files, and a new connection for each
    # costs it more than serving them.
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle's algorithm the second waits for the
    # browser's delayed acknowledgement of the first, 40 ms a file.
    disable_nagle_algorithm = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}
    gzip_cache = {}
    gzip_lock = threading.Lock()
    quiet = False
    headers_sent = HEADERS

    def end_headers(self):
        for name, value in self.headers_sent.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)

    @classmethod
    def compressed(cls, path, stat):
        key = (path, stat.st_mtime_ns, stat.st_size)
        with cls.gzip_lock:
            body = cls.gzip_cache.get(key)
        if body is None:
            with open(path, "rb") as source:
                body = gzip.compress(source.read(), 9, mtime=0)
            with cls.gzip_lock:
                cls.gzip_cache[key] = body
        return body

    @classmethod
    def compress_site(cls, directory):
        """Compresses every file before the first request, which would otherwise wait for it
        (the module alone takes tens of milliseconds); a file changed later is compressed when
        it is asked for."""
        for base, _, names in os.walk(directory):
            for name in names:
                path = os.path.join(base, name)
                if os.path.splitext(name)[1].lower() in COMPRESSED:
                    cls.compressed(path, os.stat(path))

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the slash
            path = os.path.join(path, "index.html")
        extension = os.path.splitext(path)[1].lower()
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        if extension not in COMPRESSED or not accepts or not os.path.isfile(path):
            return super().send_head()
        stat = os.stat(path)
        # A module the worker imports again after the page did is only revalidated.
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                if int(stat.st_mtime) <= email.utils.parsedate_to_datetime(since).timestamp():
                    self.send_response(304)
                    self.send_header("Vary", "Accept-Encoding")
                    self.end_headers()
                    return None
            except (TypeError, ValueError, IndexError, OverflowError):
                pass
        body = self.compressed(path, stat)
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(extension, "application/octet-stream"))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Last-Modified", self.date_time_string(int(stat.st_mtime)))
        self.end_headers()
        return io.BytesIO(body)


class SiteServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A browser closes kept-alive connections as it likes; that is no error of the site.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=os.path.join(root, "build", "web", "site"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--open", action="store_true", help="open the default browser")
    parser.add_argument("--quiet", action="store_true", help="no request log")
    parser.add_argument("--no-isolation", action="store_true",
                        help="without COOP and COEP, as a host that does not send them")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.dir, "index.html")):
        sys.exit(f"serve-web: no site in {args.dir} (build it first: bash scripts/run.sh --web)")

    SiteHandler.quiet = args.quiet
    if args.no_isolation:
        SiteHandler.headers_sent = {name: value for name, value in HEADERS.items()
                                    if not name.startswith("Cross-Origin-")}

    SiteHandler.compress_site(args.dir)

    def handler(*handler_args, **kwargs):
        return SiteHandler(*handler_args, directory=args.dir, **kwargs)

    server = SiteServer((args.host, args.port), handler)
    address = f"http://{args.host}:{server.server_address[1]}/"
    print(address, flush=True)
    if args.open:
        threading.Thread(target=webbrowser.open, args=(address,), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
