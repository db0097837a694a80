"""A static server for the page's folder, for this machine only.

    python3 host/web/serve.py FOLDER [PORT]

PORT 0 (the default) takes a free port. The first line printed is the
page's address; .wasm goes out as application/wasm, which browsers need to
compile it as it streams in.

It serves files under FOLDER and nothing else: a folder's address gives its
index.html where it has one, otherwise 404 (never a listing of its files).
It listens on 127.0.0.1 only, and answers only requests addressed to
127.0.0.1 or localhost (exactly one Host header, the name in any letter
case), so that a page elsewhere cannot reach it through a name of its own
that resolves here. Every request gets a response.
"""
import functools
import http.server
import os
import sys

ALLOWED_HOSTS = {"127.0.0.1", "localhost"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
        ".mod": "application/octet-stream",
        ".score": "text/plain; charset=utf-8",
    }

    def _host_allowed(self):
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            return False
        host = hosts[0].lower()
        name, _, port = host.rpartition(":") if host.count(":") == 1 else (host, "", "")
        return name in ALLOWED_HOSTS and (port == "" or port.isdigit())

    def send_head(self):
        if not self._host_allowed():
            self.send_error(400, "Only requests for 127.0.0.1 or localhost are answered here")
            return None
        try:
            return super().send_head()
        except ValueError:  # a name no file can have, such as one with a NUL byte
            self.send_error(404, "File not found")
            return None

    def list_directory(self, path):
        self.send_error(404, "File not found")
        return None

    def log_message(self, format, *args):  # quiet: the address line is what matters
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py FOLDER [PORT]")
    folder = sys.argv[1]
    if not os.path.isdir(folder):
        sys.exit(f"serve.py: {folder} is not a folder")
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
