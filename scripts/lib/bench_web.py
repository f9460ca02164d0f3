#!/usr/bin/env python3
"""The page's speed and memory against huespiral-paint's, in one sitting:
pairs at 512 x 512 in turn (the page, then the program, then the other way
round), each picture compared; then 4,096 x 4,096 painted in the page, its
time against the program's, its memory, and its picture compared.
  bench_web.py PAGE_FOLDER HUESPIRAL_PAINT PAIRS RUNS_4096"""
import contextlib
import hashlib
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_browser import Browser  # noqa: E402

page, paint = sys.argv[1], sys.argv[2]
pairs, runs_4096 = int(sys.argv[3]), int(sys.argv[4])

DIGEST = """(async () => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(d.length / 4 * 3);
  for (let i = 0, j = 0; i < d.length; i += 4, j += 3) { rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2]; }
  const h = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
  return Array.from(h, (b) => b.toString(16).padStart(2, '0')).join('');
})()"""


def native(seed, size):
    """Wall seconds of huespiral-paint painting the frame, and its digest."""
    start = time.perf_counter()
    frame = subprocess.run([paint, "--seed", str(seed), "--size", size, "--raw", "--frames", "1", "--quiet"],
                           check=True, stdout=subprocess.PIPE).stdout
    return time.perf_counter() - start, hashlib.sha256(frame).hexdigest()


def native_with_peak(seed, size):
    """native(), and the program's peak resident memory in MB."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as out:
        program = subprocess.Popen([paint, "--seed", str(seed), "--size", size, "--raw", "--frames", "1", "--quiet"],
                                   stdout=out)
        # wait4 gives this child's own peak, which the other children's do not hide.
        _, status, usage = os.wait4(program.pid, 0)
        seconds = time.perf_counter() - start
        program.returncode = os.waitstatus_to_exitcode(status)
        if program.returncode != 0:
            raise subprocess.CalledProcessError(program.returncode, paint)
        out.seek(0)
        digest = hashlib.file_digest(out, "sha256").hexdigest()
    return seconds, digest, usage.ru_maxrss / 1024


def painted_in_page(browser, seed, size, timeout=600, open_link=True):
    """The page's own painting time in seconds (from the worker's start of
    the run to its last step, as the page shows it) and the module's memory
    in MB; by its link, or through the form of the page as it is."""
    if open_link:
        browser.open(f"?seed={seed}&size={size}&frames=1")
    else:
        browser.evaluate(f"""document.getElementById('seed').value = '{seed}';
            document.getElementById('size').value = '{size}'; document.getElementById('frames').value = '1';
            document.getElementById('paint').click(); true""")
        browser.wait_for("document.body.dataset.state !== 'done'")
    browser.wait_for("document.body.dataset.state === 'done'", timeout=timeout)
    elapsed = float(browser.evaluate("document.body.dataset.elapsed")) / 1000
    memory = float(browser.evaluate("document.body.dataset.memory")) / 2**20
    return elapsed, memory


def in_page(browser, seed, size, timeout=600):
    """painted_in_page by the link, and the digest of the canvas."""
    browser.open(f"?seed={seed}&size={size}&frames=1")
    browser.wait_for("document.body.dataset.state === 'done'", timeout=timeout)
    elapsed = float(browser.evaluate("document.body.dataset.elapsed")) / 1000
    memory = float(browser.evaluate("document.body.dataset.memory")) / 2**20
    return elapsed, memory, browser.evaluate(DIGEST, timeout=timeout)


def process_tree(root):
    """root and every process below it."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        parent = int(text[text.rindex(")") + 2:].split()[1])  # the name may hold spaces
        children.setdefault(parent, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def process_kind(pid):
    """chromium's own name for a process (renderer, gpu-process, ...), or
    None once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline") as cmdline:
            # chromium rewrites its arguments into one line.
            arguments = cmdline.read().replace("\0", " ").split()
    except OSError:
        return None
    for argument in arguments:
        if argument.startswith("--type="):
            return argument[len("--type="):]
    return "browser"


def chromium_memory(root):
    """{pid: (kind, MB)} for the browser started as root and its processes:
    their proportional set sizes, so that memory two of them share (the
    compositor's copies of the canvas) is counted once between them."""
    found = {}
    for pid in process_tree(root):
        kind = process_kind(pid)
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:") and kind:
                        found[pid] = (kind, int(line.split()[1]) / 1024)
        except OSError:
            continue
    return found


class MemoryPeaks:
    """Samples the browser's processes every 50 ms from a baseline on: the
    peak growth of all of them together and of each."""

    def __init__(self, root):
        self.root = root
        self.baseline = chromium_memory(root)
        self.total = 0.0
        self.each = {}  # pid -> (kind, peak growth)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.done.wait(0.05):
            now = chromium_memory(self.root)
            # A process that started after the baseline grew by all it holds.
            growth = {pid: (kind, mb - self.baseline.get(pid, (kind, 0))[1]) for pid, (kind, mb) in now.items()}
            self.total = max(self.total, sum(g for _, g in growth.values()) - sum(
                mb for pid, (_, mb) in self.baseline.items() if pid not in now))
            for pid, (kind, g) in growth.items():
                self.each[pid] = (kind, max(g, self.each.get(pid, (kind, g))[1]))

    def stop(self):
        self.done.set()
        self.thread.join()

    def before(self):
        return sum(mb for _, mb in self.baseline.values())

    def largest(self, kind):
        """The peak growth of the process of that kind that grew most."""
        return max((g for k, g in self.each.values() if k == kind), default=0.0)


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def main():
    draw = random.SystemRandom()
    with Browser(page) if pairs else contextlib.nullcontext() as browser:
        in_page(browser, 1, "512x512") if pairs else None  # the module compiled and cached once
        ratios, pages, natives = [], [], []
        for pair in range(pairs):
            seed = draw.randrange(2**32)
            if pair % 2 == 0:
                page_time, _, page_digest = in_page(browser, seed, "512x512")
                native_time, native_digest = native(seed, "512x512")
            else:
                native_time, native_digest = native(seed, "512x512")
                page_time, _, page_digest = in_page(browser, seed, "512x512")
            if page_digest != native_digest:
                print(f"seed {seed} at 512x512: the page's picture differs from huespiral-paint's")
                return 1
            pages.append(page_time)
            natives.append(native_time)
            ratios.append(page_time / native_time)
        if not pairs:
            pass
        elif browser.errors:
            print("console errors:", browser.errors)
            return 1
        else:
            low, high = quartiles(ratios) if len(ratios) > 1 else (ratios[0], ratios[0])
            print(f"512x512, {pairs} pairs, every picture equal: page {statistics.median(pages):.3f} s, "
                  f"huespiral-paint {statistics.median(natives):.3f} s, ratio {statistics.median(ratios):.2f} x "
                  f"(quartiles {low:.2f} to {high:.2f})")

    for run in range(runs_4096):
        # A fresh browser, its page loaded and idle, so that the memory the
        # run adds is its own.
        with Browser(page) as browser:
            browser.open("?seed=1&size=101x1")
            browser.wait_for("document.body.dataset.state === 'done'")
            time.sleep(1)
            seed = draw.randrange(2**32)
            # The browser the helper started is its last process.
            peaks = MemoryPeaks(browser.processes[-1].pid)
            page_time, memory = painted_in_page(browser, seed, "4096x4096", open_link=False)
            peaks.stop()
            page_digest = browser.evaluate(DIGEST, timeout=600)
            native_time, native_digest, native_peak = native_with_peak(seed, "4096x4096")
            same = "equal" if page_digest == native_digest else "DIFFERENT"
            print(f"4096x4096 seed {seed}: page {page_time:.2f} s, huespiral-paint {native_time:.2f} s, ratio "
                  f"{page_time / native_time:.2f} x; picture {same}")
            print(f"  memory: the module {memory:.0f} MB (huespiral-paint's peak {native_peak:.0f} MB); growth "
                  f"above the idle page (PSS): the page's renderer {peaks.largest('renderer'):.0f} MB, the GPU "
                  f"process {peaks.largest('gpu-process'):.0f} MB, all of chromium {peaks.total:.0f} MB "
                  f"(from {peaks.before():.0f} MB)")
            if page_digest != native_digest or browser.errors:
                print("console errors:", browser.errors)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
