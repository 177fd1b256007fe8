#!/usr/bin/env python3
"""The virtual edition's scenario table, run as whole pages in headless Chromium: each run drives
the page with ?virtual&autopilot and must end on the right page, with the right exit status and
the virtual handheld's state as the desktop virtual edition reports it.

    page_scenarios.py SITE_FOLDER"""
import sys

from pagerun import END, PageRun, Server

# name, URL parameters, (handheld line, last page, exit status)
SCENARIOS = [
    ("success", "", ("handheld: version 0x0105, application", "Erfolgreich", 0)),
    ("no station", "&stations=0", ("handheld: none", "Fehler", 1)),
    ("newer handheld", "&handheld-version=0x0106&same-version", ("handheld: version 0x0106, application", "Fehler", 1)),
    # Pulled out during the update, before the segment with the new version: the handheld keeps
    # its bootloader and its old version. (How many reports come before that segment depends on
    # how often the program asks the handheld while it restarts: 300 lay on the edge.)
    ("unplug mid-update", "&unplug-after=150", ("handheld: version 0x0104, bootloader", "Fehler", 1)),
    ("silent handheld", "&no-answer", ("handheld: version 0x0104, application", "Fehler", 1)),
    # The window's language follows ?lang=: the last page's caption in English.
    ("english", "&lang=en", ("handheld: version 0x0105, application", "Success", 0)),
]


def main():
    site = sys.argv[1]
    server = Server(site)
    failures = 0
    try:
        for name, query, (handheld, page, status) in SCENARIOS:
            language = "" if "lang=" in query else "&lang=de"
            run = PageRun(f"{server.address}index.html?virtual&autopilot{language}{query}")
            expected_end = f'PL_Update: page "{page}" exit {status}'
            ok = run.end == expected_end and run.line_before_end() == handheld
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {run.line_before_end()!r} / {run.end!r}")
            if not ok:
                failures += 1
                print(f"     expected {handheld!r} / {expected_end!r}; console:")
                for line in run.lines[-15:]:
                    print(f"       {line}")
    finally:
        server.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
