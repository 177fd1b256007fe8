"""Runs the browser edition's page in headless Chromium and reads what it wrote to the console.

Shared by the page's scenario table (page_scenarios.py), the real WebHID path (under umockdev)
and the benchmark. Standard library only."""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONSOLE = re.compile(r':CONSOLE\(\d+\)\] "(.*)", source: ')
END = re.compile(r'^PL_Update: page "(.*)" exit (\d+)$')


class Server:
    """The project's static server (tools/web-serve.py) on a free port, for one folder."""

    def __init__(self, site, port=0, log=None):
        command = ["python3", os.path.join(ROOT, "tools", "web-serve.py"), "--port", str(port), "--dir", site]
        if log:
            command += ["--log", log]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def chromium_command(url, profile, extra=()):
    return ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--enable-logging=stderr", "--v=0", f"--user-data-dir={profile}", *extra, url]


class PageRun:
    """One page in one Chromium: its console lines, until the end line or the time limit."""

    def __init__(self, url, limit=120, env=None, extra=()):
        self.lines = []
        self.end = None
        self.seconds = None
        self.profile = tempfile.mkdtemp(prefix="plu-chromium-")
        started = time.monotonic()
        self.process = subprocess.Popen(chromium_command(url, self.profile, extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace", env=env,
                                        start_new_session=True)
        timer = threading.Timer(limit, self.stop)
        timer.start()
        try:
            for raw in self.process.stderr:
                m = CONSOLE.search(raw)
                if not m:
                    continue
                line = m.group(1)
                self.lines.append(line)
                if END.match(line):
                    self.end = line
                    self.seconds = time.monotonic() - started
                    break
        finally:
            timer.cancel()
            self.stop()
            shutil.rmtree(self.profile, ignore_errors=True)

    def stop(self):
        if self.process.poll() is None:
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
    return 0 if run.end else 1


if __name__ == "__main__":
    raise SystemExit(main())
