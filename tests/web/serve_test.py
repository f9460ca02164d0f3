#!/usr/bin/env python3
"""huespiral-web as installed, in a prefix of its own: it listens on
127.0.0.1 alone, serves the page's files with their types, and nothing
outside the page's folder, through "..", encoded or not, or a symbolic link;
no folder is listed; wrong command lines, a taken port and a missing page
are refused with their statuses.
  serve_test.py HUESPIRAL_WEB VERSION"""
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile

from checks import expect, failures

command, version = sys.argv[1:3]


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", path)  # sent as written, ".." and all
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.getheader("Content-Type"), body


def run(prefix, *arguments):
    return subprocess.run([os.path.join(prefix, "bin", "huespiral-web"), *arguments], capture_output=True,
                          text=True, timeout=30)


def listening_addresses(port):
    """The local addresses of the sockets listening on `port`, as
    /proc/net/tcp and tcp6 write them."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table) as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                address, hex_port = fields[1].rsplit(":", 1)
                if int(hex_port, 16) == port and fields[3] == "0A":  # LISTEN
                    found.append(address)
    return found


work = tempfile.mkdtemp(prefix="huespiral-web-test-")
try:
    prefix = os.path.join(work, "usr")
    page = os.path.join(prefix, "share", "huespiral", "web")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(page, "empty"))
    shutil.copy(command, os.path.join(prefix, "bin", "huespiral-web"))
    os.chmod(os.path.join(prefix, "bin", "huespiral-web"), 0o755)
    with open(os.path.join(page, "index.html"), "w") as out:
        out.write("<!doctype html><title>page</title>")
    with open(os.path.join(page, "huespiral.wasm"), "wb") as out:
        out.write(b"\0asm\1\0\0\0")
    secret = os.path.join(work, "secret.txt")
    with open(secret, "w") as out:
        out.write("not the page's")
    os.symlink(secret, os.path.join(page, "link.txt"))
    os.symlink(work, os.path.join(page, "outside"))

    server = subprocess.Popen([os.path.join(prefix, "bin", "huespiral-web"), "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        address = server.stdout.readline().strip()
        expect(address.startswith("http://127.0.0.1:") and address.endswith("/"), f"the address line: {address!r}")
        port = int(address.rsplit(":", 1)[1].rstrip("/"))
        expect(listening_addresses(port) == ["0100007F"],
               f"listening on 127.0.0.1 alone: {listening_addresses(port)}")
        for path, status, kind in [
            ("/", 200, "text/html; charset=utf-8"),
            ("/index.html", 200, "text/html; charset=utf-8"),
            ("/huespiral.wasm", 200, "application/wasm"),
            ("/huespiral.wasm?seed=1", 200, "application/wasm"),
            ("/missing.js", 404, None),
            ("/empty/", 404, None),  # a folder without index.html: no listing
            ("/link.txt", 404, None),
            ("/outside/secret.txt", 404, None),
            ("/outside/", 404, None),
            ("/../secret.txt", 404, None),
            ("/../../../../../../etc/passwd", 404, None),
            ("/%2e%2e/secret.txt", 404, None),
            ("/empty/..%2f..%2fsecret.txt", 404, None),
        ]:
            got, got_kind, body = get(port, path)
            expect(got == status, f"GET {path}: {got}, not {status}")
            expect(b"not the page's" not in body, f"GET {path}: the file outside the page was served")
            if kind:
                expect(got_kind == kind, f"GET {path}: type {got_kind}, not {kind}")

        # The port it holds cannot be taken by a second server.
        taken = run(prefix, str(port))
        expect(taken.returncode == 1 and taken.stderr.startswith(f"huespiral-web: cannot listen on 127.0.0.1:{port}: "),
               f"a taken port: {taken.returncode} {taken.stderr!r}")
    finally:
        server.terminate()
        server.wait(10)

    for arguments in (["x"], ["65536"], ["-1"], ["80", "81"], ["--port=80"], ["8٥12"]):
        refused = run(prefix, *arguments)
        expect(refused.returncode == 2 and refused.stdout == "" and refused.stderr.startswith(
            ("usage: huespiral-web", "huespiral-web: ")), f"{arguments}: {refused.returncode} {refused.stderr!r}")
    answer = run(prefix, "--version")
    expect(answer.returncode == 0 and answer.stdout == f"huespiral-web {version}\n", f"--version: {answer.stdout!r}")

    os.remove(os.path.join(page, "index.html"))
    missing = run(prefix, "0")
    expect(missing.returncode == 1 and "no page in" in missing.stderr and missing.stdout == "",
           f"no page: {missing.returncode} {missing.stderr!r}")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit(f"{len(failures)} failed")
print("huespiral-web: served the page alone, on 127.0.0.1")
