"""One headless Chromium driven over the DevTools protocol, with several tabs: what the page
checks (page_checks.py) need beyond a single autopilot run. Standard library only."""
import json
import shutil
import select
import subprocess
import tempfile
import time

from pagerun import END, DevTools, chromium_command, end_browser


class Browser:
    """Chromium with one profile; tabs are opened as sessions of the one DevTools connection."""

    def __init__(self, extra=()):
        self.profile = tempfile.mkdtemp(prefix="plu-chromium-")
        self.process = subprocess.Popen(chromium_command(self.profile, extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace",
                                        start_new_session=True)
        self.tools = None
        for line in self.process.stderr:
            if line.startswith("DevTools listening on "):
                self.tools = DevTools(line.split(" on ", 1)[1].strip())
                break
        if not self.tools:
            self.close()
            raise RuntimeError("Chromium gave no DevTools address")
        self.events = []  # (sessionId, method, params) not yet looked at
        self.console = {}  # sessionId -> console lines
        self.dialogs = {}  # sessionId -> the kinds of the dialogs the tab opened ("beforeunload", ...)

    def close(self):
        if self.tools:
            self.tools.close()
        end_browser(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _receive(self):
        """The next message, or None when nothing came for a moment."""
        if not self.tools.buffer and not select.select([self.tools.sock], [], [], 0.5)[0]:
            return None
        message = self.tools.receive()
        if message is None:
            raise RuntimeError("Chromium closed the DevTools connection")
        if "method" in message:
            session, method, params = message.get("sessionId"), message["method"], message.get("params", {})
            if method == "Runtime.consoleAPICalled":
                line = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
                self.console.setdefault(session, []).append(line)
            elif method == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                text = details.get("exception", {}).get("description", details.get("text", ""))
                self.console.setdefault(session, []).append("exception: " + str(text))
            elif method == "Page.javascriptDialogOpening":
                # Answered at once (a dialog would hold the tab); the test looks at what was asked.
                self.dialogs.setdefault(session, []).append(params.get("type"))
                self.tools.send("Page.handleJavaScriptDialog", {"accept": True}, session=session)
            self.events.append((session, method, params))
        return message

    def call(self, method, params=None, session=None, limit=30):
        """Sends a command and returns its result; raises on an error answer."""
        self.tools.send(method, params, session=session)
        wanted = self.tools.next_id
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            message = self._receive()
            if message and message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
        raise TimeoutError(f"{method}: no answer in {limit} s")

    def wait_event(self, method, session=None, limit=30, match=lambda params: True):
        """The parameters of the first event of that kind (taken out of the queue)."""
        deadline = time.monotonic() + limit
        while True:
            for i, (s, m, p) in enumerate(self.events):
                if m == method and (session is None or s == session) and match(p):
                    del self.events[i]
                    return p
            if time.monotonic() > deadline:
                return None
            self._receive()

    def open(self, url, init_script=None):
        """A new tab at `url`; its session id. `init_script` runs before the page's own scripts."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.console[session] = []
        self.call("Runtime.enable", session=session)
        self.call("Page.enable", session=session)
        if init_script:
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": init_script}, session=session)
        self.navigate(session, url)
        return session

    def navigate(self, session, url):
        self.call("Page.navigate", {"url": url}, session=session)

    def reload(self, session):
        self.call("Page.reload", {"ignoreCache": False}, session=session)

    def close_tab(self, session):
        target = self.call("Target.getTargetInfo", session=session)["targetInfo"]["targetId"]
        self.call("Target.closeTarget", {"targetId": target})

    def evaluate(self, session, expression, limit=30):
        """The value of `expression` in the tab (promises awaited)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=session, limit=limit)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result.get("result", {}).get("value")

    def wait_for(self, session, expression, limit=60):
        """Waits until `expression` is truthy in the tab; its value, or None at the limit."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(session, expression)
            except RuntimeError:
                value = None  # the page is loading
            if value:
                return value
            self._receive()
        return None

    def wait_end(self, session, limit=120):
        """The page's end line (`PL_Update: page ... exit N`), or None at the limit."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for line in self.console.get(session, []):
                if END.match(line):
                    return line
            self._receive()
        return None

    def key(self, session, key):
        """A key pressed and released as a keyboard would: "Tab", "Shift+Tab", "Enter", " ", a letter."""
        if len(key) == 1 and key.isalpha():
            base = {"key": key, "code": "Key" + key.upper(), "windowsVirtualKeyCode": ord(key.upper())}
            self.call("Input.dispatchKeyEvent", dict(base, type="keyDown", text=key, unmodifiedText=key), session=session)
            self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"), session=session)
            return
        codes = {"Tab": ("Tab", 9), "Enter": ("Enter", 13), " ": ("Space", 32), "ArrowDown": ("ArrowDown", 40),
                 "Escape": ("Escape", 27)}
        shift = key.startswith("Shift+")
        name = key.removeprefix("Shift+")
        code, number = codes[name]
        base = {"key": name, "code": code, "windowsVirtualKeyCode": number, "nativeVirtualKeyCode": number,
                "modifiers": 8 if shift else 0}
        text = {"Enter": "\r", " ": " "}.get(name)
        down = dict(base, type="keyDown" if text else "rawKeyDown")
        if text:
            down.update(text=text, unmodifiedText=text)
        self.call("Input.dispatchKeyEvent", down, session=session)
        self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"), session=session)


def json_lines(path):
    """The lines of a JSON-lines file, each parsed (a line that is no JSON raises)."""
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]
