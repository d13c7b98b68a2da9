#!/usr/bin/env python3
"""The harness's own bounds: a call to the X server that never returns ends
in the harness's failure, which names the call and what the server did
meanwhile; the same call returns again once the server answers. A move of
the pointer to where it already is returns at once.

A client holding a server grab is what keeps every other client's requests
waiting: one is made here with Xlib, as a program of ours could do it.

Usage: harness_test.py
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11driver  # noqa: E402
from program import Failure, check  # noqa: E402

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


def main():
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
