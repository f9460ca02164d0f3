"""The web page served on 127.0.0.1 and opened in Debian's chromium,
headless, driven through the DevTools protocol: for the browser test, the
page's benchmark and the installed page's check. Everything started here is
ended on close, also after a failure."""
import base64
import itertools
import json
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))


class Browser:
    """The page of `page_folder`, served here, or, with `address`, the page a
    server already running serves there."""

    def __init__(self, page_folder=None, download_folder=None, address=None):
        self.processes = []
        self.profile = tempfile.mkdtemp(prefix="huespiral-chromium-")
        self.errors = []  # console errors and uncaught exceptions, of the page and its workers
        self.requested = []  # every address the page and its workers asked for
        self.events = queue.Queue()
        self.replies = {}
        self.reply_ready = threading.Condition()
        self.ids = itertools.count(1)
        try:
            self._start(page_folder, download_folder, address)
        except BaseException:
            self.close()
            raise

    def _start(self, page_folder, download_folder, address):
        if address is None:
            server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "serve-web.py"), page_folder, "0"],
                                      stdout=subprocess.PIPE, text=True)
            self.processes.append(server)
            address = server.stdout.readline().strip()
        self.address = address
        if not self.address.startswith("http://127.0.0.1:"):
            raise RuntimeError("the page's server did not start")
        chromium = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--remote-debugging-address=127.0.0.1",
             "--remote-debugging-port=0", f"--user-data-dir={self.profile}", "--window-size=1200,1600",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.processes.append(chromium)
        deadline = time.monotonic() + 30
        url = None
        while time.monotonic() < deadline:
            line = chromium.stderr.readline()
            if not line:
                break
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                url = found.group(1)
                break
        if url is None:
            raise RuntimeError("chromium did not open its DevTools port")
        threading.Thread(target=self._drain, args=(chromium.stderr,), daemon=True).start()
        self.socket = websocket.create_connection(url, timeout=120, suppress_origin=True)
        threading.Thread(target=self._read, daemon=True).start()
        if download_folder:
            self.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=download_folder,
                      eventsEnabled=True)
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for method in ("Runtime.enable", "Log.enable", "Page.enable", "Network.enable"):
            self.send(method, session=self.session)
        # The page's workers too: their console errors count.
        self.send("Target.setAutoAttach", autoAttach=True, waitForDebuggerOnStart=False, flatten=True,
                  session=self.session)

    @staticmethod
    def _drain(stream):
        for _ in stream:
            pass

    def _read(self):
        while True:
            try:
                message = json.loads(self.socket.recv())
            except Exception:
                return
            if "id" in message:
                with self.reply_ready:
                    self.replies[message["id"]] = message
                    self.reply_ready.notify_all()
                continue
            self._note(message)
            self.events.put(message)

    def _note(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Target.attachedToTarget":
            worker = params["sessionId"]
            # Sent from this thread: the replies are not awaited.
            for name in ("Runtime.enable", "Log.enable", "Network.enable"):
                self.socket.send(json.dumps({"id": next(self.ids), "method": name, "sessionId": worker}))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.errors.append("console: " + " ".join(str(a.get("value", a.get("description", "")))
                                                      for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.errors.append("exception: " + details.get("exception", {}).get("description", details["text"]))
        elif method == "Network.requestWillBeSent":
            self.requested.append(params["request"]["url"])
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append("log: " + params["entry"]["text"])

    def send(self, method, session=None, timeout=120, **params):
        number = next(self.ids)
        message = {"id": number, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        with self.reply_ready:
            while number not in self.replies:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no answer to {method}")
                self.reply_ready.wait(left)
            reply = self.replies.pop(number)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def evaluate(self, expression, timeout=120):
        """The value of a JavaScript expression in the page, promises awaited."""
        result = self.send("Runtime.evaluate", session=self.session, timeout=timeout, expression=expression,
                           awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("in the page: " + result["exceptionDetails"].get("exception", {}).get(
                "description", result["exceptionDetails"]["text"]))
        return result["result"].get("value")

    def open(self, query=""):
        self.send("Page.navigate", session=self.session, url=self.address + query)

    def wait_for(self, expression, timeout=60):
        """Waits until the expression is true in the page; its last value."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None  # a page still loading
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"still not true after {timeout} s: {expression}")
            time.sleep(0.05)

    def canvas_rgb(self, selector="#picture"):
        """The canvas's pixels as red, green, blue bytes, the top row first."""
        text = self.evaluate(f"""(() => {{
            const c = document.querySelector({json.dumps(selector)});
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 4) {{
                s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
            }}
            return btoa(s);
        }})()""")
        return base64.b64decode(text)

    def set_file(self, selector, path):
        document = self.send("DOM.getDocument", session=self.session)["root"]["nodeId"]
        node = self.send("DOM.querySelector", session=self.session, nodeId=document, selector=selector)["nodeId"]
        self.send("DOM.setFileInputFiles", session=self.session, nodeId=node, files=[path])

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", session=self.session, format="png", captureBeyondViewport=True)
        with open(path, "wb") as out:
            out.write(base64.b64decode(data["data"]))

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
