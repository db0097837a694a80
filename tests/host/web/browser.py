"""Debian's chromium, headless, driven over its DevTools protocol, and the
page's static server: what the browser tests and the benchmark share.

    with served(folder) as address, Browser() as browser:
        page = browser.open(address + "?capture=402")
        page.wait_for("trilldax.state === 'done'")
        page.evaluate("trilldax.frames.size")

Both run in their own process groups and are stopped by their process ids.
The browser gets a fresh profile folder, removed afterwards.
"""
import base64
import contextlib
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE, "host", "web"))
import serve  # noqa: E402


def stop_group(process, grace=5):
    """Ends a process started in its own session, and its whole group."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@contextlib.contextmanager
def served(folder, faults=None):
    """Serves folder on 127.0.0.1 on a free port; yields the address.

    faults: {file name: fault} makes the server fail those files the ways a
    server or a line does, each fault a dict of
      status  that status instead of the file;
      type    the file, as that Content-Type;
      body    these bytes instead of the file's;
      cut     only that share of the file, then the connection closed;
      stall   that share of the file, then nothing more;
      rate    the file at that many bytes a second.
    With faults the server runs in this process (host/web/serve.py's handler
    with the faults laid over it)."""
    if faults:
        with _faulty_server(folder, faults) as address:
            yield address
        return
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "host/web/serve.py"), folder, "0"],
                              stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        address = server.stdout.readline().strip()
        if not address.startswith("http://127.0.0.1:"):
            raise RuntimeError("the page's server did not start")
        yield address
    finally:
        stop_group(server)


# How long a DevTools command may go unanswered. A busy machine's fresh
# browser can take long to start a tab's renderer; a page's command is
# answered at once otherwise.
COMMAND_TIMEOUT = 120
# How long a new tab's first command may go unanswered before the tab is
# given up for another (twice at most): a tab whose renderer never comes
# would otherwise hold the test for good.
FIRST_COMMAND_TIMEOUT = 30


def error_text(message):
    """The text of an event that reports an uncaught exception or a console
    error, or None for any other event."""
    method, params = message.get("method"), message.get("params", {})
    if method == "Runtime.exceptionThrown":
        details = params["exceptionDetails"]
        return details.get("exception", {}).get("description") or details.get("text", "")
    if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
        return " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
    if method == "Log.entryAdded" and params["entry"].get("level") == "error":
        entry = params["entry"]
        return entry.get("text", "") + (f" ({entry['url']})" if entry.get("url") else "")
    return None


@contextlib.contextmanager
def served_in_process(folder, handler, stop=None):
    """Serves folder on 127.0.0.1 on a free port from a thread of this process,
    by handler (a subclass of host/web/serve.py's Handler); yields the
    address. stop, an Event, is set before the server stops."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        if stop:
            stop.set()
        server.shutdown()
        server.server_close()


@contextlib.contextmanager
def _faulty_server(folder, faults):
    stop = threading.Event()

    class Handler(serve.Handler):
        def send_head(self):
            name = self.path.split("?")[0].lstrip("/")
            fault = faults.get(name)
            if fault is None:
                return super().send_head()
            if "status" in fault:
                self.send_error(fault["status"])
                return None
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = fault.get("body", f.read())
            self.send_response(200)
            self.send_header("Content-Type", fault.get("type", self.guess_type(path)))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            share = fault.get("cut", fault.get("stall", 1))
            rate = fault.get("rate", 0)
            sent = 0
            while sent < int(len(data) * share) and not stop.is_set():
                step = int(len(data) * share) - sent if not rate else max(1, rate // 20)
                self.wfile.write(data[sent:sent + step])
                self.wfile.flush()
                sent += step
                if rate:
                    time.sleep(0.05)
            if "stall" in fault:
                stop.wait()
            self.close_connection = True
            return None

    with served_in_process(folder, Handler, stop) as address:
        yield address


class Page:
    """A tab. Every uncaught exception and console error of the page and of
    its workers is kept in errors, but for those that hold one of the texts
    expected; close() fails the page on any."""

    def __init__(self, url, expect=(), close_target=None):
        self.ws = websocket.create_connection(url, timeout=COMMAND_TIMEOUT, suppress_origin=True)
        self.close_target = close_target
        self.next_id = 0
        self.events = []
        self.expected = list(expect)
        self.errors = []

    def _post(self, method, params, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        return self.next_id

    def _event(self, message):
        if message.get("method") == "Target.attachedToTarget":
            # A worker: its console and exceptions too.
            session = message["params"]["sessionId"]
            self._post("Runtime.enable", {}, session)
            self._post("Log.enable", {}, session)
        text = error_text(message)
        if text is not None and not any(e in text for e in self.expected):
            self.errors.append(text)
        if "sessionId" not in message:
            self.events.append(message)

    def send(self, method, wait=COMMAND_TIMEOUT, **params):
        ident = self._post(method, params)
        self.ws.settimeout(wait)
        while True:
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise TimeoutError(f"{method} unanswered for {wait} s") from None
            if message.get("id") == ident and "sessionId" not in message:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self._event(message)

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, condition, timeout=60, poll=0.05):
        """Waits until the JavaScript condition holds; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(f"(() => {{ try {{ return {condition}; }} catch (e) {{ return false; }} }})()")
            if value:
                return value
            if time.monotonic() > deadline:
                state = self.evaluate("JSON.stringify({state: window.trilldax && trilldax.state, "
                                      "line: window.trilldax && trilldax.line})")
                raise TimeoutError(f"waited {timeout} s for {condition}; page: {state}"
                                   + (f"; errors: {'; '.join(self.errors[:3])}" if self.errors else ""))
            time.sleep(poll)

    def bytes(self, expression):
        """The Uint8Array (or typed array) an expression gives, as bytes."""
        text = self.evaluate(f"""(() => {{
            const a = {expression};
            const u = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
            let s = '';
            for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode.apply(null, u.subarray(i, i + 8192));
            return btoa(s);
        }})()""")
        return base64.b64decode(text)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def key(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=key_code)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self, check=True):
        """Closes the tab (by the browser, whatever its renderer does); with
        check, fails on the page's errors so far."""
        if check and self.ws.connected:
            self.evaluate("0")  # takes in the events up to now
        with contextlib.suppress(Exception):
            self.ws.close()
        if self.close_target:
            with contextlib.suppress(Exception):
                self.close_target()
            self.close_target = None
        if check and self.errors:
            raise AssertionError(f"{len(self.errors)} uncaught exceptions or console errors: "
                                 + "; ".join(self.errors[:5]))


class Browser:
    def __init__(self, width=960, height=720, extra=()):
        self.profile = tempfile.mkdtemp(prefix="trilldax-chromium-")
        args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-quic", "--mute-audio",
                f"--user-data-dir={self.profile}", "--remote-debugging-port=0", "--remote-allow-origins=*",
                f"--window-size={width},{height}", *extra, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium's sandbox refuses root
        # Its own lines, for the message of a tab that does not answer.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.log, start_new_session=True)
        self.pages = []
        try:
            self.port = self._debugging_port()
        except Exception:
            self.stop()
            raise

    def _debugging_port(self):
        path = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("chromium ended at start")
            with contextlib.suppress(FileNotFoundError, ValueError, IndexError):
                with open(path) as f:
                    return int(f.read().split()[0])
            time.sleep(0.05)
        raise RuntimeError("chromium did not open its DevTools port")

    def _http(self, path, method="GET"):
        with urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{self.port}/json/{path}",
                                                           method=method), timeout=30) as r:
            return r.read()

    def _log_tail(self):
        self.log.seek(0)
        return " | ".join(self.log.read().splitlines()[-5:])

    def open(self, url, before_load=None, expect=()):
        """A new tab on url; before_load is a script run before the page's own;
        expect, texts of the console errors the page may show."""
        for attempt in range(3):
            target = json.loads(self._http("new?about:blank", "PUT"))
            page = Page(target["webSocketDebuggerUrl"], expect,
                        close_target=lambda ident=target["id"]: self._http(f"close/{ident}"))
            self.pages.append(page)
            try:
                page.send("Page.enable", wait=FIRST_COMMAND_TIMEOUT if attempt < 2 else COMMAND_TIMEOUT)
                break
            except TimeoutError as e:
                page.close(check=False)
                if attempt == 2:
                    raise TimeoutError(f"{e}; chromium: {self._log_tail()}") from None
                print(f"browser: a new tab did not answer Page.enable in {FIRST_COMMAND_TIMEOUT} s, another one "
                      f"(chromium: {self._log_tail()})", file=sys.stderr, flush=True)
        page.send("Runtime.enable")
        page.send("Log.enable")
        page.send("Target.setAutoAttach", autoAttach=True, waitForDebuggerOnStart=False, flatten=True)
        if before_load:
            page.send("Page.addScriptToEvaluateOnNewDocument", source=before_load)
        if url == "about:blank":
            return page
        page.send("Page.navigate", url=url)
        # The document read (its scripts may still be on their way: a test
        # may stall them).
        page.wait_for("document.readyState !== 'loading' && "
                      "(window.trilldax !== undefined || !!document.getElementById('line'))", timeout=30)
        return page

    def stop(self):
        for page in self.pages:
            page.close(check=False)
        stop_group(self.process)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
