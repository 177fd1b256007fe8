"""Runs the browser edition's page in headless Chromium and reads what it wrote to the console.

Shared by the page's scenario table (page_scenarios.py), the real WebHID path (under umockdev)
and the benchmark. Standard library only."""
import base64
import json
import os
import re
import select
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

    def ready(self, seconds):
        """Whether a message has begun to arrive within `seconds`."""
        return bool(self.buffer) or bool(select.select([self.sock], [], [], max(seconds, 0))[0])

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

    A browser that does not come up (no DevTools, no tab to attach to, or no document from the
    page's address within STARTUP seconds) is a fault of the machine, not of the page: it is
    started once more. Under umockdev that happens: its preload library guards file names with a
    lock, and a process the browser forks while another of its threads holds that lock hangs
    before it can start (the network service, and with it every navigation). A page that loaded
    and then says nothing runs into the time limit, and its state at that moment is reported."""

    STARTUP = 60
    ASK_LIMIT = 10
    # What the page is doing, for a run that ends at its time limit: how far the module got
    # (loading, waiting for the granted devices, running) and what the wizard shows.
    STATE = """JSON.stringify({
      document: document.readyState, isolated: window.crossOriginIsolated, webHid: 'hid' in navigator,
      module: typeof Module === 'undefined' ? 'absent' : 'present',
      dependencies: typeof runDependencies === 'undefined' ? 'none' : runDependencies,
      running: typeof calledRun === 'undefined' ? 'unknown' : calledRun,
      granted: typeof view === 'undefined' || !view.granted ? 'unknown' : view.granted.length,
      wizardPage: typeof view === 'undefined' || !view.state ? 'none' : view.state.page,
      text: (document.body ? document.body.innerText : '').replace(/\\s+/g, ' ').slice(0, 400)})"""

    def __init__(self, url, limit=120, env=None, extra=(), linger=0):
        """linger: seconds the page keeps running after its end line (for what it sends then)."""
        self.url = url
        address = urllib.parse.urlparse(url)
        self.origin = f"{address.scheme}://{address.netloc}"
        self.started = time.monotonic()
        self.notes = []
        for attempt in range(2):
            self._run(limit - (time.monotonic() - self.started) if attempt else limit, env, extra, linger)
            if self.loaded or self.end:
                break
            self.notes.append(f"the browser did not come up within {self.STARTUP} s ({self.stage})"
                              + (f"; {self.hung_forks} of its forked processes hung before starting"
                                 if self.hung_forks else ""))

    def _run(self, limit, env, extra, linger):
        self.lines = []
        self.end = None
        self.seconds = None
        self.failure = None  # the failure page's message when the run ended
        self.devtools = None
        self.loaded = False  # a document from the page's address exists
        self.hung_forks = 0
        self.stage = "starting"
        self.browser_said = []  # the browser's last lines on stderr
        self.page_state = None  # what the page showed when the time limit ran out
        self.profile = tempfile.mkdtemp(prefix="plu-chromium-")
        self.process = subprocess.Popen(chromium_command(self.profile, extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace", env=env,
                                        start_new_session=True)
        self.deadline = time.monotonic() + max(limit, 1)
        # The page is asked for its state at the limit; the timer only ends a browser that then
        # does not answer either.
        timer = threading.Timer(max(limit, 1) + 2 * self.ASK_LIMIT, self.stop)
        timer.start()
        startup = threading.Timer(min(self.STARTUP, max(limit, 1)), self._loaded_or_stop)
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

    def _loaded_or_stop(self):
        if not self.loaded:
            self.hung_forks = len(self._unstarted_children())
            self.stop()

    def _unstarted_children(self):
        """The browser's children that are still copies of it: forked, and not yet the program
        they were forked to run (each child the browser starts names its --type once it runs)."""
        try:
            with open(f"/proc/{self.process.pid}/cmdline", "rb") as f:
                own = f.read()
            children = []
            for task in os.listdir(f"/proc/{self.process.pid}/task"):
                with open(f"/proc/{self.process.pid}/task/{task}/children") as f:
                    children += f.read().split()
        except OSError:
            return []
        hung = []
        for child in children:
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    if f.read() == own:
                        hung.append(int(child))
            except OSError:
                pass
        return hung

    def describe(self):
        """What went on, for a run without its end line."""
        state = [f"page at the time limit: {self.page_state}"] if self.page_state else []
        return "\n".join(self.notes + [f"browser: {self.stage}", *state, *self.browser_said[-10:]])

    def evaluate(self, session, expression, limit=ASK_LIMIT):
        """The value of `expression` in the page, or None (also when the page does not answer)."""
        tools = self.devtools
        tools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=session)
        wanted = tools.next_id
        deadline = time.monotonic() + limit
        while tools.ready(deadline - time.monotonic()):
            answer = tools.receive()
            if answer is None:
                return None
            if answer.get("id") == wanted:
                return answer.get("result", {}).get("result", {}).get("value")
        return None

    def main_thread_stack(self, session):
        """Where the page's main thread is, for a page that answers nothing: the debugger can
        interrupt a thread that runs on (a page that waits for an event would have answered)."""
        tools = self.devtools
        tools.send("Debugger.enable", session=session)
        tools.send("Debugger.pause", session=session)
        deadline = time.monotonic() + self.ASK_LIMIT
        while tools.ready(deadline - time.monotonic()):
            event = tools.receive()
            if event is None:
                break
            if event.get("method") == "Debugger.paused":
                frames = event["params"].get("callFrames", [])
                return " < ".join(f.get("functionName") or f"{f.get('url', '')}:{f['location']['lineNumber']}"
                                  for f in frames[:16]) or "no frames"
        return "nothing the debugger could stop"

    def read_events(self):
        tools = self.devtools
        tools.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False, "flatten": True})
        navigated = False
        page = None  # the session of the page under test
        while True:
            if not tools.ready(self.deadline - time.monotonic()):
                self.stage += "; time limit reached"
                if page:
                    self.page_state = self.evaluate(page, self.STATE) or (
                        "no answer; its main thread is in " + self.main_thread_stack(page))
                return
            event = tools.receive()
            if event is None:
                return
            method, params = event.get("method"), event.get("params", {})
            if method == "Target.attachedToTarget" and params["targetInfo"]["type"] == "page":
                session = params["sessionId"]
                tools.send("Runtime.enable", session=session)
                if not navigated:
                    navigated = True
                    page = session
                    self.stage = "page attached and sent to the address"
                    tools.send("Page.navigate", {"url": self.url}, session=session)
            elif method == "Runtime.executionContextCreated" and event.get("sessionId") == page:
                if params.get("context", {}).get("origin") == self.origin:
                    self.loaded = True
                    self.stage = "page loaded"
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
        if self.devtools:
            self.devtools.close()
        end_browser(self.process)

    def line_before_end(self):
        """The line the page wrote just before its end line."""
        if self.end is None or len(self.lines) < 2:
            return None
        return self.lines[-2]


def end_browser(process):
    """Ends the browser and everything it started. A child that hung between fork and start
    still has every signal blocked, so only a kill ends it."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, 15)
            process.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    try:
        os.killpg(process.pid, 9)
    except ProcessLookupError:
        pass
    process.wait()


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
