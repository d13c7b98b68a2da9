#!/usr/bin/env python3
"""A crash on purpose and its report, on the real program in a private X
display driven with X input events only. Started with the debug option,
Ctrl+Shift+D opens the debug menu, whose "CRASH !" the keys choose: the
program dies of a segmentation fault, its log holds "User asked for a crash
!" as a warning, and the crash capture leaves one completed report in the
crash database. The next start offers it in the crash report dialog, which
posts it to the report server (here one on 127.0.0.1) and deletes it once
sent. And a program whose X display goes ends without a crash.

Usage: crash_test.py <program> <artefacts folder>
"""
import base64
import contextlib
import glob
import http.server
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import (WINDOW_H, WINDOW_W, Failure, Program, check, check_no_qml_warnings, local_http_server,  # noqa: E402
                     new_project, qml_warnings, quit_from_file_menu, run_test, wait_for_change, wait_for_still,
                     wait_for_view, wait_for_welcome_closed)

PRODUCT = "Sorbex Crucivel"
REPORT_REPLY = b'{"success": true, "bug_id": 4711}'


@contextlib.contextmanager
def report_server(home):
    """A report server on 127.0.0.1 for the program of that home, whose
    application settings name it; yields the list of the posts it took
    (path, headers, body)."""
    posts = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            posts.append((self.path, dict(self.headers), body))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(REPORT_REPLY)))
            self.end_headers()
            self.wfile.write(REPORT_REPLY)

        def log_message(self, *args):
            pass

    settings = "onlineServices\\reportServer=%s\nonlineServices\\reportSalt=abcdefghijklmn\n"
    with local_http_server(Handler, home, "[2_x]\n" + settings + "\n[General]\n" + settings):
        yield posts


def data_folder(home):
    return os.path.join(home, ".local", "share", "Quorvane", PRODUCT)


def crash_reports(home):
    return sorted(glob.glob(os.path.join(data_folder(home), "Crashpad", "*.dmp")))


def crash_from_the_debug_menu(program, display, home, artefacts):
    """The first run, ended by "CRASH !"; the report it left."""
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "crash.log"), ["-d"],
                  environment={"no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
    try:
        window = driver.find_window(PRODUCT, 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        welcome = wait_for_view(driver, app)
        new_project(driver, "Crash")
        check(wait_for_welcome_closed(driver, welcome) is not None, "the welcome screen stayed open")
        closed = wait_for_still(driver, driver.screenshot())
        # The menu opens at the mouse, over the view.
        driver.xdotool("mousemove", "--sync", WINDOW_W // 2, WINDOW_H // 2)
        driver.key("ctrl+shift+d")
        box = (WINDOW_W // 2, WINDOW_H // 2, WINDOW_W // 2 + 150, WINDOW_H // 2 + 100)
        menu = wait_for_change(driver, closed, box, share=0.05)
        check(menu is not None, "Ctrl+Shift+D did not open the debug menu")
        driver.keep(menu, "debug_menu")
        check(crash_reports(home) == [], "a crash report before the crash")
        # Down stops at the last item, "CRASH !", whichever item the mouse
        # made current; Space chooses it.
        driver.key(*["Down"] * 5)
        driver.keep(driver.screenshot(), "crash_item")
        driver.key("space")
        code = app.wait(60, "the program, crashing,")
        check(code == -signal.SIGSEGV, "the program did not end of a segmentation fault (%s)" % code)
        # The menu's own warning is the one QML warning asked for.
        others = [line for line in qml_warnings(app.text()) if "User asked for a crash !" not in line]
        check(not others, "QML warnings:\n" + "\n".join(others))
    except Failure:
        driver.screenshot("failure")
        raise
    finally:
        app.kill()

    with open(os.path.join(data_folder(home), "log.txt"), encoding="utf-8", errors="replace") as handle:
        log = handle.read()
    asked = [line for line in log.splitlines() if "User asked for a crash !" in line]
    check(len(asked) == 1 and asked[0].startswith("[WARNING]"),
          "the log does not hold the crash request as one warning: %s" % asked)
    reports = crash_reports(home)
    check(len(reports) == 1, "the crash database holds %s, not one report" % reports)
    with open(reports[0], "rb") as handle:
        dump = handle.read()
    text = dump.decode("utf-8", "replace")
    check(text.startswith(PRODUCT + " crash report\n"), "the report is no crash report: %r" % text[:80])
    for line in ("signal: %d" % signal.SIGSEGV, "productName=" + PRODUCT, "platform=linux",
                 "pid: %d" % app.process.pid):
        check(line in text.splitlines(), "the report lacks %r" % line)
    # The version with its pre-release suffix, the build number and the build's configuration.
    check(any(re.match(r"build id: 2\.1\.0-rc\.2-\d+-gcc-x86_64-standard-RelWithDebInfo-[0-9a-f]*$", line)
              for line in text.splitlines()),
          "the report lacks the build id: %r" % text[:600])
    check(not glob.glob(os.path.join(data_folder(home), "Crashpad", "*.partial")),
          "a report was left half-written")
    return reports[0], dump


def dialog_window(driver, title, not_main=True):
    """A visible window of that title other than the main window."""
    for found in driver.xdotool("search", "--onlyvisible", "--name", title).split():
        size = driver.geometry(found)
        if not not_main or (size.get("WIDTH"), size.get("HEIGHT")) != (WINDOW_W, WINDOW_H):
            return found
    return None


def send_the_report_at_the_next_start(program, display, home, artefacts, report, dump, posts):
    """The next run offers the report, sends it on Submit and deletes it."""
    driver = Driver(display, artefacts)
    app = Program(program, display, home, os.path.join(artefacts, "next_start.log"),
                  environment={"no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
    try:
        dialog = driver.wait_for(lambda: dialog_window(driver, "^Bug Report$"), 60)
        check(dialog is not None, "the next start did not offer the crash report")
        driver.focus(dialog)
        geometry = driver.geometry(dialog)
        box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
        driver.keep(wait_for_still(driver, driver.screenshot(), box), "crash_report_dialog")
        # The description fills the middle of the form's right column; Tab
        # goes on to the e-mail address, Return submits.
        driver.click(geometry["X"] + geometry["WIDTH"] * 2 // 3, geometry["Y"] + geometry["HEIGHT"] * 2 // 5)
        driver.type("It crashed on purpose.")
        driver.key("Tab")
        driver.type("tester@example.com")
        driver.screenshot("crash_report_filled")
        driver.key("Return")
        thanks = driver.wait_for(lambda: dialog_window(driver, "^%s$" % PRODUCT), 30)
        check(thanks is not None, "no answer after the report was submitted")
        driver.screenshot("crash_report_sent")
        check(len(posts) == 1, "the report server took %d posts, not one" % len(posts))
        path, headers, body = posts[0]
        check(path == "/api/crash", "the report went to %s" % path)
        check(headers.get("Authorization", "").startswith("Basic "), "the report was sent without authorization")
        sent = json.loads(body)
        check(sent.get("product") == PRODUCT and sent.get("desc") == "It crashed on purpose."
              and sent.get("email") == "tester@example.com", "the report's fields: %s" % {
                  key: sent.get(key) for key in ("product", "desc", "email")})
        check("build id: %s\n" % sent.get("build_id") in dump.decode("utf-8", "replace"),
              "the report's build id %s is not the dump's" % sent.get("build_id"))
        attached = base64.b64decode(sent.get("attachments", {}).get("dump.dmp", ""))
        check(len(attached) > 4 and zlib.decompress(attached[4:]) == dump, "the report does not carry the dump")
        driver.focus(thanks)
        driver.key("Return")
        check(driver.wait_for(lambda: dialog_window(driver, "^%s$" % PRODUCT) is None, 10),
              "the message of the sent report stayed open")
        check(not os.path.exists(report), "the sent report stayed in the crash database")

        window = driver.find_window(PRODUCT, 30)
        check(window is not None, "the main window did not show after the report")
        driver.focus(window)
        wait_for_view(driver, app)
        new_project(driver, "After")
        wait_for_view(driver, app, "the 3D view did not show after the new project")
        quit_from_file_menu(driver, app, "the program after the report")
        check_no_qml_warnings(app.text())
        check(crash_reports(home) == [], "a clean run left a crash report")
    except Failure:
        driver.screenshot("failure")
        raise
    finally:
        app.kill()


def the_display_goes(program, artefacts, moment, into_start=0.0):
    """The X server ends under the running program: it ends too (the X11
    platform calls exit), without a crash at its exit and without a report.
    The display goes once the view is drawn, or while the window draws the
    first frames of its start: then both the GUI thread and the window's
    render thread may meet the broken connection, each ending the program."""
    display = Display()
    home = tempfile.mkdtemp(prefix="display-home-")
    app = None
    log = os.path.join(artefacts, "display_lost_%s.log" % moment)
    try:
        driver = Driver(display, artefacts)
        app = Program(program, display, home, log)
        window = driver.find_window(PRODUCT, 30)
        check(window is not None, "the main window did not show")
        if moment == "drawn":
            driver.focus(window)
            wait_for_view(driver, app)
        else:
            # The window draws while the first photograph's render is
            # prepared behind the welcome screen.
            started = driver.wait_for(lambda: "rendering a made-up photograph" in read_log(log), 120, 0.02)
            check(started, "the program did not start preparing its first render")
            # Not a wait for an outcome: the moment of the start at which the
            # display goes.
            time.sleep(into_start)
        display.close()
        code = app.wait(120, "the program, its display gone (%s)," % moment)
        check(code is not None, "the program went on without its display (%s)" % moment)
        check(code >= 0, "the program ended with signal %d when its display went (%s)" % (-code, moment))
        check(crash_reports(home) == [], "the end of the display left a crash report (%s)" % moment)
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def read_log(path):
    try:
        with open(path, errors="replace") as text:
            return text.read()
    except OSError:
        return ""


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, artefacts = sys.argv[1:]

    def run():
        display = Display()
        home = tempfile.mkdtemp(prefix="crash-home-")
        try:
            with report_server(home) as posts:
                report, dump = crash_from_the_debug_menu(program, display, home, artefacts)
                send_the_report_at_the_next_start(program, display, home, artefacts, report, dump, posts)
        finally:
            display.close()
            shutil.rmtree(home, ignore_errors=True)
        the_display_goes(program, artefacts, "drawn")
        # The two threads' ends race: one start in ten, the display gone 1.2
        # to 1.6 s into the preparation, ended with SIGSEGV before the second
        # thread was made to wait for the first one's end.
        for into_start in (0.3, 0.8, 1.2, 1.6, 2.2):
            the_display_goes(program, artefacts, "starting-%.1f" % into_start, into_start)
        return 0
    return run_test(run, artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
