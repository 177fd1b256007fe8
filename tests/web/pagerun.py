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
    lines, until the end line or the time limit."""

    def __init__(self, url, limit=120, env=None, extra=(), linger=0):
        """linger: seconds the page keeps running after its end line (for what it sends then)."""
        self.url = url
        self.lines = []
        self.end = None
        self.seconds = None
        self.failure = None  # the failure page's message when the run ended
        self.devtools = None
        self.profile = tempfile.mkdtemp(prefix="plu-chromium-")
        self.started = time.monotonic()
        self.process = subprocess.Popen(chromium_command(self.profile, extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace", env=env,
                                        start_new_session=True)
        timer = threading.Timer(limit, self.stop)
        timer.start()
        try:
            for line in self.process.stderr:
                if line.startswith("DevTools listening on "):
                    self.devtools = DevTools(line.split(" on ", 1)[1].strip())
                    break
            if self.devtools:
                threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()
                self.read_events()
                if self.end and linger:
                    time.sleep(linger)
        finally:
            timer.cancel()
            self.stop()
            shutil.rmtree(self.profile, ignore_errors=True)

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
    return 0 if run.end else 1


if __name__ == "__main__":
    raise SystemExit(main())
