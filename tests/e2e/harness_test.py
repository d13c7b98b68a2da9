#!/usr/bin/env python3
"""The harness's own bounds: a call to the X server that never returns ends
in the harness's failure, which names the call and what the server did
meanwhile; the same call returns again once the server answers. A move of
the pointer to where it already is returns at once. A wait for a process's
end that only ends a hang is not ended by a machine that stopped the
process meanwhile (the control that only sleeps stopped with it), and ends
for a process that waits for nothing that comes, saying where its threads
wait; a timed step is judged slow only for the part of it the control does
not account for.

A client holding a server grab is what keeps every other client's requests
waiting: one is made here with Xlib, as a program of ours could do it.

Usage: harness_test.py
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine_delay  # noqa: E402
import x11driver  # noqa: E402
from program import Failure, LoggedProcess, check  # noqa: E402

GRABBER = r"""
import ctypes, sys
xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
display = xlib.XOpenDisplay(sys.argv[1].encode())
xlib.XGrabServer(ctypes.c_void_p(display))
xlib.XSync(ctypes.c_void_p(display), 0)
print("grabbed", flush=True)
sys.stdin.read()
"""


# A process that works two seconds in short steps and ends with 0.
STEPS = "import time\nfor _ in range(100):\n    time.sleep(0.02)\n"
NEVER = "import time\ntime.sleep(3600)\n"


def stop_for(seconds, pids):
    """Stops the processes for `seconds` from now, as a machine out of
    memory or stopped (SIGSTOP) stops everything; returns the thread that
    lets them go on."""
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)

    def go_on():
        time.sleep(seconds)
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
    thread = threading.Thread(target=go_on)
    thread.start()
    return thread


def check_hang_bounds(folder):
    control = machine_delay.sleeper().process.pid
    # Stopped three seconds with the control, a process of two seconds' work
    # ends well within a bound of four the machine did not take.
    stopped = LoggedProcess([sys.executable, "-c", STEPS], dict(os.environ), os.path.join(folder, "stopped.log"))
    try:
        going_on = stop_for(3.0, [stopped.process.pid, control])
        began = time.monotonic()
        try:
            code = stopped.wait(4, "the stopped process")
        except x11driver.Hang as hang:
            raise Failure("a wait ended for a process the machine stopped: %s" % hang)
        going_on.join()
        check(code == 0, "the stopped process ended with %s" % code)
        print("a process stopped 3 s with the control ended after %.1f s of a bound of 4" % (
            time.monotonic() - began))
    finally:
        stopped.kill()
    # A process that waits for nothing that comes: the bound ends the wait,
    # and the failure says where its threads wait.
    asleep = LoggedProcess([sys.executable, "-c", NEVER], dict(os.environ), os.path.join(folder, "asleep.log"))
    try:
        began = time.monotonic()
        try:
            asleep.wait(2, "the sleeping process")
        except x11driver.Hang as hang:
            text = str(hang)
            print("the harness said:", text.splitlines()[0])
            check(time.monotonic() - began < 2 + machine_delay.Span([]).delay().seconds + 30,
                  "the wait for a process that never ends went on long after its bound")
            check(text.startswith("the sleeping process did not end within 2 s"), "the failure does not name "
                  "what it waited for and its bound: " + text)
            check("sleep" in text.split("wait in:", 1)[1], "the failure does not say where the threads wait: " + text)
            check(not isinstance(hang, Failure), "a bound that ran out passes for a step's failure")
        else:
            raise Failure("a wait for a process that never ends returned")
    finally:
        asleep.kill()


def check_timed_steps():
    """A step of 3 s against a bound of 1 s: slow beside a machine that took
    less than 2 s of it (a crowded one makes even the control that sleeps a
    fifth late), within the bound where the machine stopped the control
    2.8 s of it."""
    control = machine_delay.sleeper().process.pid
    for stop, within in ((0.0, False), (2.8, True)):
        span = machine_delay.Span([])
        if stop:
            stop_for(stop, [control]).join()
        time.sleep(3.0 - stop)
        kept, text = span.judge(span.elapsed(), 1.0)
        print("a step beside a control stopped %.1f s: %s" % (stop, text))
        check(kept == within, "a step of 3 s beside a control stopped %.1f s was judged %s: %s" % (
            stop, "within its bound" if kept else "slow", text))


def main():
    with tempfile.TemporaryDirectory(prefix="harness-test-") as folder:
        try:
            check_hang_bounds(folder)
            check_timed_steps()
        except Failure as failure:
            print("FAILED:", failure)
            return 1
    display = x11driver.Display(320, 240)
    try:
        driver = x11driver.Driver(display, "/tmp")
        check(driver.xdotool("getmouselocation"), "xdotool answered nothing on a free server")
        # A move to where the pointer already is: xdotool's own wait for it
        # to leave its place would give up only after 15 s.
        driver.xdotool("mousemove", "--sync", 10, 10)
        x11driver.CALL_BOUND = 10
        try:
            driver.xdotool("mousemove", "--sync", 10, 10)
        except x11driver.Hang as hang:
            raise Failure("a move to the pointer's own place waited for a motion: %s" % hang)
        check(driver.pointer() == (10, 10), "the pointer is at %s, not (10, 10)" % (driver.pointer(),))
        grabber = subprocess.Popen([sys.executable, "-c", GRABBER, display.name], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        try:
            check(grabber.stdout.readline().strip() == "grabbed", "the grabbing client did not grab the server")
            x11driver.CALL_BOUND = 3
            try:
                driver.xdotool("search", "--name", "nothing of that name")
            except x11driver.Hang as hang:
                text = str(hang)
                print("the harness said:", text)
                check("`xdotool search --name nothing of that name`" in text and "within 3 s" in text,
                      "the failure does not name the call and its bound: " + text)
                check("mostly asleep" in text and "server grab" in text,
                      "the failure does not tell a server kept from answering: " + text)
                check(not isinstance(hang, Failure), "a bound that ran out passes for a step's failure")
            else:
                raise Failure("a call to a grabbed server returned")
        finally:
            grabber.kill()
            grabber.wait()
        x11driver.CALL_BOUND = 30
        check(driver.xdotool("getmouselocation"), "the server did not answer again once the grab ended")
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        display.close()
    print("harness bounds: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
