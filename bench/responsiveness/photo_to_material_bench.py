#!/usr/bin/env python3
"""From a photograph to its material on the sphere, in the real program
under Xvfb with Mesa's software renderer: for each photograph, the time from
the Return that takes it in the image dialog to the screen showing the
material on the sphere (the layer list changed, the sphere changed and the
busy indicator gone), against a goal of 2 s, with the program's processor
time and the load average beside it; then the frames the view shows per
second while the camera orbits that material for 5 s at the default window
size and settings, against a goal of 15. With --profile, `perf record` follows
the program over each import and the samples are summed by thread and by
library, by thread and kind of work (the software rasteriser's shader
compiles, its shading, the rest), and laid out over the import's time in
steps of 100 ms.

Usage: photo_to_material_bench.py [--profile] <program> <photograph>...
"""
import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from x11driver import Display, Driver, difference_share  # noqa: E402
from program import (HEADER_H, PANEL_W, RIGHT_PANEL_X, VIEW_CENTRE, VIEW_RIGHT, Program, new_project,  # noqa: E402
                     region, wait_for_view)
from responsiveness import cpu_seconds, load_average, orbit_frames_per_second, wait_until_quiet  # noqa: E402

GOAL_SECONDS = 2.0
GOAL_ORBIT_FPS = 15
SPHERE_BOX = (VIEW_CENTRE[0] - 200, VIEW_CENTRE[1] - 200, VIEW_CENTRE[0] + 200, VIEW_CENTRE[1] + 200)
IMPORT_BUTTON = (RIGHT_PANEL_X + PANEL_W // 2, HEADER_H + 55)
BUSY_BOX = (VIEW_RIGHT - 60, HEADER_H + 4, VIEW_RIGHT - 4, HEADER_H + 60)
LAYER_ROWS = (RIGHT_PANEL_X + 10, HEADER_H + 80, RIGHT_PANEL_X + 40, HEADER_H + 200)
DIALOG = "Please select an image file"


def settled_view(driver):
    first = driver.screenshot()
    second = driver.screenshot()
    return second if difference_share(region(first, SPHERE_BOX), region(second, SPHERE_BOX), 2) == 0 else None


def take_file(driver, path, window):
    """Types the path into the dialog's name field and takes it; the time of
    the Return that closed the dialog."""
    dialog = driver.find_window(DIALOG, 15)
    driver.focus(dialog)
    geometry = driver.geometry(dialog)
    time.sleep(1.0)  # the dialog draws its folder before its field takes keys
    driver.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] - 60)
    closed = lambda: driver.find_window(DIALOG, 0.1) is None  # noqa: E731
    for _ in range(3):
        driver.key("ctrl+a")
        driver.type(path)
        time.sleep(0.5)
        returned = time.monotonic()
        driver.key("Return")
        if driver.wait_for(closed, 3, 0.05):
            break
        returned = time.monotonic()
        driver.key("Return")
        if driver.wait_for(closed, 3, 0.05):
            break
    driver.keyboard_window = window
    return returned


SAMPLES_PER_SECOND = 400


def work_kind(dso):
    if dso.startswith("libLLVM"):
        return "shader compile"
    return {"JIT code": "shading (JIT code)", "swrast_dri.so": "GL driver"}.get(dso, "other")


def start_perf(pid, output):
    return subprocess.Popen(["perf", "record", "-F", str(SAMPLES_PER_SECOND), "-p", str(pid), "-o", output],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def summarise(perf_data):
    """Samples by thread and by library, and by library in 100 ms steps."""
    script = subprocess.run(["perf", "script", "-i", perf_data, "-F", "comm,time,ip,sym,dso"], capture_output=True,
                            text=True).stdout.splitlines()
    samples = []
    for line in script:
        parts = line.split()
        times = [i for i, part in enumerate(parts) if part.endswith(":")]
        if not times or not parts[-1].startswith("("):
            continue
        try:
            at = float(parts[times[0]].rstrip(":"))
        except ValueError:
            continue
        dso = os.path.basename(parts[-1].strip("()"))
        if dso.startswith("perf-") or dso == "unknown":
            dso = "JIT code"
        # Thread names that differ only by a number are one pool.
        comm = " ".join(parts[:times[0]]).rstrip("0123456789-")
        samples.append((at, comm, dso))
    if not samples:
        print("  no samples")
        return
    first = samples[0][0]
    total = len(samples)
    by_thread = collections.Counter(c for _, c, _ in samples)
    by_dso = collections.Counter(d for _, _, d in samples)
    print("  processor time by thread:", ", ".join("%s %.0f %%" % (k, 100.0 * v / total)
                                                 for k, v in by_thread.most_common(8)))
    print("  processor time by library:", ", ".join("%s %.0f %%" % (k, 100.0 * v / total)
                                                  for k, v in by_dso.most_common(8)))
    # The software rasteriser compiles each shader variant (LLVM) on the
    # thread that draws with it first, and runs the compiled code (JIT code)
    # on its own threads: the compile is a wait of that thread's, the
    # shading is spread over the rasteriser's threads.
    work = collections.Counter((c, work_kind(d)) for _, c, d in samples)
    print("  processor-seconds by thread and work (%d samples a second):" % SAMPLES_PER_SECOND)
    for (comm, kind), n in work.most_common(10):
        print("   %-16s %-20s %5.2f s" % (comm, kind, n / float(SAMPLES_PER_SECOND)))
    steps = collections.defaultdict(collections.Counter)
    for at, comm, dso in samples:
        steps[int((at - first) * 10)][(comm, dso)] += 1
    print("  in steps of 100 ms from the first sample (samples: the two largest thread/library pairs):")
    for step in sorted(steps):
        counter = steps[step]
        top = ", ".join("%s/%s %d" % (c, d, n) for (c, d), n in counter.most_common(2))
        print("   %5.1f s %4d  %s" % (step / 10.0, sum(counter.values()), top))


def main(arguments):
    profile = "--profile" in arguments
    arguments = [a for a in arguments if a != "--profile"]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    program, photographs = arguments[0], arguments[1:]
    display = Display()
    artefacts = tempfile.mkdtemp(prefix="photo-bench-")
    driver = Driver(display, artefacts)
    home = tempfile.mkdtemp(prefix="photo-bench-home-")
    app = Program(program, display, home, os.path.join(artefacts, "program.log"))
    try:
        window = driver.find_window("Sorbex Crucivel", 60)
        driver.focus(window)
        wait_for_view(driver, app)
        new_project(driver, "Bench")
        empty = driver.wait_for(lambda: settled_view(driver), 60)
        time.sleep(3)
        empty = driver.wait_for(lambda: settled_view(driver), 60)
        before = empty
        for photograph in photographs:
            wait_until_quiet(app.process.pid, 0.2, 240)
            driver.click(*IMPORT_BUTTON)
            perf = None
            perf_data = os.path.join(artefacts, os.path.basename(photograph) + ".perf")
            cpu_before = cpu_seconds(app.process.pid)
            if profile:
                perf = start_perf(app.process.pid, perf_data)
            returned = take_file(driver, photograph, window)

            def shown():
                shot = driver.screenshot()
                layers = difference_share(region(shot, LAYER_ROWS), region(before, LAYER_ROWS), 6) > 0.3
                changed = difference_share(region(shot, SPHERE_BOX), region(before, SPHERE_BOX), 24) > 0.3
                idle = difference_share(region(shot, BUSY_BOX), region(empty, BUSY_BOX), 24) < 0.02
                return shot if layers and changed and idle else None
            shot = driver.wait_for(shown, 120, 0.02)
            elapsed = time.monotonic() - returned
            cpu = cpu_seconds(app.process.pid) - cpu_before
            if perf:
                perf.send_signal(signal.SIGINT)
                perf.wait()
            if shot is None:
                print("%s: the material did not show within 120 s" % os.path.basename(photograph))
                return 1
            print("%s: the material on the sphere %.2f s after Return (goal %.1f s), %.1f processor-seconds "
                  "(load %s)" % (os.path.basename(photograph), elapsed, GOAL_SECONDS, cpu, load_average()))
            if perf:
                summarise(perf_data)
            driver.keep(shot, os.path.basename(photograph))
            driver.wait_for(lambda: settled_view(driver), 60)
            shown_fps, grabbed = orbit_frames_per_second(driver, 5)
            print("  orbiting the material: %.1f frames shown per second (goal %d; %.0f grabs/s) (load %s)"
                  % (shown_fps, GOAL_ORBIT_FPS, grabbed, load_average()))
            driver.wait_for(lambda: settled_view(driver), 60)
            driver.key("ctrl+z")
            driver.wait_for(lambda: (lambda s: s if difference_share(region(s, SPHERE_BOX), region(empty, SPHERE_BOX),
                                                                     24) < 0.02 else None)(driver.screenshot()), 60)
            before = empty
    finally:
        app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    print("screenshots in", artefacts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
