"""A static server for the page's folder, on 127.0.0.1 only.

    python3 host/web/serve.py FOLDER [PORT]

PORT 0 (the default) takes a free port. The first line printed is the
page's address; .wasm goes out as application/wasm, which browsers need to
compile it as it streams in. Nothing but files under FOLDER is served.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
        ".mod": "application/octet-stream",
    }

    def log_message(self, format, *args):  # quiet: the address line is what matters
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py FOLDER [PORT]")
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 0
    handler = functools.partial(Handler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
