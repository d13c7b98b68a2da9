"""What a user feels of the program on a machine without a GPU, measured
from outside: the processor time the program's own process uses (from
/proc, so that other work on the machine does not count), the time from a
click on a lab's tab to the screen showing that lab, and the frames the 3D
view shows while the camera orbits."""
import json
import os
import threading
import time

from machine_delay import PROGRAM_CHAIN, Span, program_processes, wait_undelayed
from program import LAB_TABS, VIEW_CENTRE, VIEW_LEFT, VIEW_RIGHT, HEADER_H, Program, check, mean_colour, new_project, \
    quit_from_file_menu, region, wait_for_view
from program import REAL_FRAME_BUDGET  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """Processor time (user and system) of every thread of the process."""
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def core_share(pid, seconds):
    """The share of one core the process used over the next `seconds`."""
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def demanded_seconds(pid):
    """For each thread of the process, the seconds it ran plus those it
    waited runnable for a processor (the scheduler's own count)."""
    seconds = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open("%s/%s/schedstat" % (base, tid)) as handle:
                ran, waited = handle.read().split()[:2]
        except (OSError, ValueError):
            continue  # the thread ended meanwhile
        seconds[tid] = (int(ran) + int(waited)) / 1e9
    return seconds


def demanded_share(pid, seconds):
    """The share of one core the process ran or waited to run over the next
    `seconds`: what it asked of the machine, whatever else the machine runs.
    A thread started meanwhile counts from its start."""
    start_use, start = demanded_seconds(pid), time.monotonic()
    time.sleep(seconds)
    end_use = demanded_seconds(pid)
    used = sum(value - start_use.get(tid, 0.0) for tid, value in end_use.items())
    return used / (time.monotonic() - start)


def wait_until_quiet(pid, share, timeout):
    """Waits until one second passes with the process asking under `share`
    of a core (the view has converged); whether it came. A program starved
    beside other heavy work runs little but waits to run: that wait counts,
    so it is not taken for quiet. `timeout` only ends a program that never
    goes quiet: it counts the seconds the machine did not take (the
    control of machine_delay)."""
    quiet, _ = wait_undelayed(lambda: demanded_share(pid, 1.0) < share, timeout, 0.0,
                              [(pid, "the program", PROGRAM_CHAIN)], ceiling=2.5 * timeout)
    return bool(quiet)


def load_average():
    with open("/proc/loadavg") as handle:
        return handle.read().split()[0]


# The selected lab's tab is drawn light; the others dark.
def tab_selected(shot, lab):
    x, y = LAB_TABS[lab]
    return sum(mean_colour(region(shot, (x - 50, y - 12, x - 36, y - 6)))) / 3 > 180


# The bound of a wait for the screen to show a click, there only to end a
# window that stopped answering: seconds the machine did not take.
ANSWER_HANG_BOUND = 120


def lab_click_latency(driver, app, lab):
    """Clicks the lab's tab; the seconds until a screenshot shows it
    selected (None when it never did) and the control's Span over them,
    which tells how much of them the machine took."""
    x, y = LAB_TABS[lab]
    driver.xdotool("mousemove", "--sync", x, y)
    span = Span(program_processes(app.process.pid, driver.display))
    start = time.monotonic()
    driver.xdotool("click", 1)
    shown, _ = wait_undelayed(lambda: tab_selected(driver.screenshot(), lab), ANSWER_HANG_BOUND, 0.0)
    return (time.monotonic() - start if shown else None), span


# A box of the view around the sphere's upper half, where an orbit turns
# the reflections.
VIEW_BOX = (VIEW_CENTRE[0] - 150, VIEW_CENTRE[1] - 200, VIEW_CENTRE[0] + 150, VIEW_CENTRE[1] - 50)


class Sampler:
    """A thread that samples something while the `with` block runs: `run`
    loops while `running`."""

    def __init__(self):
        self.running = False
        self.thread = None

    def __enter__(self):
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        return self

    def run(self):
        raise NotImplementedError

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()


class ShownFrames(Sampler):
    """Counts the distinct images the view's box shows while running, and
    the moments each appeared: the frames a user sees (it can count no more
    than it grabs)."""

    def __init__(self, driver):
        super().__init__()
        self.driver = driver
        self.changes = 0
        self.grabs = 0
        self.times = []

    def run(self):
        from PIL import ImageGrab
        last = None
        while self.running:
            image = ImageGrab.grab(bbox=VIEW_BOX, xdisplay=self.driver.display.name).tobytes()
            self.grabs += 1
            if last is not None and image != last:
                self.changes += 1
                self.times.append(time.monotonic())
            last = image


def click_check(driver, app, lab, what, bound):
    """Clicks the lab's tab (the screen kept as "<lab>_<what>"): it is on
    the screen within `bound` seconds of the program's own, those the
    machine took (machine_delay's control over the same span) given back."""
    latency, span = lab_click_latency(driver, app, lab)
    verdict = span.judge(latency, bound) if latency is not None else None
    driver.screenshot("%s_%s" % (lab, what.replace(" ", "_")))
    check(latency is not None, "%s: the click on %s was not on the screen after %.0f s, of which the machine took "
          "%s" % (what, lab, span.elapsed(), span.delay()))
    print("%s: %s shown after %s" % (what, lab, verdict[1]))
    check(verdict[0], "%s: the click on %s was slow: %s" % (what, lab, verdict[1]))


def orbit(driver, seconds, steps_per_second=30):
    """Drags the camera around the sphere with the left button for
    `seconds`."""
    cx, cy = VIEW_CENTRE
    driver.xdotool("mousemove", "--sync", cx - 150, cy)
    driver.xdotool("mousedown", 1)
    start = time.monotonic()
    i = 0
    while time.monotonic() - start < seconds:
        i += 1
        phase = (i % 60) / 60.0
        x = cx - 150 + int(300 * (phase if (i // 60) % 2 == 0 else 1 - phase))
        driver.xdotool("mousemove", x, cy)
        time.sleep(1.0 / steps_per_second)
    driver.xdotool("mouseup", 1)


def orbit_frames_per_second(driver, seconds):
    with ShownFrames(driver) as frames:
        start = time.monotonic()
        orbit(driver, seconds)
        elapsed = time.monotonic() - start
    return frames.changes / elapsed, frames.grabs / elapsed


def settings_path(home):
    return os.path.join(home, ".local", "share", "Quorvane", "Sorbex Crucivel", "userSettings.json")


def wait_settings(home, timeout):
    """Waits for the settings file a first start writes."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(settings_path(home)) as handle:
                json.load(handle)
            return True
        except (OSError, ValueError):
            time.sleep(0.2)
    return False


def first_start(program, display, driver, home, artefacts, name, view=None):
    """A first start in `home` (its log "first_start.log") that makes the
    project `name`, waits for the 3D view (`view(app)` when given, whose
    result it returns) and quits, writing the settings file a second start
    of a test reads."""
    first = Program(program, display, home, os.path.join(artefacts, "first_start.log"), environment=REAL_FRAME_BUDGET)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        new_project(driver, name)
        shown = view(first) if view else wait_for_view(driver, first)
        quit_from_file_menu(driver, first, "the first start")
    finally:
        first.kill()
    check(wait_settings(home, 10), "the first start wrote no settings")
    return shown


def set_setting(home, name, value):
    """Changes one field of the user settings file the program wrote."""
    with open(settings_path(home)) as handle:
        settings = json.load(handle)
    settings["CrucivelObject"]["Fields"][name]["value"] = value
    with open(settings_path(home), "w") as handle:
        json.dump(settings, handle)


__all__ = ["cpu_seconds", "core_share", "demanded_share", "wait_until_quiet", "load_average", "tab_selected",
           "lab_click_latency", "click_check", "orbit", "orbit_frames_per_second", "wait_settings", "first_start", "set_setting",
           "VIEW_LEFT", "VIEW_RIGHT", "HEADER_H"]
