"""Runs the browser edition's page in headless Chromium and reads what it wrote to the console.

Shared by the page's scenario table (page_scenarios.py), the real WebHID path (under umockdev)
and the benchmark. Standard library only."""
import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
END = re.compile(r'^PL_Update: page "(.*)" exit (\d+)$')


class Server:
    """The project's static server (tools/web-serve.py) on a free port, for one folder."""

    def __init__(self, site, port=0, log=None):
        self.site = site
        command = ["python3", os.path.join(ROOT, "tools", "web-serve.py"), "--port", str(port), "--dir", site]
        if log:
            command += ["--log", log]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def chromium_command(profile, extra=()):
    return ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--remote-debugging-port=0", f"--user-data-dir={profile}", *extra, "about:blank"]


class DevTools:
    """The DevTools protocol over a WebSocket, with the standard library only."""

    def __init__(self, url):
        address = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((address.hostname, address.port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {address.path} HTTP/1.1\r\nHost: {address.netloc}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(4096)
        self.buffer = self.buffer.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode()
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        """The next message (frames joined); None at the end."""
        payload = b""
        while True:
            try:
                first, second = self._take(2)
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack(">H", self._take(2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", self._take(8))[0]
                payload += self._take(length)
            except (EOFError, OSError):
                return None
            if first & 0x0F == 0x8:
                return None
            if first & 0x80:
                return json.loads(payload)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class PageRun:
    """One page in one headless Chromium, opened in its first tab over the DevTools protocol (a
    page opened from the command line does not run its workers reliably): the page's console
    lines, until the end line or the time limit.

    A browser that does not come up (no DevTools, or no tab to attach to, within STARTUP seconds)
    is a fault of the machine, not of the page: it is started once more. A page that came up and
    then says nothing runs into the time limit, as before."""

    STARTUP = 60

    def __init__(self, url, limit=120, env=None, extra=(), linger=0):
        """linger: seconds the page keeps running after its end line (for what it sends then)."""
        self.url = url
        self.started = time.monotonic()
        for attempt in range(2):
            self._run(limit - (time.monotonic() - self.started) if attempt else limit, env, extra, linger)
            if self.attached or self.end:
                break
            self.notes.append(f"the browser did not come up within {self.STARTUP} s ({self.stage})")

    def _run(self, limit, env, extra, linger):
        self.lines = []
        self.end = None
        self.seconds = None
        self.failure = None  # the failure page's message when the run ended
        self.devtools = None
        self.attached = False
        self.stage = "starting"
        self.notes = getattr(self, "notes", [])
        self.browser_said = []  # the browser's last lines on stderr
        self.profile = tempfile.mkdtemp(prefix="plu-chromium-")
        self.process = subprocess.Popen(chromium_command(self.profile, extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace", env=env,
                                        start_new_session=True)
        timer = threading.Timer(max(limit, 1), self.stop)
        timer.start()
        startup = threading.Timer(min(self.STARTUP, max(limit, 1)), self._started_or_stop)
        startup.start()
        try:
            for line in self.process.stderr:
                self._keep(line)
                if line.startswith("DevTools listening on "):
                    self.stage = "DevTools listening"
                    self.devtools = DevTools(line.split(" on ", 1)[1].strip())
                    break
            if self.devtools:
                threading.Thread(target=lambda: [self._keep(line) for line in self.process.stderr], daemon=True).start()
                self.read_events()
                if self.end and linger:
                    time.sleep(linger)
        finally:
            startup.cancel()
            timer.cancel()
            self.stop()
            shutil.rmtree(self.profile, ignore_errors=True)

    def _keep(self, line):
        self.browser_said = (self.browser_said + [line.rstrip()])[-20:]

    def _started_or_stop(self):
        if not self.attached:
            self.stop()

    def describe(self):
        """What went on, for a run without its end line."""
        return "\n".join(self.notes + [f"browser: {self.stage}", *self.browser_said[-10:]])

    def evaluate(self, session, expression):
        """The value of `expression` in the page, or None."""
        tools = self.devtools
        tools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=session)
        wanted = tools.next_id
        while True:
            answer = tools.receive()
            if answer is None:
                return None
            if answer.get("id") == wanted:
                return answer.get("result", {}).get("result", {}).get("value")

    def read_events(self):
        tools = self.devtools
        tools.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False, "flatten": True})
        navigated = False
        while True:
            event = tools.receive()
            if event is None:
                return
            method, params = event.get("method"), event.get("params", {})
            if method == "Target.attachedToTarget" and params["targetInfo"]["type"] == "page":
                session = params["sessionId"]
                tools.send("Runtime.enable", session=session)
                if not navigated:
                    navigated = True
                    self.attached = True
                    self.stage = "page attached and sent to the address"
                    tools.send("Page.navigate", {"url": self.url}, session=session)
            elif method == "Runtime.consoleAPICalled":
                line = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
                self.lines.append(line)
                if END.match(line):
                    self.end = line
                    self.seconds = time.monotonic() - self.started
                    self.failure = self.evaluate(event.get("sessionId"),
                                                 "(document.getElementById('LabelFail') || {}).textContent || ''")
                    return
            elif method == "Runtime.exceptionThrown":
                self.lines.append("exception: " + str(params["exceptionDetails"].get("exception", {}).get(
                    "description", params["exceptionDetails"].get("text", ""))))

    def stop(self):
        if self.process.poll() is None:
            if self.devtools:
                self.devtools.close()
            try:
                os.killpg(self.process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()

    def line_before_end(self):
        """The line the page wrote just before its end line."""
        if self.end is None or len(self.lines) < 2:
            return None
        return self.lines[-2]


def main():
    """pagerun.py URL [SECONDS]: prints the page's console lines; exit status 0 when it ended."""
    import sys
    run = PageRun(sys.argv[1], limit=float(sys.argv[2]) if len(sys.argv) > 2 else 120)
    for line in run.lines:
        print(line, flush=True)
    if run.failure:
        print(f"failure page: {run.failure}", file=sys.stderr)
    if not run.end:
        print(run.describe(), file=sys.stderr)
    return 0 if run.end else 1


if __name__ == "__main__":
    raise SystemExit(main())
