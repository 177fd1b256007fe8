#!/usr/bin/env python3
"""The browser edition's benchmark: the page's handheld update over the virtual link against the
native virtual edition's, as a ratio from one run, and the module's transfer size gzipped.

    benchmark.py SITE_FOLDER NATIVE_PL_Update_Virtual

The update's time is read from each program's transcript: from the first report to the last, so
neither the browser's start nor the module's compilation counts. Both run the same scenario (the
virtual station and handheld with their defaults, the stand-in data, the device clock of the bus),
and their runs take turns. Aims: ratio within 1.10, transfer
size at most 1 MB. Prints the figures; fails only when a run does not end on the success page."""
import gzip
import json
import os
import subprocess
import sys
import tempfile
import time

from pagerun import PageRun, Server

RUNS = 3


def span_ms(lines):
    times = [json.loads(line)["ms"] for line in lines if '"dir"' in line]
    return times[-1] - times[0] if len(times) > 1 else None


def native_ms(program):
    with tempfile.TemporaryDirectory() as tmp:
        transcript = os.path.join(tmp, "t.jsonl")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([program, "--autopilot", "--language", "de", "--transcript", transcript],
                           env=env, capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            raise SystemExit(f"native run failed: {r.stdout}{r.stderr}")
        with open(transcript, encoding="utf-8") as f:
            return span_ms(f.readlines())


def page_ms(server, log):
    open(log, "w").close()
    run = PageRun(f"{server.address}index.html?virtual&autopilot&lang=de&post-transcript", limit=180,
                  linger=3)
    if run.end != 'PL_Update: page "Erfolgreich" exit 0':
        raise SystemExit(f"page run failed: {run.lines[-10:]}")
    # The transcript arrives after the end line: wait for the server to have written it.
    for _ in range(100):
        with open(log, encoding="utf-8") as f:
            text = f.read()
        if text.strip():
            break
        time.sleep(0.1)
    return span_ms(text.splitlines())


def main():
    site, native = sys.argv[1], sys.argv[2]
    # The runs take turns, so a machine that is busier for a while slows both alike.
    pages, natives = [], []
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log")
        server = Server(site, log=log)
        try:
            for _ in range(RUNS):
                pages.append(page_ms(server, log))
                natives.append(native_ms(native))
        finally:
            server.close()
    page, nat = min(pages), min(natives)
    size = 0
    for name in ("pl_update.wasm", "pl_update.js", "pl_update.worker.js"):
        with open(os.path.join(site, name), "rb") as f:
            size += len(gzip.compress(f.read(), 9))
    print(f"update over the virtual link: page {page:.0f} ms, native {nat:.0f} ms (best of {RUNS}); "
          f"ratio {page / nat:.2f} (aim: within 1.10)")
    print(f"module transfer size, gzipped: {size / 1024:.0f} KiB (aim: at most 1024 KiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
