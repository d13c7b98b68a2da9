"""A private X display with the program on it, driven by X input events.

The display is a fresh Xvfb without a window manager, so the program's main
window keeps its own size at the origin and input goes where the events say.
"""
import os
import select
import subprocess
import sys
import time

from PIL import ImageChops, ImageGrab


# A wait ends as soon as its event comes; its deadline only says when to give
# up. The deadlines the tests name are those of a quiet machine: on one under
# full load every step may take many times as long. A test that checks what
# the program does stretches every deadline by PATIENCE; a harness that
# judges how fast the program answers (the user-action fuzzer) stretches
# them by the load it measures instead (stretch_by_load), so that a window
# that stops answering for long on a quiet machine is not waited out.
PATIENCE = 10

# The bound of one call to the X server (an xdotool run, the server's start
# and end). Such a call waits for no event, only for the server's answer, and
# takes a fraction of a second even beside twice as many busy processes as
# processors; the bound is there only to end one that never returns.
CALL_BOUND = 30 * PATIENCE


class Hang(Exception):
    """A bound of the harness ran out: what it waited for never came. Not a
    subclass of the tests' failures, so that no step that tolerates a
    failure takes it for one."""


def scheduling(pid):
    """The seconds the process ran and waited for a processor so far, and its
    state ("R" runnable, "S" asleep...), or None when it is gone."""
    try:
        with open("/proc/%d/schedstat" % pid) as handle:
            ran, waited = (int(x) / 1e9 for x in handle.read().split()[:2])
        with open("/proc/%d/stat" % pid) as handle:
            state = handle.read().rsplit(")", 1)[1].split()[0]
        return ran, waited, state
    except (OSError, ValueError, IndexError):
        return None


def server_report(pid, before, seconds):
    """What the X server did while a call to it waited `seconds`: starved of
    processors, busy, or asleep (then it kept our request waiting while it
    served only another client, which holds a server grab)."""
    after = scheduling(pid)
    if before is None or after is None:
        return "the X server has ended"
    ran, waited = after[0] - before[0], after[1] - before[1]
    if waited > seconds / 2:
        cause = "starved: it waited for a processor most of the time"
    elif ran > seconds / 2:
        cause = "busy: it ran most of the time"
    else:
        cause = ("mostly asleep: not its own work kept the call waiting, but a client holding a server grab, or "
                 "the call's own wait for an event that never came")
    return "the X server ran %.1f s and waited %.1f s for a processor meanwhile, state %s now (%s)" % (
        ran, waited, after[2], cause)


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
        end = time.time() + CALL_BOUND
        while not number.endswith(b"\n"):
            if not select.select([read_fd], [], [], max(0, end - time.time()))[0]:
                os.close(read_fd)
                self.process.kill()
                raise Hang("Xvfb did not tell its display number within %d s" % CALL_BOUND)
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
        try:
            self.process.wait(CALL_BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Hang("Xvfb %s did not end within %d s of SIGTERM" % (self.name, CALL_BOUND))


def fixed_stretch():
    return PATIENCE


# How many times its quiet machine's length a wait is given now.
stretch = fixed_stretch


# Processes whose threads the load leaves out: the program under test, whose
# own rendering threads (llvmpipe starts one a processor) would otherwise
# stretch the bound of its own answers, so that a window which stops
# answering while it draws is waited out the longer the more it draws.
_LEFT_OUT = set()
# (time, processor seconds of the processes left out), the last minute's.
_LEFT_OUT_TIMES = []


def leave_out_of_load(pid):
    _LEFT_OUT.add(pid)
    _LEFT_OUT_TIMES.clear()


def count_in_load(pid):
    _LEFT_OUT.discard(pid)
    _LEFT_OUT_TIMES.clear()


def runnable_threads(left_out=()):
    """The threads of the machine that run or wait for a processor now, but
    those of the processes `left_out` and the caller's own."""
    skipped = set(left_out) | {os.getpid()}
    count = 0
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit() or int(entry.name) in skipped:
            continue
        try:
            tasks = os.listdir("/proc/%s/task" % entry.name)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%s/task/%s/stat" % (entry.name, task), "rb") as handle:
                    stat = handle.read()
            except OSError:
                continue
            # The state follows the command's name, which may hold spaces
            # and parentheses: it is the field after the last ')'.
            if stat[stat.rfind(b")") + 2:stat.rfind(b")") + 3] == b"R":
                count += 1
    return count


def processor_seconds(pids):
    """The processor time the processes `pids` have used, all their threads."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid, "rb") as handle:
                fields = handle.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        total += (int(fields[11]) + int(fields[12])) / float(ticks)
    return total


def left_out_share():
    """How many processors the processes left out kept busy on average over
    the last minute (as far as it is seen), the part of the load average
    that is theirs."""
    now = time.time()
    _LEFT_OUT_TIMES.append((now, processor_seconds(_LEFT_OUT)))
    while len(_LEFT_OUT_TIMES) > 2 and now - _LEFT_OUT_TIMES[1][0] >= 60:
        _LEFT_OUT_TIMES.pop(0)
    (then, used_then), (_, used_now) = _LEFT_OUT_TIMES[0], _LEFT_OUT_TIMES[-1]
    return (used_now - used_then) / (now - then) if now - then >= 1 else 0.0


def machine_load():
    """How many threads want a processor per processor of the machine, the
    program's own left out (leave_out_of_load): the larger of the last
    minute's mean and the runnable threads now. The mean cannot be split by
    process; the processor time the program used in that minute is taken
    off it, which takes off less than its share when its threads also
    waited for a processor, so a crowded machine is never judged quieter
    than it is."""
    with open("/proc/loadavg") as handle:
        mean = float(handle.read().split()[0])
    if _LEFT_OUT:
        mean = max(0.0, mean - left_out_share())
    return max(mean, runnable_threads(_LEFT_OUT)) / (os.cpu_count() or 1)


def stretch_for_load(load, least=2.5):
    """The stretch of a machine under `load` (machine_load's measure): a
    quiet machine's bound two and a half times when half its processors or
    fewer are wanted, growing with the load, at most PATIENCE times."""
    return min(float(PATIENCE), max(least, least * (0.5 + load)))


def stretch_by_load():
    """Every wait from now on is stretched by the load measured while it
    waits, not by the fixed PATIENCE."""
    global stretch
    stretch = lambda: stretch_for_load(machine_load())  # noqa: E731


def deadline(timeout):
    """The point in time a wait of `timeout` seconds gives up; waits of less
    than a second are single looks and keep their length."""
    return time.time() + (timeout * stretch() if timeout >= 1 else timeout)


# A client message WM_DELETE_WINDOW to the window, through Xlib.
CLOSE_WINDOW = r"""
import ctypes, sys
xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]
display = ctypes.c_void_p(xlib.XOpenDisplay(sys.argv[1].encode()))
window = int(sys.argv[2])
event = Event()
event.message.type = 33
event.message.window = window
event.message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.message.format = 32
event.message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
xlib.XSendEvent(display, ctypes.c_ulong(window), 0, 0, ctypes.byref(event))
xlib.XSync(display, 0)
"""

# The keyboard to the window under the pointer (the input focus
# PointerRoot), through Xlib.
KEYS_TO_POINTER = r"""
import ctypes, sys
xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
display = ctypes.c_void_p(xlib.XOpenDisplay(sys.argv[1].encode()))
POINTER_ROOT, REVERT_TO_POINTER_ROOT, CURRENT_TIME = 1, 1, 0
xlib.XSetInputFocus(display, POINTER_ROOT, REVERT_TO_POINTER_ROOT, CURRENT_TIME)
xlib.XSync(display, 0)
"""


class Driver:
    def __init__(self, display, artefacts):
        self.display = display
        self.artefacts = artefacts
        self.step = 0
        self.keyboard_window = None
        self.shot_at = None

    def xdotool(self, *args):
        args = [str(a) for a in args]
        if args[:2] == ["mousemove", "--sync"] and len(args) == 4 and self.pointer() == (int(args[2]), int(args[3])):
            # xdotool waits for the pointer to leave where it was, and one
            # already there never does: it gives up after 15 s (and takes
            # that many times longer on a loaded machine).
            return ""
        command = ["xdotool"] + args
        done = self.run_bounded(command, "`%s`" % " ".join(command))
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

    def keys_to_pointer(self):
        """From here on the keys go to the window under the pointer, until
        `focus`. The window they reach there is not made the active one (Qt
        takes no focus that only follows the pointer for an activation): it
        is a window that gets keys while another is the active one, or none,
        as a loaded machine leaves a dialog whose focus events come late."""
        self.keyboard_window = None
        self.run_bounded([sys.executable, "-c", KEYS_TO_POINTER, self.display.name], "the keys to the pointer")

    def pointer(self):
        """Where the pointer is on the screen."""
        values = dict(part.split(":", 1) for part in self.xdotool("getmouselocation").split() if ":" in part)
        return int(values.get("x", -1)), int(values.get("y", -1))

    def run_bounded(self, command, what):
        """A command that talks to the X server, within CALL_BOUND."""
        server = self.display.process.pid
        before, began = scheduling(server), time.time()
        try:
            return subprocess.run(command, env=self.display.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, timeout=CALL_BOUND)
        except subprocess.TimeoutExpired:
            raise Hang("%s on display %s did not return within %d s; %s" % (
                what, self.display.name, CALL_BOUND, server_report(server, before, time.time() - began))) from None

    def close_window(self, window):
        """Asks the window to close as a window manager's close button does
        (WM_DELETE_WINDOW); the program decides what a close does."""
        self.run_bounded([sys.executable, "-c", CLOSE_WINDOW, self.display.name, str(window)],
                         "closing window %s" % window)

    def drop_files(self, window, x, y, paths):
        """Drops the files at (x, y) of the window as another program's drag
        would; what the target answered ("accepted finished", "refused"...)."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xdnd_drop.py")
        done = self.run_bounded([sys.executable, script, self.display.name, str(window), str(x), str(y)] +
                                list(paths), "a drop of %s on window %s" % (paths, window))
        return done.stdout.strip() or done.stderr.strip()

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

    def wait_for(self, condition, timeout, interval=0.25, bound=None):
        """The condition's first true result, or None once the wait's bound
        ran out; the bound follows the most load seen while it waits. A
        `bound` given is the wait's length in seconds as it is now, asked
        again while it waits, in place of `timeout` stretched."""
        if bound is None:
            bound = lambda: timeout * stretch() if timeout >= 1 else timeout  # noqa: E731
        began = time.time()
        end = began + bound()
        while time.time() < end:
            result = condition()
            if result:
                return result
            time.sleep(interval)
            end = max(end, began + bound())
        return None


def difference_share(a, b, tolerance):
    """The share of pixels whose largest channel difference is above `tolerance`."""
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
    bands = diff.split()
    worst = ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2])
    histogram = worst.histogram()
    over = sum(histogram[tolerance + 1:])
    return over / float(a.width * a.height)
