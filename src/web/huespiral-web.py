#!/usr/bin/python3
"""huespiral-web: serves huespiral's web page, installed beside this command
in ../share/huespiral/web, on 127.0.0.1 only, and prints its address; until
stopped.
  huespiral-web [PORT]     (default 8512; 0: any free port)

Only the page's own files are served: a name that leads outside its folder,
through ".." or a symbolic link, and a folder without its index.html, get
"404 Not Found"."""
import functools
import http.server
import os
import sys

VERSION = "@PROJECT_VERSION@"
DEFAULT_PORT = 8512
USAGE = "usage: huespiral-web [PORT]   (PORT: 0 to 65535, default 8512; 0 any free port)"


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".css": "text/css",
                      ".html": "text/html; charset=utf-8"}

    def __init__(self, *args, folder, **kwargs):
        self.folder = folder
        super().__init__(*args, directory=folder, **kwargs)

    def inside(self, path):
        real = os.path.realpath(path)
        return real == self.folder or real.startswith(self.folder + os.sep)

    def send_head(self):
        # The request's path as the base class maps it, its ".." parts
        # dropped, then every link followed: it must still be in the folder.
        path = self.translate_path(self.path)
        if not self.inside(path):
            self.send_error(404)
            return None
        return super().send_head()

    def list_directory(self, path):
        # A folder is served only through its index.html, never listed.
        self.send_error(404)
        return None

    def end_headers(self):
        # A page built again is served again, not an older copy.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def serve(folder, port, program="huespiral-web"):
    """Serves `folder` on 127.0.0.1:`port`, printing the address once it
    listens, until interrupted; the exit status."""
    folder = os.path.realpath(folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"{program}: no page in {folder} (its index.html is missing)", file=sys.stderr)
        return 1
    handler = functools.partial(PageHandler, folder=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"{program}: cannot listen on 127.0.0.1:{port}: {error.strerror}", file=sys.stderr)
        return 1
    with server:
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


def main(arguments):
    if arguments in (["-h"], ["--help"]):
        print(USAGE + "\nServes huespiral's web page on 127.0.0.1 only, until stopped (Ctrl-C).")
        return 0
    if arguments == ["--version"]:
        print("huespiral-web " + VERSION)
        return 0
    port = DEFAULT_PORT
    if len(arguments) > 1 or (arguments and not (arguments[0].isascii() and arguments[0].isdigit())):
        print(USAGE, file=sys.stderr)
        return 2
    if arguments:
        port = int(arguments[0])
        if port > 65535:
            print(f"huespiral-web: {arguments[0]}: not a port from 0 to 65535", file=sys.stderr)
            return 2
    here = os.path.dirname(os.path.realpath(sys.argv[0]))
    return serve(os.path.join(here, "..", "share", "huespiral", "web"), port)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
