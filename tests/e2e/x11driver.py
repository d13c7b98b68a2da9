"""A private X display with the program on it, driven by X input events.

The display is a fresh Xvfb without a window manager, so the program's main
window keeps its own size at the origin and input goes where the events say.
"""
import os
import subprocess
import time

from PIL import ImageChops, ImageGrab


class Display:
    def __init__(self, width=1920, height=1080):
        read_fd, write_fd = os.pipe()
        # -noreset: the server otherwise starts afresh when its last client
        # goes, as the program does when it quits, and a screenshot taken
        # at that moment fails ("X connection failed").
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def close(self):
        self.process.terminate()
        self.process.wait(60)


# A wait ends as soon as its event comes; its deadline only says when to give
# up. The deadlines the tests name are those of a quiet machine: on one under
# full load every step may take many times as long.
PATIENCE = 10


def deadline(timeout):
    """The point in time a wait of `timeout` seconds gives up; waits of less
    than a second are single looks and keep their length."""
    return time.time() + (timeout * PATIENCE if timeout >= 1 else timeout)


class Driver:
    def __init__(self, display, artefacts):
        self.display = display
        self.artefacts = artefacts
        self.step = 0
        self.keyboard_window = None
        self.shot_at = None

    def xdotool(self, *args):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.display.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        if done.stderr.strip():
            print("xdotool %s: %s" % (" ".join(str(a) for a in args), done.stderr.strip()))
        return done.stdout.strip()

    def find_window(self, name, timeout=30.0):
        end = deadline(timeout)
        while time.time() < end:
            found = self.xdotool("search", "--onlyvisible", "--name", name)
            if found:
                return found.split()[-1]
            time.sleep(0.1)
        return None

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        return values

    def click(self, x, y, button=1, repeat=1):
        self.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.05)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)
        time.sleep(0.2)

    def key(self, *keys):
        # Without a window manager clicks move no keyboard focus: the keys go
        # to the window last focused, the main one unless told otherwise.
        if self.keyboard_window:
            self.xdotool("windowfocus", "--sync", self.keyboard_window)
        self.xdotool("key", "--delay", 60, *keys)
        time.sleep(0.2)

    def type(self, text):
        if self.keyboard_window:
            self.xdotool("windowfocus", "--sync", self.keyboard_window)
        self.xdotool("type", "--delay", 20, text)
        time.sleep(0.2)

    def focus(self, window):
        self.keyboard_window = window
        self.xdotool("windowfocus", "--sync", window)

    def screenshot(self, title=None):
        # When the last picture was taken: timings end there, not after the
        # checks made on it.
        self.shot_at = time.time()
        image = ImageGrab.grab(xdisplay=self.display.name)
        if title:
            self.keep(image, title)
        return image

    def keep(self, image, title):
        """A picture taken before, kept as the next step's."""
        self.step += 1
        image.save(os.path.join(self.artefacts, "%02d_%s.png" % (self.step, title)))

    def wait_for(self, condition, timeout, interval=0.25):
        end = deadline(timeout)
        while time.time() < end:
            result = condition()
            if result:
                return result
            time.sleep(interval)
        return None


def difference_share(a, b, tolerance):
    """The share of pixels whose largest channel difference is above `tolerance`."""
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
    bands = diff.split()
    worst = ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2])
    histogram = worst.histogram()
    over = sum(histogram[tolerance + 1:])
    return over / float(a.width * a.height)
