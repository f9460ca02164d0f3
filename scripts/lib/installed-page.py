#!/usr/bin/env python3
"""The installed page, served by huespiral-web at ADDRESS, in headless
chromium: it paints SEED at WIDTHxHEIGHT, one frame, and its canvas must
hold the pixels of FRAME (huespiral-paint --raw --frames 1 of the same seed
and size); no console error, no request to another host, and nothing outside
the page's folder served.
  installed-page.py ADDRESS SEED WIDTHxHEIGHT FRAME"""
import http.client
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_browser import Browser  # noqa: E402

address, seed, size, frame_path = sys.argv[1:5]
with open(frame_path, "rb") as frame_file:
    frame = frame_file.read()
problems = []

parts = urllib.parse.urlsplit(address)
for path in ("/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd"):
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    connection.request("GET", path)
    status = connection.getresponse().status
    connection.close()
    if status != 404:
        problems.append(f"GET {path}: {status}, not 404")

with Browser(address=address) as browser:
    browser.open(f"?seed={seed}&size={size}&frames=1")
    browser.wait_for("['done', 'refused', 'failed'].includes(document.body.dataset.state)", timeout=120)
    state = browser.evaluate("document.body.dataset.state")
    if state != "done":
        problems.append(f"the page ended {state}")
    elif browser.canvas_rgb() != frame:
        problems.append("the canvas differs from huespiral-paint's frame")
    problems += browser.errors
    problems += [f"asked another host for {url}" for url in browser.requested
                 if not url.startswith(address) and not url.startswith(("data:", "blob:"))]

if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
print(f"installed page: seed {seed} at {size} painted as huespiral-paint paints it")
