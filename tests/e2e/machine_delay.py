"""How long the machine kept a timed step waiting, measured beside the step:
the control every time a test asserts or waits on is judged against.

On a machine shared with other work a step of the program may take many
times its quiet length without any fault of the program's. Three measures
made over the same span say how much of it the machine took:
- the lateness of a control process that only sleeps in short steps (a
  machine that stops everything, short of memory or stopped, makes it late
  by as much as it stopped);
- the time the threads a step goes through (the program's GUI and render
  threads, the X server, this harness) waited runnable for a processor, from
  the scheduler's own count, and the most any other thread of those
  processes waited (the driver's rasterisers work side by side);
- the time every task of the machine stood stalled for memory (the kernel's
  pressure count), where it has one.
A step is then slow by the program's own doing only for the part of its
time the control does not account for: `Span.judge` fails it only when that
part is over the quiet machine's bound. A bound that only ends a hang counts
the same way (`Span.undelayed`), so that a starved program is waited for and
a program that waits for nothing that comes is not.
"""
import atexit
import os
import subprocess
import sys
import threading
import time

# The sleeping control's step: short enough that a stop of a tenth of a
# second shows, long enough that the control itself costs nothing.
SLEEP_STEP = 0.02

# The threads of the program a window's answer goes through one after the
# other: its main thread (the event loop) and the window's render thread.
PROGRAM_CHAIN = ("QSGRenderThread",)

# Each wake-up is late by what passed since the one before beyond the step:
# a stop that falls between two sleeps (while the control writes its line)
# counts as one that falls in a sleep does.
SLEEPER = r"""
import sys, time
step = float(sys.argv[1])
before = time.monotonic()
while True:
    time.sleep(step)
    end = time.monotonic()
    sys.stdout.write("%.6f %.6f\n" % (end, end - before - step))
    sys.stdout.flush()
    before = end
"""
# A wake-up this late counts; less is the harness's own reading.
LATE = 0.002
# A wake-up not read for this long past its step is taken as late already
# (the machine stopped now), though the harness's own reading may lag a
# little behind.
OVERDUE = 0.25


class Sleeper:
    """The control process that only sleeps, the wake-ups it made late
    (when each ended, how late) and the last it made, read on a thread of
    the harness."""

    def __init__(self):
        self.lock = threading.Lock()
        self.late = []
        self.last = started = time.monotonic()
        self.process = subprocess.Popen([sys.executable, "-c", SLEEPER, str(SLEEP_STEP)], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        # A stop before the control's first wake-up would go unseen.
        while self.last == started and self.process.poll() is None and time.monotonic() - started < 300:
            time.sleep(0.01)

    def read(self):
        for line in self.process.stdout:
            try:
                end, late = (float(x) for x in line.split())
            except ValueError:
                continue
            with self.lock:
                self.last = max(self.last, end)
                if late > LATE:
                    self.late.append((end, late))

    def lateness(self, began, ended):
        """The seconds the control's wake-ups that ended in (began, ended]
        came late, and the one awaited at `ended` for the time it is over
        its step already."""
        with self.lock:
            total = sum(min(late, end - began) for end, late in self.late if began < end <= ended)
            last = self.last
        overdue = ended - max(last, began) - SLEEP_STEP
        return total + (overdue if overdue > OVERDUE else 0.0)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


_SLEEPER = None


def sleeper():
    """The control of this process, started at its first use and ended with
    the harness."""
    global _SLEEPER
    if _SLEEPER is None:
        _SLEEPER = Sleeper()
        atexit.register(_SLEEPER.close)
    return _SLEEPER


def thread_waits(pid):
    """{thread id: (name, seconds it waited runnable for a processor)} of
    the process, or {} when it has gone."""
    waits = {}
    base = "/proc/%d/task" % pid
    try:
        tids = os.listdir(base)
    except OSError:
        return waits
    for tid in tids:
        try:
            with open("%s/%s/comm" % (base, tid)) as handle:
                name = handle.read().strip()
            with open("%s/%s/schedstat" % (base, tid)) as handle:
                waited = int(handle.read().split()[1]) / 1e9
        except (OSError, ValueError, IndexError):
            continue  # the thread ended meanwhile
        waits[int(tid)] = (name, waited)
    return waits


def memory_stall():
    """The seconds every task of the machine stood stalled for memory at
    once so far (0 where the kernel does not count it)."""
    try:
        with open("/proc/pressure/memory") as handle:
            for line in handle:
                if line.startswith("full"):
                    return int(line.rsplit("total=", 1)[1]) / 1e6
    except (OSError, ValueError, IndexError):
        pass
    return 0.0


class Delay:
    """What the machine took of a span, in seconds, and how."""

    def __init__(self, seconds, parts):
        self.seconds = seconds
        self.parts = parts

    def __str__(self):
        # The measures that took nothing are left out of the words.
        named = [part for part in self.parts if part[1] >= 0.05]
        return "%.1f s (%s)" % (self.seconds, ", ".join("%s %.1f s" % part for part in named) or
                                "none of its measures")


class Span:
    """From its making on, how long the machine kept the step waiting that
    goes through `processes`: (pid, what it is, names of the threads the
    step goes through one after the other besides the main one). This
    harness's own main thread is one of them."""

    def __init__(self, processes):
        self.control = sleeper()
        self.processes = [(os.getpid(), "the harness", ())] + list(processes)
        self.began = time.monotonic()
        self.waits = {pid: thread_waits(pid) for pid, _, _ in self.processes}
        self.stall = memory_stall()

    def elapsed(self):
        return time.monotonic() - self.began

    def delay(self):
        now = time.monotonic()
        parts = [("the sleeping control late", self.control.lateness(self.began, now)),
                 ("every task stalled for memory", memory_stall() - self.stall)]
        for pid, what, chain in self.processes:
            before = self.waits[pid]
            along, beside = 0.0, 0.0
            for tid, (name, waited) in thread_waits(pid).items():
                # A thread started meanwhile counts from its start.
                extra = waited - before.get(tid, (name, 0.0))[1]
                if tid == pid or name in chain:
                    along += extra
                else:
                    beside = max(beside, extra)
            parts.append(("%s's threads waiting for a processor" % what, along + beside))
        return Delay(sum(seconds for _, seconds in parts), parts)

    def undelayed(self):
        """The seconds of the span the control does not account for."""
        return max(0.0, self.elapsed() - self.delay().seconds)

    def judge(self, took, bound):
        """Whether a step of `took` seconds within the span kept to `bound`
        once what the machine took of the span is given back; with the
        figures, for the message."""
        delay = self.delay()
        own = took - delay.seconds
        text = "%.2f s, of which the machine took %s: %.2f s its own against a bound of %.1f s" % (
            took, delay, max(0.0, own), bound)
        return own <= bound, text


def program_processes(app_pid, display):
    """The processes a window's answer goes through: the program and the X
    server of `display`."""
    return [(app_pid, "the program", PROGRAM_CHAIN), (display.process.pid, "the X server", ())]


def wait_undelayed(condition, bound, interval=0.1, processes=(), ceiling=None):
    """The condition's first true result, or None once `bound` seconds the
    machine did not take (the control's measure) have passed without it:
    a bound that ends a hang, not a slow machine. `ceiling` (wall seconds,
    five times the bound unless told) ends the wait whatever the machine
    did. Returns (result, span)."""
    span = Span(processes)
    ceiling = 5 * bound if ceiling is None else ceiling
    while True:
        result = condition()
        if result:
            return result, span
        if span.elapsed() > ceiling or span.undelayed() > bound:
            return None, span
        time.sleep(interval)
