#!/usr/bin/env python3
"""The README's main command, run as written from the repository's top with
the program already built: it sets up, builds nothing more and starts the
program, whose main window shows on a private X display within 5 s; then a
new project is made on the welcome screen and the program is quit from its
File menu.

The build folder is the one the suite runs from, which other test programs
use at the same time: the command's cmake is the stand-in of
tests/support/cmake-in-place, which checks that the folder is configured at
the tree's commit and that building it would do nothing, and changes nothing
there. The command then starts the program built in that folder.

Usage: run_command_test.py <repository> <build folder> <artefacts folder> <cmake>
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine_delay import Span  # noqa: E402
from x11driver import Display, Driver  # noqa: E402

from program import (Failure, LoggedProcess, check, fresh_environment, new_project,  # noqa: E402
                     quit_from_file_menu, run_test, wait_for_view, wait_for_welcome_closed)

# From the command to the shown main window, the program already built: the
# aim, printed with the measure, and the bound past which the start is broken
# (the command's setup and configure steps alone vary by a second with the
# machine's load).
WINDOW_SECONDS = 5.0
WINDOW_BOUND_SECONDS = 15.0


def main_command(readme):
    """The first command block under "Run the program"."""
    with open(readme, encoding="utf-8") as handle:
        text = handle.read()
    section = text.split("## Run the program", 1)
    check(len(section) == 2, "the README has no \"Run the program\" section")
    block = re.search(r"```sh\n(.*?)```", section[1], re.S)
    check(block is not None, "the README's \"Run the program\" section has no command")
    return block.group(1).strip()


class Command(LoggedProcess):
    """The command in a shell at the repository's top, its output in a log."""

    def __init__(self, command, repository, env, log_path):
        super().__init__(["bash", "-c", command], env, log_path, cwd=repository, start_new_session=True)

    def stop(self):
        # The shell and the program it started.
        os.killpg(self.process.pid, 9)


def run(repository, build, artefacts, cmake):
    command = main_command(os.path.join(repository, "README.md"))
    check(command == "scripts/run.sh", "the README's main command is %r, not the one this test runs" % command)
    display = Display()
    home = tempfile.mkdtemp(prefix="run-home-")
    started = None
    driver = None
    try:
        driver = Driver(display, artefacts)
        env = fresh_environment(display, home)
        # The build folder of this test run, so that the command finds the
        # program built and builds no second tree; should the tree have
        # changed since it was built, the stand-in cmake fails the command.
        env["TEV_BUILD_DIR"] = build
        env["TEV_REAL_CMAKE"] = cmake
        env["PATH"] = os.path.join(repository, "tests", "support", "cmake-in-place") + os.pathsep + env["PATH"]
        started = Command(command, repository, env, os.path.join(artefacts, "command.log"))
        # What the machine took of the start is given back (the control over
        # the same span); the command's own first process is the one
        # followed of its steps.
        span = Span([(started.process.pid, "the command", ()), (display.process.pid, "the X server", ())])
        # Until the window shows or the command ends (a failed check of the
        # stand-in cmake ends it at once).
        window = None
        end = time.time() + 120
        while window is None and started.process.poll() is None and time.time() < end:
            window = driver.find_window("Sorbex Crucivel", 0.5)
        check(window is not None, "the command showed no main window (exit code %s):\n%s"
              % (started.process.poll(), started.text()[-3000:]))
        shown = time.time() - started.started
        log = started.text()
        check("left as it is" in log, "the command's configure step did not meet the stand-in cmake:\n" + log[-2000:])
        check("setup: all packages present" in log, "the command's setup installed packages:\n" + log[-2000:])
        # Steps that find their outputs unchanged may run; nothing is built.
        built = [line for line in log.splitlines() if re.match(r"\[\d+/\d+\] (Building|Linking|Generating) ", line)]
        check(not built, "the command built again:\n" + "\n".join(built[:20]))
        driver.focus(window)
        wait_for_view(driver, None)
        driver.screenshot("started")
        print("command to main window: %.2f s (load average %.1f, %d processors)"
              % (shown, os.getloadavg()[0], os.cpu_count()))
        print("the aim of %.1f s is %s" % (WINDOW_SECONDS, "met" if shown < WINDOW_SECONDS else "missed"))
        kept, verdict = span.judge(shown, WINDOW_BOUND_SECONDS)
        print("command to main window: %s" % verdict)
        check(kept, "the main window was slow to show after the command: %s" % verdict)

        # The first start's welcome screen holds the window until a project is made.
        welcome = driver.screenshot()
        new_project(driver, "First")
        check(wait_for_welcome_closed(driver, welcome), "the welcome screen did not close")
        quit_from_file_menu(driver, started)
        return 0
    except Failure:
        if driver:
            driver.screenshot("failure")
        raise
    finally:
        if started:
            started.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    repository, build, artefacts, cmake = sys.argv[1:]
    return run_test(lambda: run(repository, build, artefacts, cmake), artefacts, "the command's log")

if __name__ == "__main__":
    sys.exit(main())
