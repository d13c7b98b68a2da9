#!/usr/bin/env python3
"""The first save of a start leaves the window answering: on the real program
under Xvfb with Mesa's software renderer, a start whose saved VIEWER SETTINGS
are the heavy ones a user left saves a photograph's stack with LAYERS' Save,
and the File menu, clicked again and again from right after the save until
the stack's thumbnail is in the cache, opens within 1 s every time; nor does
the OpenGL gate's log name the main thread as one that held it while another
thread waited 3 s or more, or as one that waited so long itself. The
thumbnail of the saved stack renders meanwhile: its frames rendered on the
main thread, which waited inside them for the software rasteriser and for the
OpenGL gate behind the heavy 3D view's frames (the menu took 3-15 s).

A later save (the top layer's Metallic raised, the stack saved under another
name) is the control of the first: the thumbnails' view has made its
first frames by then. Each save comes once the 3D views have settled on the
stack's render, so that the two differ only in being the first and a later
one: a save while the views still drew the photograph's first render met
their heavy first frames too, which a later save just after an edit meets
as well. The window is measured once during that render, before the save.
The first save's slowest menu may take at most 0.2 s more of the program's own
than the later save's: at the first save the window's render thread waited for
the OpenGL gate behind the thumbnails' first frames and the 3D view's, one
after another (0.9-1.7 s on a quiet machine); later, behind the 3D views
taking the saved stack's render of the same channels, and behind the
thumbnails' first frame through the transparent passes (0.5-0.63 s).

Each latency is judged against what the machine took of its span (the
sleeping control's lateness, the time the threads it goes through waited for
a processor, memory stalls: machine_delay), so that the bound holds beside
other heavy work and fails only where the program itself kept the window.

Usage: first_save_test.py <program> <viewer settings> <photograph> <AO map> <normal map> <artefacts>
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver, difference_share, leave_out_of_load  # noqa: E402
from machine_delay import Span, program_processes  # noqa: E402
from program import FILE_MENU, HEADER_H, PANEL_W, RIGHT_PANEL_X, Program, check, check_no_qml_warnings, in_new_home, quit_from_file_menu, \
    region, run_test, wait_for_change, wait_for_still  # noqa: E402
from program import REAL_FRAME_BUDGET  # noqa: E402
from panels import PARAMETERS_BOX, SPHERE_BOX, data_folder, import_photograph, saved_stacks  # noqa: E402
from keep_work_test import FIRST_LAYER, NORMAL_ROW_Y, NORMAL_SLIDER_X, SAVE_BUTTON, SAVE_NAME_FIELD  # noqa: E402
from responsiveness import first_start, load_average  # noqa: E402
from heavy_viewer_settings_test import red_view, take_viewer_settings  # noqa: E402

MENU_BOUND = 1.0
# Image to Material's Metallic row in LAYERS, two rows above its Normal
# Intensity, and the row's place.
METALLIC_ROW_Y = NORMAL_ROW_Y - 60
METALLIC_BOX = (RIGHT_PANEL_X + 8, METALLIC_ROW_Y - 10, RIGHT_PANEL_X + PANEL_W - 8, METALLIC_ROW_Y + 10)
# How much more of the program's own the first save's slowest menu may take
# than a later save's: the window waited 0.9-1.7 s behind the 3D frames at
# the first save. The thumbnails' view draws its first frames in the forms of
# the start's first render, so that its first thumbnail no longer builds the
# software rasteriser's shader variants (0.8-0.9 s holding the OpenGL gate,
# 0.3 s since). With both saves made on settled views, the first save's
# second menu took more than a later save's slowest in about half of 13 runs
# on a quiet machine: up to 0.19 s more, and 0.25 s once. The bound leaves a
# loaded machine room above that.
FIRST_SAVE_EXTRA = 0.2
# Only ends a hang: seconds the machine did not take, and of the wall clock.
HANG_BOUND = 120
HANG_CEILING = 600
# The menu's "Import photographs…" row, over the still rows of RESOURCES'
# tree when it is closed (its Quit row is over the collection's cells, where
# the saved stack's picture comes).
MENU_BOX = (4, HEADER_H + 103, 190, HEADER_H + 123)
# The menu is opened this many times at least after the save, and on until
# the saved stack's thumbnail is written.
LEAST_OPENS = 3


# The gate's own lines about a thread that waited for it 3 s or more: the one
# that waited, and the one that held it meanwhile.
GATE_WAITER = re.compile(r"Thread .* \((\d+)\) (?:has waited|took the OpenGL gate after)")
GATE_HOLDER = re.compile(r"; thread .* \((\d+)\) holds it with")


def main_thread_at_the_gate(log_text, pid):
    """The gate's lines that name the program's main thread (its id is the
    process's) as a thread that waited long for the gate or that held it
    while another did."""
    return [line for line in log_text.splitlines()
            if any(match and int(match.group(1)) == pid for match in (GATE_WAITER.search(line),
                                                                       GATE_HOLDER.search(line)))]


def thumbnails(home):
    """The thumbnails in the cache with when each was written: a stack saved
    again may write its thumbnail over the one before."""
    found = {}
    for path in glob.glob(os.path.join(data_folder(home), "thumbnailCache", "*")):
        try:
            found[path] = os.stat(path).st_mtime_ns
        except OSError:
            continue  # replaced meanwhile
    return found


def written_since(home, before):
    return [path for path, written in thumbnails(home).items() if before.get(path) != written]


def menu_opens(driver, processes, what):
    """Clicks the File menu and closes it again once it shows; (whether the
    program's own part of the latency kept to the bound, that part in
    seconds, the figures)."""
    closed = driver.screenshot()
    span = Span(processes)
    driver.click(*FILE_MENU)
    opened = None
    while span.undelayed() < HANG_BOUND and span.elapsed() < HANG_CEILING:
        shot = driver.screenshot()
        if difference_share(region(closed, MENU_BOX), region(shot, MENU_BOX), 16) > 0.2:
            opened = span.elapsed()
            break
    check(opened is not None, "%s: the File menu did not open within %d s the machine gave" % (what, HANG_BOUND))
    kept, text = span.judge(opened, MENU_BOUND)
    own = max(0.0, opened - span.delay().seconds)
    print("%s: the File menu showed after %s (load average %s)" % (what, text, load_average()), flush=True)
    driver.keep(shot, "file_menu_%s" % what.replace(" ", "_"))
    driver.key("Escape")
    check(driver.wait_for(lambda: difference_share(region(closed, MENU_BOX), region(driver.screenshot(), MENU_BOX),
                                                   16) < 0.02, 60, 0.1), "%s: the File menu did not close" % what)
    # Until its fading out has ended the menu takes the next click.
    wait_for_still(driver, driver.screenshot(), MENU_BOX)
    return kept, own, text


def save_and_open_menus(driver, processes, home, name, what):
    """Saves the stack with LAYERS' Save under `name`, then opens the File
    menu again and again from right after the save until the stack's
    thumbnail is written; (the opens that kept to the bound not, the most
    of the program's own an open took)."""
    before = thumbnails(home)
    driver.click(*SAVE_NAME_FIELD)
    driver.key("ctrl+a")
    driver.type(name)
    driver.click(*SAVE_BUTTON)
    slow = []
    most = 0.0
    opens = 0
    span = Span(processes)
    while opens < LEAST_OPENS or not written_since(home, before):
        check(span.undelayed() < HANG_BOUND and span.elapsed() < HANG_CEILING,
              "the %s stack's thumbnail was not written within %d s the machine gave" % (what, HANG_BOUND))
        opens += 1
        kept, own, text = menu_opens(driver, processes, "after the %s %d" % (what, opens))
        most = max(most, own)
        if not kept:
            slow.append("open %d: %s" % (opens, text))
    print("the %s stack's thumbnail was written; the File menu opened %d times after the save, at most %.2f s of "
          "the program's own" % (what, opens, most), flush=True)
    return slow, most


def settle_views(driver, before):
    """Returns once the 3D view shows something other than `before` in its
    sphere and has then not changed for a second and a half: its progressive
    frames come with pauses of up to a tenth of a second between them, so
    that one still pair of screenshots may fall between two of them."""
    check(wait_for_change(driver, before, SPHERE_BOX, share=0.05, timeout=120) is not None,
          "the 3D view did not change")
    wait_for_still(driver, driver.screenshot(), SPHERE_BOX, timeout=120, stills=15)


def raise_metallic(driver):
    """The top layer (Image to Material) selected in LAYERS and its Metallic
    raised; returns once the 3D view has settled on the edit. The view's own
    area is left out of the other waits: with the heavy settings its frames
    go on refining."""
    before = driver.screenshot()
    driver.click(*FIRST_LAYER)
    shown = wait_for_change(driver, before, PARAMETERS_BOX, share=0.02)
    check(shown is not None, "selecting the top layer showed no parameters")
    wait_for_still(driver, shown, PARAMETERS_BOX)
    before = driver.screenshot()
    driver.click(int(NORMAL_SLIDER_X[0] + 0.9 * (NORMAL_SLIDER_X[1] - NORMAL_SLIDER_X[0])), METALLIC_ROW_Y)
    check(wait_for_change(driver, before, METALLIC_BOX, share=0.01) is not None, "the Metallic slider did not move")
    settle_views(driver, before)


def run_in(program, heavy, photograph, ao_map, normal_map, artefacts, home):
    display = Display()
    driver = Driver(display, artefacts)
    first_start(program, display, driver, home, artefacts, "First save")
    take_viewer_settings(home, heavy, ao_map, normal_map, False)
    app = Program(program, display, home, os.path.join(artefacts, "program.log"), environment=REAL_FRAME_BUDGET)
    leave_out_of_load(app.process.pid)
    processes = program_processes(app.process.pid, display)
    try:
        check(driver.find_window("Sorbex Crucivel", 60) is not None, "no main window")
        shown = driver.wait_for(lambda: red_view(driver), 120)
        check(shown is not None, "the 3D view did not show the settings' background")
        driver.keep(import_photograph(driver, photograph, shown), "stack")
        kept, _, text = menu_opens(driver, processes, "while the stack renders")
        check(kept, "while the photograph's stack rendered the File menu took longer than %.1f s of the program's "
                    "own: %s" % (MENU_BOUND, text))
        settle_views(driver, shown)

        logged = len(app.text())
        slow, first = save_and_open_menus(driver, processes, home, "First save", "first save")
        check(len(saved_stacks(home)) == 1, "LAYERS' Save wrote %s" % saved_stacks(home))
        gate = main_thread_at_the_gate(app.text()[logged:], app.process.pid)
        check(not gate, "after the first save the main thread did GL work other threads waited for, or waited for "
                        "the OpenGL gate itself: %s" % " | ".join(gate[:3]))
        check(not slow, "after the first save the File menu took longer than %.1f s of the program's own: %s"
              % (MENU_BOUND, "; ".join(slow)))

        # The later save's stack renders the same layers, in the same
        # channel forms, as the first one: with the top layer hidden the view
        # showed Base Material's 8-bit height and normal instead, lighter
        # frames than Image to Material's float ones.
        raise_metallic(driver)
        slow, later = save_and_open_menus(driver, processes, home, "Later save", "later save")
        check(not slow, "after a later save the File menu took longer than %.1f s of the program's own: %s"
              % (MENU_BOUND, "; ".join(slow)))
        check(first <= later + FIRST_SAVE_EXTRA,
              "after the first save the slowest File menu took %.2f s of the program's own, after a later save "
              "%.2f s: the first save held the window %.2f s longer than a later one (at most %.1f s)"
              % (first, later, first - later, FIRST_SAVE_EXTRA))
        quit_from_file_menu(driver, app)
        check_no_qml_warnings(app.text())
        return 0
    finally:
        app.kill()
        display.close()


def run(args):
    return in_new_home("first-save-home-", lambda home: run_in(*args, home))


if __name__ == "__main__":
    sys.exit(run_test(lambda: run(sys.argv[1:7]), sys.argv[6], "the program's log"))
