#!/usr/bin/env python3
"""The page's browser-side behaviour in headless Chromium, as a user sees it: the wizard used
with the keyboard alone (focus, labels, the progress bar, the live regions), the remembered
choices, the transcript saved for a support request, the page offline from its service worker,
a second tab while the first owns the station, the screen kept awake and the warning before
leaving while the handheld is written, a refused open and a browser without WebHID, and the
browser's own notices in another language. One Chromium and one server for all of them.

    page_checks.py SITE_FOLDER [PLUTOOL]      (PLUTOOL: compare the saved transcript with its own)
PLU_PAGE_CHECKS=WORD runs only the checks whose function name holds WORD; PLU_PAGE_CHECKS_KEEP=1
keeps the saved transcripts."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from browser import Browser, json_lines
from pagerun import Server

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = {"Introduction": 0, "Connection": 1, "Update": 2, "Success": 3, "Fail": 4}
CHOSEN_SET = "DAE_SKA_SVE_ENG"
CHOSEN_ENTRY = {"de": "Dänisch, Schwedisch, Englisch", "fr": "Danois, suédois, anglais"}
TRANSCRIPT_KEYS = [{"ms", "dir", "hex"}, {"ms", "note"}]
TOOL_SESSION_END = 12  # lines plutool writes after the update, when it lets the station go
REPORT_KIND = 6  # hex digits: the report ID, the length and the command

with open(os.path.join(HERE, "recorder.js"), encoding="utf-8") as f:
    RECORDER = f.read()

# A browser with WebHID that was granted a station which refuses to be opened, as Chromium on
# Linux does without the udev rule.
REFUSING_STATION = """(() => {
  const report = {reportId: 0, items: [{reportSize: 8, reportCount: 64}]};
  const device = new EventTarget();
  Object.assign(device, {vendorId: 0x16D0, productId: 0x04D3, productName: 'railHUBneo', opened: false,
    collections: [{usagePage: 0xFF00, usage: 1, inputReports: [report], outputReports: [report], children: []}],
    open: () => Promise.reject(new DOMException('Failed to open the device.', 'NotAllowedError')),
    close: () => Promise.resolve(),
    sendReport: () => Promise.reject(new DOMException('The device is not opened.', 'InvalidStateError'))});
  const hid = new EventTarget();
  hid.getDevices = () => Promise.resolve([device]);
  hid.requestDevice = () => Promise.resolve([device]);
  Object.defineProperty(Navigator.prototype, 'hid', {get: () => hid, configurable: true});
})();"""

# A browser without WebHID (Firefox, Safari).
NO_WEBHID = "delete Navigator.prototype.hid;"

UDEV_RULE = ('SUBSYSTEM=="hidraw", ATTRS{idVendor}=="16d0", ATTRS{idProduct}=="04d3", MODE="0660", '
             'TAG+="uaccess"')
IN_USE_DE = ("Die railHUBneo wird bereits in einem anderen Tab dieses Browsers verwendet. Schließen Sie den "
             "anderen Tab und laden Sie diese Seite neu.")
NO_WEBHID_DE = ("Dieser Browser kann keine USB-HID-Geräte ansprechen (WebHID). Verwenden Sie Chrome, Edge oder "
                "Opera auf Windows, macOS, Linux oder ChromeOS, oder eines der Programme für den PC:")
DESKTOP_HEADING_FR = "PL_Update pour le PC"
DESKTOP_LINUX_FR = ("Linux&nbsp;: le paquet Debian <code>pl-update</code> (programme <code>PL_Update</code>, avec la "
                    "règle udev pour la railHUBneo).")
NO_WEBHID_FR_WORDS = ["Ce navigateur", "WebHID", "Chrome, Edge ou Opera"]

FOCUS = """JSON.stringify((() => {
  const e = document.activeElement;
  return {id: e ? e.id : '', visible: !!e && !e.hidden && e.offsetParent !== null, disabled: !!(e && e.disabled),
          focusVisible: !!e && e.matches(':focus-visible'), page: view.state ? view.state.page : -1};
})())"""


class Check:
    """What one check found wrong."""

    def __init__(self, name):
        self.name = name
        self.problems = []

    def expect(self, ok, text):
        if not ok:
            self.problems.append(text)
        return ok


def focus(browser, tab):
    return json.loads(browser.evaluate(tab, FOCUS))


def tab_to(browser, tab, element_id, limit=12):
    """Tab until `element_id` has the focus; whether it got there."""
    for _ in range(limit):
        if browser.evaluate(tab, "document.activeElement.id") == element_id:
            return True
        browser.key(tab, "Tab")
    return browser.evaluate(tab, "document.activeElement.id") == element_id


def unnamed_controls(browser, tab):
    """The controls a screen reader would announce without a name."""
    tree = browser.call("Accessibility.getFullAXTree", session=tab)["nodes"]
    roles = {"button", "checkbox", "combobox", "progressbar", "link"}
    return [n["role"]["value"] for n in tree if not n.get("ignored") and n.get("role", {}).get("value") in roles
            and not n.get("name", {}).get("value", "").strip()]


def page_now(browser, tab):
    return browser.evaluate(tab, "view.state ? view.state.page : -1")


def wait_page(browser, tab, page, limit=60):
    return browser.wait_for(tab, f"view.state && view.state.page === {page}", limit)


def save_transcript(browser, tab, folder, check):
    """Saves the transcript with the keyboard (Tab to its button, Enter); the file's path."""
    browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder, "eventsEnabled": True})
    if not check.expect(tab_to(browser, tab, "save-transcript"), "the transcript's button cannot be reached with Tab"):
        return None
    browser.key(tab, "Enter")
    done = browser.wait_event("Browser.downloadProgress", limit=30,
                              match=lambda p: p.get("state") in ("completed", "canceled"))
    if not check.expect(done and done["state"] == "completed", "no transcript was saved"):
        return None
    path = os.path.join(folder, "PL_Update-transcript.jsonl")
    return path if check.expect(os.path.exists(path), f"the transcript is not saved as {path}") else None


def compare_transcripts(path, plutool, folder, check):
    """The page's transcript has plutool's lines: JSON each, the same keys, the same kinds of
    report in the same order (the same update of the same virtual handheld)."""
    try:
        page = json_lines(path)
    except ValueError as e:
        check.expect(False, f"a transcript line is not JSON: {e}")
        return
    check.expect(len(page) > 100, f"the transcript has {len(page)} lines")
    for line in page:
        if not check.expect(set(line) in TRANSCRIPT_KEYS, f"a transcript line has the keys {sorted(line)}"):
            return
    # The page's threads share one clock: a support reader must be able to trust the order.
    times = [line["ms"] for line in page if "ms" in line]
    back = next((i for i in range(1, len(times)) if times[i] < times[i - 1]), None)
    check.expect(back is None, f"the transcript's time goes back at line {back}: {times[back - 1:back + 1] if back else ''}")
    if not plutool:
        return
    own = os.path.join(folder, "plutool.jsonl")
    run = subprocess.run([plutool, "--virtual", "--transcript", own, "-q", "update", "--language-table", CHOSEN_SET], capture_output=True,
                         text=True, timeout=300)
    if not check.expect(run.returncode == 0, f"plutool's update failed: {run.stderr}"):
        return
    tool = json_lines(own)
    check.expect({frozenset(line) for line in page} == {frozenset(line) for line in tool},
                 "the lines' keys differ from plutool's")
    # The segments' bytes are scrambled afresh in every run: the reports compare by their kind.
    reports = [(line.get("dir"), line.get("hex", "")[:REPORT_KIND]) for line in page]
    tool_reports = [(line.get("dir"), line.get("hex", "")[:REPORT_KIND]) for line in tool]
    # plutool ends its session with a few reports of its own after the update.
    same = reports == tool_reports[:len(reports)] and len(tool_reports) - len(reports) <= TOOL_SESSION_END
    if not same:
        first = next((i for i, (a, b) in enumerate(zip(reports, tool_reports)) if a != b), min(len(reports), len(tool_reports)))
        check.expect(False, f"the reports differ from plutool's from line {first + 1} on "
                            f"({len(reports)} lines, plutool {len(tool_reports)})")


def check_keyboard(browser, server, folder, plutool):
    """The wizard driven to success with Tab, Enter and Space only; what the user sees on the way."""
    check = Check("keyboard, labels, progress bar, live region, wake lock, leave warning, transcript")
    tab = browser.open(f"{server.address}index.html?virtual&lang=de", RECORDER)
    if not check.expect(wait_page(browser, tab, PAGE["Introduction"]), "the first page did not come"):
        return check
    check.expect(focus(browser, tab)["id"] == "BitBtnNext", f"the first page's focus: {focus(browser, tab)}")
    check.expect(unnamed_controls(browser, tab) == [], f"controls without a name: {unnamed_controls(browser, tab)}")

    # The language set, chosen with the keyboard, is remembered.
    chosen = None
    if check.expect(tab_to(browser, tab, "ComboBoxLanguageSet"), "Tab does not reach the language sets"):
        browser.key(tab, "d")  # the first set whose words start with "D" (Dänisch, ...)
        chosen = browser.evaluate(tab, "document.activeElement.value")
        check.expect(chosen == CHOSEN_SET, f"typing D chose {chosen}, not {CHOSEN_SET}")
        check.expect(browser.wait_for(tab, f"localStorage.getItem('PL_Update.LanguageSet') === {json.dumps(chosen)}", 10),
                     "the chosen language set is not stored")

    # Weiter with Enter, the connection page's Weiter with Space.
    check.expect(tab_to(browser, tab, "BitBtnNext"), "Tab does not come back to Weiter")
    browser.key(tab, "Enter")
    if check.expect(wait_page(browser, tab, PAGE["Connection"], 20), "Enter did not lead to the connection page"):
        seen = focus(browser, tab)
        check.expect(seen["id"] == "BitBtnNext" and seen["visible"] and not seen["disabled"] and seen["focusVisible"],
                     f"the connection page's focus: {seen}")
        browser.key(tab, " ")
    if not check.expect(wait_page(browser, tab, PAGE["Success"], 120), f"no success: page {page_now(browser, tab)}"):
        return check
    seen = focus(browser, tab)
    check.expect(seen["id"] == "BitBtnClose" and seen["visible"] and not seen["disabled"] and seen["focusVisible"],
                 f"the success page's focus: {seen}")
    check.expect(unnamed_controls(browser, tab) == [], f"controls without a name: {unnamed_controls(browser, tab)}")

    captions = browser.evaluate(tab, "view.design.pages.map((p) => p.caption)")
    # A page's caption reaches the live region a moment after the page.
    browser.wait_for(tab, f"pluSeen.live.some(([text]) => text === {json.dumps(captions[3])})", 5)
    recorded = json.loads(browser.evaluate(tab, "JSON.stringify(pluSeen)"))
    check.expect([text for text, _ in recorded["live"]] == [captions[1], captions[2], captions[3]],
                 f"the live region said {recorded['live']}")
    # The last values may come with the success page in one change.
    progress = [int(value) for value, page in recorded["progress"] if page in (PAGE["Update"], PAGE["Success"])]
    check.expect(len(set(progress)) >= 10 and progress == sorted(progress) and progress[-1] == 100,
                 f"the progress bar's aria-valuenow went {progress}")
    check.expect(browser.evaluate(tab, "document.querySelector('[role=progressbar]').getAttribute('aria-labelledby')")
                 == "LabelUpdate", "the progress bar is not labelled by its caption")
    # Leaving asks first while the handheld is written, and only then.
    leave = recorded["leave"]
    check.expect({page for warns, page in leave if warns} == {PAGE["Update"]}
                 and {PAGE["Introduction"], PAGE["Connection"], PAGE["Success"]} <= {page for warns, page in leave if not warns},
                 f"leaving the page warned (warns, page): {leave}")
    check.expect(recorded["wake"] == [["request", "screen", PAGE["Update"]], ["release", "screen", PAGE["Success"]]],
                 f"the screen wake lock: {recorded['wake']}")

    # Schließen with Enter: the use is counted (the station is let go then, so the transcript is
    # whole only now); a reload offers the chosen language set again.
    browser.key(tab, "Enter")
    check.expect(browser.wait_for(tab, "localStorage.getItem('PL_Update.Usage') === '1'", 20),
                 f"the usage count: {browser.evaluate(tab, 'localStorage.getItem(`PL_Update.Usage`)')}")
    path = save_transcript(browser, tab, folder, check)
    if path:
        compare_transcripts(path, plutool, folder, check)
    browser.reload(tab)
    check.expect(not browser.dialogs.get(tab), f"leaving after the update asked first: {browser.dialogs.get(tab)}")
    if chosen and check.expect(wait_page(browser, tab, PAGE["Introduction"]), "the page did not come back"):
        value = browser.evaluate(tab, "document.getElementById('ComboBoxLanguageSet').value")
        check.expect(value == chosen, f"after a reload the language set is {value}, not {chosen}")
    browser.close_tab(tab)
    return check


def check_failure_announced(browser, server, folder, plutool):
    check = Check("a failure is announced")
    tab = browser.open(f"{server.address}index.html?virtual&autopilot&stations=0&lang=de", RECORDER)
    check.expect(browser.wait_end(tab) == 'PL_Update: page "Fehler" exit 1', "the run did not end on the failure page")
    # The region is emptied and then filled a moment later, so that the same text is said again.
    alerts = json.loads(browser.wait_for(tab, "pluSeen.alert.length && JSON.stringify(pluSeen.alert)", 10) or "[]")
    failure = browser.evaluate(tab, "document.getElementById('LabelFail').textContent")
    check.expect(failure and any(failure in text and page == PAGE["Fail"] for text, page in alerts),
                 f"the alert region said {alerts}, not the failure {failure!r}")
    browser.close_tab(tab)
    return check


def check_offline(browser, server, folder, plutool):
    """Loaded once, the page opens and updates the virtual handheld without the server."""
    check = Check("offline from the service worker")
    own = Server(server.site)
    try:
        tab = browser.open(f"{own.address}index.html?virtual&lang=de")
        ready = browser.wait_for(tab, "navigator.serviceWorker.controller !== null && view.state !== null", 60)
        check.expect(ready, "no service worker took the page")
        # Let the worker's copies land before the server goes.
        browser.wait_for(tab, "caches.open('pl-update-v1').then((c) => c.match('pl_update.wasm')).then((a) => !!a)", 30)
    finally:
        own.close()
    if ready:
        browser.navigate(tab, f"{own.address}index.html?virtual&autopilot&lang=de")
        end = browser.wait_end(tab)
        check.expect(end == 'PL_Update: page "Erfolgreich" exit 0',
                     f"offline the page ended with {end!r}; console: {browser.console[tab][-4:]}")
    browser.close_tab(tab)
    return check


def check_second_tab(browser, server, folder, plutool):
    check = Check("a second tab while the first owns the station")
    url = f"{server.address}index.html?lang=de"
    first = browser.open(url)
    check.expect(wait_page(browser, first, PAGE["Introduction"]), "the first tab shows no wizard")
    second = browser.open(url)
    shown = browser.wait_for(second, "!document.getElementById('notice').hidden && document.getElementById('notice').textContent", 20)
    check.expect(shown == IN_USE_DE, f"the second tab says {shown!r}")
    check.expect(browser.evaluate(second, "document.getElementById('window').hidden"), "the second tab shows the wizard")
    # Once the first tab is gone, the second one takes the station.
    browser.close_tab(first)
    browser.reload(second)
    check.expect(wait_page(browser, second, PAGE["Introduction"], 30), "after the first tab closed, the second has no wizard")
    browser.close_tab(second)
    return check


def check_open_refused(browser, server, folder, plutool):
    check = Check("a refused open shows its cause and remedy")
    wanted = {"de": ["kein Zugriff (NotAllowedError)", UDEV_RULE, "Snap-Paket", "udevadm control --reload-rules"],
              "fr": ["accès refusé (NotAllowedError)", UDEV_RULE, "paquet snap", "udevadm control --reload-rules"]}
    for language, parts in wanted.items():
        tab = browser.open(f"{server.address}index.html?autopilot&lang={language}", REFUSING_STATION)
        end = browser.wait_end(tab, 60)
        check.expect(end and end.endswith("exit 1"), f"the run ({language}) ended with {end!r}")
        cause = browser.evaluate(tab, "(document.getElementById('LabelFailCause') || {}).textContent || ''")
        visible = browser.evaluate(tab, "!!document.getElementById('LabelFailCause') && !document.getElementById('LabelFailCause').hidden")
        check.expect(visible, f"the cause ({language}) is not shown")
        for part in parts:
            check.expect(part in cause, f"the cause ({language}) lacks {part!r}: {cause!r}")
        if language != "de":
            check.expect("unter Linux" not in cause, f"the cause ({language}) is partly German: {cause!r}")
        # The language tables as the desktop windows list them: the first word capitalised.
        entry = browser.evaluate(tab, f"(document.querySelector('#ComboBoxLanguageSet option[value={CHOSEN_SET}]') || {{}}).text")
        check.expect(entry == CHOSEN_ENTRY[language], f"the table {CHOSEN_SET} ({language}) is listed as {entry!r}")
        browser.close_tab(tab)
    return check


def check_no_webhid(browser, server, folder, plutool):
    check = Check("a browser without WebHID")
    for language, words in [("de", [NO_WEBHID_DE]), ("fr", NO_WEBHID_FR_WORDS)]:
        tab = browser.open(f"{server.address}index.html?lang={language}", NO_WEBHID)
        shown = browser.wait_for(tab, "!document.getElementById('notice').hidden && document.getElementById('notice').textContent", 20) or ""
        for word in words:
            check.expect(word in shown, f"the notice ({language}) lacks {word!r}: {shown!r}")
        link = browser.evaluate(tab, "(document.querySelector('#notice a') || {}).href || ''")
        check.expect("/desktop.html" in link, f"the notice links {link!r}, not the desktop editions")
        check.expect(browser.evaluate(tab, "document.getElementById('window').hidden"), "the wizard is shown all the same")
        check.expect(not browser.evaluate(tab, "!!document.querySelector('script[src=\"pl_update.js\"]')"),
                     "the module is loaded all the same")
        if language != "de" and link:
            # The desktop programs' page speaks the same language.
            browser.navigate(tab, link)
            heading = browser.wait_for(tab, "document.readyState === 'complete' && document.getElementById('heading').textContent", 20)
            check.expect(heading == DESKTOP_HEADING_FR, f"the desktop programs' page says {heading!r}")
            linux = browser.evaluate(tab, "document.getElementById('linux').innerHTML")
            check.expect(linux == DESKTOP_LINUX_FR, f"the desktop programs' page's Linux line: {linux!r}")
        browser.close_tab(tab)
    return check


CHECKS = [check_keyboard, check_failure_announced, check_offline, check_second_tab, check_open_refused, check_no_webhid]


def main():
    site = sys.argv[1]
    plutool = sys.argv[2] if len(sys.argv) > 2 else None
    only = os.environ.get("PLU_PAGE_CHECKS", "")
    server = Server(site)
    browser = Browser()
    folder = tempfile.mkdtemp(prefix="plu-page-checks-")
    failures = 0
    try:
        for run in CHECKS:
            if only and only not in run.__name__:
                continue
            started = time.monotonic()
            try:
                check = run(browser, server, folder, plutool)
            except (RuntimeError, TimeoutError) as e:
                check = Check(run.__name__)
                check.expect(False, str(e))
            ok = not check.problems
            print(f"{'ok  ' if ok else 'FAIL'} {check.name} ({time.monotonic() - started:.1f} s)", flush=True)
            for problem in check.problems:
                print(f"     {problem}")
            failures += not ok
    finally:
        browser.close()
        server.close()
        if os.environ.get("PLU_PAGE_CHECKS_KEEP"):
            print(f"the saved files are in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
