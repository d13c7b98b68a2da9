#!/usr/bin/env python3
"""The window answers while the engine renders a large stack: on the real
program under Xvfb with Mesa's software renderer, a 2048 x 2048 photograph
(scikit-image's coffee, enlarged) imported into a new project, its stack
rendered again at 2048 px ("2048 px" in VIEWER SETTINGS' Resolution), and
while that render runs (the engine's render thread runs, from /proc) a
click on a lab's tab is on the screen within 2 s and, in another such
render, the 3D view keeps showing frames as the camera orbits. The figures
are printed with the load average, beside those of an orbit with the
engine idle.

Usage: stack_render_responsiveness_test.py <program> <photograph> <artefacts folder>
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from PIL import Image  # noqa: E402

from machine_delay import Span, program_processes  # noqa: E402
from x11driver import Display, Driver  # noqa: E402
from program import in_new_home, Failure, Program, check, check_no_qml_warnings, new_project, quit_from_file_menu, run_test, \
    wait_for_still, wait_for_view, wait_for_welcome_closed  # noqa: E402
from program import REAL_FRAME_BUDGET  # noqa: E402
from panels import CREATE_VIEWER_SETTINGS_BUTTON, IMPORT_BUTTON, RESOLUTION_CHOICE, SPHERE_BOX, Window, \
    choose_in_list, left_panel_open, open_left_panel  # noqa: E402
from responsiveness import Sampler, ShownFrames, lab_click_latency, load_average, orbit, \
    orbit_frames_per_second, tab_selected  # noqa: E402

SIDE = 2048
CLICK_BOUND = 2.0
ORBIT_SECONDS = 3.0
# A view that shows frames: more than one distinct image a second of the
# orbit's, where an idle engine gives the default view tens.
LEAST_FRAMES_PER_SECOND = 1.0
# On a quiet machine a 2048 px render lasts about 0.6 s, of which the orbit
# sees 0.4-0.5 s once the render is seen to run: a third of a second tells a
# view that shows frames (one or more) from one that shows none.
LEAST_SECONDS_BESIDE = 0.3
ATTEMPTS = 4


def enlarged(photograph, folder):
    """The photograph at SIDE x SIDE pixels, as a PNG."""
    path = os.path.join(folder, "large.png")
    Image.open(photograph).convert("RGB").resize((SIDE, SIDE), Image.LANCZOS).save(path)
    return path


def engine_seconds(pid):
    """The seconds the engine's render threads ran, from the scheduler's
    count of each (the rasterisers they feed are the driver's)."""
    total = 0.0
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open("%s/%s/comm" % (base, tid)) as handle:
                if handle.read().strip() != "Engine render":
                    continue
            with open("%s/%s/schedstat" % (base, tid)) as handle:
                total += int(handle.read().split()[0]) / 1e9
        except (OSError, ValueError):
            continue  # the thread ended meanwhile
    return total


class EngineActivity(Sampler):
    """Samples, while running, the moments the engine's render threads ran:
    a render is from the first to the last of them (the threads also wait
    for the rasterisers between their steps)."""

    def __init__(self, pid):
        super().__init__()
        self.pid = pid
        self.moments = []

    def run(self):
        last = engine_seconds(self.pid)
        while self.running:
            time.sleep(0.05)
            now = engine_seconds(self.pid)
            if now > last:
                self.moments.append(time.monotonic())
            last = now

    def quiet_for(self, seconds):
        return not self.moments or time.monotonic() - self.moments[-1] >= seconds


def render_at_2048(window, driver, engine, again):
    """"2048 px" in VIEWER SETTINGS (after "1024 px" when `again`), once the
    engine is quiet; the moment it was chosen, once the engine renders."""
    if again:
        choose_in_list(window, driver, RESOLUTION_CHOICE, 90, 120, "resolution", "Up", 1)
        check(driver.wait_for(lambda: engine.moments, 30, 0.05), "the engine did not render at 1024 px")
    check(driver.wait_for(lambda: engine.quiet_for(1.0), 600, 0.1), "the engine went on rendering")
    chosen = time.monotonic()
    choose_in_list(window, driver, RESOLUTION_CHOICE, 90, 120, "resolution", "Down", 1)
    check(driver.wait_for(lambda: engine.moments and engine.moments[-1] > chosen, 30, 0.05),
          "the engine did not render after 2048 px was chosen")
    return chosen


def render_ended(driver, engine, chosen):
    """Waits for the end of the render; its first and last moments."""
    check(driver.wait_for(lambda: engine.quiet_for(2.0), 600, 0.2), "the render at 2048 px did not end")
    began, ended = min(m for m in engine.moments if m > chosen), engine.moments[-1]
    print("the render at %d px: from %.1f s to %.1f s after the choice (load average %s)"
          % (SIDE, began - chosen, ended - chosen, load_average()))
    return began, ended


def click_beside_render(window, driver, app, again):
    """While the engine renders, a click on Explore is on the screen within
    the bound; False when the render ended before it was, back in Create."""
    with EngineActivity(app.process.pid) as engine:
        chosen = render_at_2048(window, driver, engine, again)
        latency, span = lab_click_latency(driver, app, "Explore")
        verdict = span.judge(latency, CLICK_BOUND) if latency is not None else None
        shown = time.monotonic()
        driver.keep(driver.screenshot(), "explore_while_rendering")
        _, ended = render_ended(driver, engine, chosen)
    check(latency is not None, "while the engine rendered, the click on Explore was not on the screen after %.0f s, "
          "of which the machine took %s" % (span.elapsed(), span.delay()))
    print("while the engine renders: Explore shown after %s" % verdict[1])
    check(verdict[0], "while the engine rendered, the click on Explore was slow: %s" % verdict[1])
    back, span = lab_click_latency(driver, app, "Create")
    check(back is not None, "the click back on Create was not on the screen after %.0f s, of which the machine "
          "took %s" % (span.elapsed(), span.delay()))
    # The window takes no click while the lab changes: its dimmer (over the
    # panel's title too) goes once Create is in.
    check(driver.wait_for(lambda: left_panel_open(driver.screenshot()), 30, 0.1),
          "VIEWER SETTINGS did not show again in Create")
    return shown <= ended


def frames_beside_render(window, driver, app, again):
    """While the engine renders, the stack's view shows new frames as the
    camera orbits, in the seconds of the orbit the machine did not take
    (machine_delay's control over the orbit); False when the render ended
    too soon for the measure."""
    with EngineActivity(app.process.pid) as engine:
        chosen = render_at_2048(window, driver, engine, again)
        with ShownFrames(driver) as frames:
            span = Span(program_processes(app.process.pid, driver.display))
            start = time.monotonic()
            orbit(driver, ORBIT_SECONDS)
            delay = span.delay()
        began, ended = render_ended(driver, engine, chosen)
    beside = min(start + ORBIT_SECONDS, ended) - start
    shown = sum(1 for moment in frames.times if start <= moment <= start + beside)
    # The machine's delay over the whole orbit, in proportion to the part of
    # it beside the render.
    own = max(0.0, beside - delay.seconds * beside / max(span.elapsed(), beside))
    print("while the engine renders: the view showed %d new images in the %.1f s of the orbit beside it, the "
          "machine taking %s of the orbit's %.1f s (%.1f a second of the %.1f s its own)"
          % (shown, beside, delay, span.elapsed(), shown / own if own > 0 else 0.0, own))
    if beside < LEAST_SECONDS_BESIDE:
        return False
    check(shown >= LEAST_FRAMES_PER_SECOND * own,
          "while the engine rendered the view showed %d frames in %.1f s the machine did not take" % (shown, own))
    return True


def beside_a_render(measure, window, driver, app, again):
    """The measure beside one render at 2048 px; a render too short for it
    (a quick machine) is made again, from 1024 px."""
    for attempt in range(ATTEMPTS):
        if measure(window, driver, app, again or attempt > 0):
            return
    raise Failure("in %d renders at %d px none lasted for the measure" % (ATTEMPTS, SIDE))


def run_in(program, photograph, artefacts, home):
    display = Display()
    large = enlarged(photograph, home)
    app = None
    try:
        driver = Driver(display, artefacts)
        app = Program(program, display, home, os.path.join(artefacts, "program.log"), environment=REAL_FRAME_BUDGET)
        main = driver.find_window("Sorbex Crucivel", 60)
        check(main is not None, "no main window")
        driver.focus(main)
        welcome = wait_for_view(driver, app)
        new_project(driver, "Large")
        created = wait_for_welcome_closed(driver, welcome)
        check(created is not None, "the welcome screen did not close")
        created = wait_for_still(driver, created)
        window = Window(driver, app, created)
        window.choose_file(IMPORT_BUTTON, large)
        window.wait_for_change(created, SPHERE_BOX, "the photograph's material did not show", 0.3, 300)
        shown = window.wait_for_steady(SPHERE_BOX, 300)
        driver.keep(shown, "imported")
        driver.keep(open_left_panel(driver, CREATE_VIEWER_SETTINGS_BUTTON, "VIEWER SETTINGS in Create"),
                    "viewer_settings")

        # Beside nothing, for the figures' sake.
        frames, grabs = orbit_frames_per_second(driver, ORBIT_SECONDS)
        print("with the engine idle: the view showed %.1f new images a second of %.1f grabs during the orbit "
              "(load average %s)" % (frames, grabs, load_average()))
        beside_a_render(click_beside_render, window, driver, app, False)
        beside_a_render(frames_beside_render, window, driver, app, True)
        done = window.wait_for_steady(SPHERE_BOX, 600)
        driver.keep(done, "rendered")
        check(tab_selected(done, "Create"), "Create is not the lab shown")
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        if app is not None:
            app.kill()
        display.close()


def run(program, photograph, artefacts):
    return in_new_home("stack-render-home-", lambda home: run_in(program, photograph, artefacts, home))


if __name__ == "__main__":
    sys.exit(run_test(lambda: run(sys.argv[1], sys.argv[2], sys.argv[3]), sys.argv[3], "the program's log"))
