#!/usr/bin/env python3
"""The web page in a real browser: headless chromium paints seeds drawn
afresh at several sizes, and every picture is held against huespiral-paint's
for the same seed and size; downloads, a dropped picture's seed, refused
settings, the gallery and Stop are checked, and no console error may appear.
A screenshot of the page is left in the output folder.
  browser_test.py PAGE_FOLDER HUESPIRAL_PAINT HUESPIRAL_CHECK OUTPUT_FOLDER"""
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from headless_browser import Browser  # noqa: E402
from checks import expect, failures  # noqa: E402

page, paint, check, out = map(os.path.abspath, sys.argv[1:5])


def native_frame(seed, size):
    return subprocess.run([paint, "--seed", str(seed), "--size", size, "--raw", "--frames", "1", "--quiet"],
                          check=True, stdout=subprocess.PIPE).stdout


def state_is(*states):
    return "[%s].includes(document.body.dataset.state)" % ",".join(json.dumps(s) for s in states)


def text_of(browser, element):
    return browser.evaluate(f"document.getElementById({json.dumps(element)}).textContent")


def paint_link(browser, query):
    browser.open(query)
    browser.wait_for(state_is("done", "refused", "failed"))
    return browser.evaluate("document.body.dataset.state")


def downloaded(folder, name, timeout=30):
    path = os.path.join(folder, name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
            return path
        time.sleep(0.05)
    raise TimeoutError(f"{name} was not downloaded")


def not_painted_bmp(path, width, height):
    """A BMP of the writer's form whose colours no seed paints: a ramp."""
    row = (3 * width + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 7) % 256, (y * 13) % 256, (x + y) % 256))
        pixels += line + bytes(row - len(line))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(header + pixels)


def main():
    # Everything ends within the bound, chromium and the server with it.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("the browser test took too long")))
    signal.alarm(170)
    shutil.rmtree(out, ignore_errors=True)
    downloads = os.path.join(out, "downloads")
    fixtures = os.path.join(out, "fixtures")
    os.makedirs(downloads)
    os.makedirs(fixtures)
    draw = random.SystemRandom()

    with Browser(page, downloads) as browser:
        # Seeds drawn afresh at an odd non-square size, a narrow one and the
        # default: every pixel as huespiral-paint paints it, top row first.
        for size in ("173x61", "7x300", "512x512"):
            seed = draw.randrange(2**32)
            query = f"?seed={seed}&size={size}&frames=3"
            expect(paint_link(browser, query) == "done", f"{query}: painted")
            width, height = map(int, size.split("x"))
            expect(browser.evaluate("[document.getElementById('picture').width, document.getElementById('picture').height]") == [width, height],
                   f"{query}: the canvas is {size} canvas pixels")
            expect(browser.canvas_rgb() == native_frame(seed, size), f"{query}: the picture equals huespiral-paint's")
            expect(browser.evaluate("location.search") == query, f"{query}: the link stays the picture's")

        # Downloads of the last run: a frame of the loop and the finished
        # picture as huespiral-paint writes them; the PNG's seed found again.
        frames_dir = os.path.join(fixtures, "frames")
        subprocess.run([paint, "--seed", str(seed), "--size", "512x512", "--frames", "3", "--out", frames_dir,
                        "--quiet"], check=True)
        for frame in ("01", "02"):
            browser.evaluate(f"document.getElementById('frame').value = '{int(frame)}'; document.getElementById('bmp').click(); true")
            path = downloaded(downloads, f"huespiral-{seed}-512x512-{frame}.bmp")
            with open(path, "rb") as got, open(os.path.join(frames_dir, f"{frame}.bmp"), "rb") as want:
                expect(got.read() == want.read(), f"frame {frame}'s BMP equals huespiral-paint's, byte for byte")
        browser.evaluate("document.getElementById('png').click(); true")
        path = downloaded(downloads, f"huespiral-{seed}-512x512-02.png")
        checked = subprocess.run([check, "--origin", "--replay", path], stdout=subprocess.PIPE, text=True)
        expect(checked.returncode == 0 and "painted by huespiral, seed " in checked.stdout and "512 x 512" in checked.stdout
               and "replayed: every pixel the same" in checked.stdout,
               f"the PNG download is the picture: {checked.stdout.strip()}")

        # A run too large to keep its frames: a frame asked for is painted
        # again, and so is the finished picture after it.
        seed = draw.randrange(2**32)
        subprocess.run([paint, "--seed", str(seed), "--size", "2048x2048", "--frames", "5", "--out", frames_dir,
                        "--quiet"], check=True)
        expect(paint_link(browser, f"?seed={seed}&size=2048x2048&frames=5") == "done", "2048x2048 painted")
        for frame in ("01", "04"):
            browser.evaluate(f"document.getElementById('frame').value = '{int(frame)}'; "
                             "document.getElementById('bmp').click(); true")
            path = downloaded(downloads, f"huespiral-{seed}-2048x2048-{frame}.bmp", timeout=60)
            with open(path, "rb") as got, open(os.path.join(frames_dir, f"{frame}.bmp"), "rb") as want:
                expect(got.read() == want.read(), f"2048x2048 frame {frame}, painted again, equals huespiral-paint's")

        # Without a seed the page draws one and puts it in the link.
        expect(paint_link(browser, "?size=101x3") == "done", "a link without a seed paints")
        search = browser.evaluate("location.search")
        drawn = int(search.split("seed=")[1].split("&")[0]) if "seed=" in search else None
        expect(drawn is not None and browser.canvas_rgb() == native_frame(drawn, "101x3"),
               f"the drawn seed is in the link ({search}) and paints that picture")

        # Settings huespiral-paint refuses get its own message, nothing painted.
        for query, arguments in (("?seed=1&size=10x10", ["--size", "10x10"]),
                                 ("?seed=4294967296", ["--seed", "4294967296"]),
                                 ("?seed=1&size=512x512&frames=0", ["--frames", "0"])):
            refused = subprocess.run([paint, *arguments], stderr=subprocess.PIPE, text=True)
            expect(paint_link(browser, query) == "refused", f"{query}: refused")
            expect(text_of(browser, "problem") == refused.stderr.strip(),
                   f"{query}: the message is huespiral-paint's: {text_of(browser, 'problem')!r}")

        # A dropped picture's seed: BMP and PNG frames of a seed a clock can
        # give, and a picture no seed painted, with huespiral-check's lines.
        seed = 8 * draw.randrange(1, 2**28)
        subprocess.run([paint, "--seed", str(seed), "--size", "150x90", "--frames", "4", "--out", fixtures,
                        "--quiet"], check=True)
        subprocess.run([paint, "--seed", str(seed), "--size", "150x90", "--frames", "4", "--format", "png", "--out",
                        fixtures, "--quiet"], check=True)
        not_painted_bmp(os.path.join(fixtures, "ramp.bmp"), 20, 10)
        expect(paint_link(browser, "?seed=1&size=101x2") == "done", "a small picture painted")
        for name in ("01.bmp", "03.png", "ramp.bmp"):
            path = os.path.join(fixtures, name)
            browser.evaluate("document.getElementById('verdict').textContent = ''; true")
            browser.set_file("#file", path)
            browser.wait_for(state_is("found", "not-found"))
            want = subprocess.run([check, "--origin", name], cwd=fixtures, stdout=subprocess.PIPE, text=True)
            expect(text_of(browser, "verdict") == want.stdout.strip(),
                   f"{name}: the verdict is huespiral-check's: {text_of(browser, 'verdict')!r}")
        # The last one found a seed: painting it again paints the picture.
        browser.set_file("#file", os.path.join(fixtures, "03.png"))
        browser.wait_for(state_is("found"))
        browser.evaluate("document.getElementById('again').click(); true")
        browser.wait_for(state_is("done"))
        expect(browser.evaluate("location.search") == f"?seed={seed}&size=150x90",
               "painting a found seed again puts it in the link")
        expect(browser.canvas_rgb() == native_frame(seed, "150x90"), "the found seed paints the dropped picture")

        # The gallery: a dozen real pictures; choosing one paints it.
        browser.evaluate("document.getElementById('size').value = '64x48'; document.getElementById('more').click(); true")
        browser.wait_for("document.querySelectorAll('#gallery-grid button').length === 12 && !document.getElementById('more').disabled")
        tile_seed = int(browser.evaluate("document.querySelector('#gallery-grid button span').textContent"))
        expect(browser.canvas_rgb("#gallery-grid canvas") == native_frame(tile_seed, "64x48"),
               "a gallery picture is its seed's picture")
        browser.evaluate("document.querySelector('#gallery-grid button').click(); true")
        browser.wait_for(f"location.search === '?seed={tile_seed}&size=64x48' && " + state_is("done"))

        # Stop ends a long run, and the page still answers.
        browser.open("?seed=5&size=4096x4096")
        browser.wait_for("document.getElementById('progress').value > 0.01", timeout=60)
        browser.evaluate("document.getElementById('stop').click(); true")
        browser.wait_for(state_is("stopped"))
        expect(browser.evaluate("1 + 1") == 2, "the page answers after Stop")

        # A picture for a person to look at, with a gallery at its size.
        expect(paint_link(browser, "?seed=1174103376&size=512x512") == "done", "the screenshot's picture painted")
        browser.evaluate("document.getElementById('more').click(); true")
        browser.wait_for("document.querySelectorAll('#gallery-grid button').length === 12 && "
                         "!document.getElementById('more').disabled")
        browser.screenshot(os.path.join(out, "page.png"))
        expect(not browser.errors, f"no console errors: {browser.errors}")
        elsewhere = [url for url in browser.requested
                     if not url.startswith((browser.address, "data:", "blob:"))]
        expect(not elsewhere, f"nothing is fetched from elsewhere: {elsewhere}")

        # A phone's narrow screen: nothing wider than it.
        browser.send("Emulation.setDeviceMetricsOverride", session=browser.session, width=360, height=740,
                     deviceScaleFactor=2, mobile=True)
        expect(paint_link(browser, "?seed=8&size=512x512") == "done", "painted on a narrow screen")
        expect(browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth"),
               "the page fits a 360-pixel-wide screen")
        browser.screenshot(os.path.join(out, "page-narrow.png"))

    # The page, module and loader included, stays small.
    total = sum(os.path.getsize(os.path.join(page, name)) for name in os.listdir(page))
    expect(total <= 400 * 1024, f"the page's files are at most 400 KB: {total} bytes")

    print(f"screenshot: {os.path.join(out, 'page.png')}")
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("the page paints as huespiral-paint does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
