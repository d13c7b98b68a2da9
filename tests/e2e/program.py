"""The program as the end-to-end tests start it: a fresh home, a private
display, the main window's layout, and checks that fail with a message."""
import contextlib
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

from PIL import Image

from machine_delay import PROGRAM_CHAIN, wait_undelayed
from x11driver import CALL_BOUND, Display, Driver, Hang, difference_share

# The main window at the origin of a display without a window manager, at
# its own size; the places below are those of its layout.
WINDOW_W, WINDOW_H = 1600, 900
HEADER_H = 40
BAR_W = 44
PANEL_W = 320
RIGHT_BAR_X = WINDOW_W - BAR_W // 2
RIGHT_PANEL_X = WINDOW_W - BAR_W - PANEL_W
# The view between the side panels (left: bar and RESOURCES open, right:
# panel and bar).
VIEW_LEFT = BAR_W + PANEL_W
VIEW_RIGHT = RIGHT_PANEL_X
VIEW_CENTRE = ((VIEW_LEFT + VIEW_RIGHT) // 2, HEADER_H + (WINDOW_H - HEADER_H) // 2)


# The EXPORT panel's fields (their centres), below its "Target" choice.
FOLDER_FIELD_Y = HEADER_H + 152
FORMAT_BOX_Y = HEADER_H + 299
RESOLUTION_BOX_Y = HEADER_H + 372
EXPORT_BUTTON_Y = HEADER_H + 419


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def qml_warnings(log_text):
    return [line for line in log_text.splitlines()
            if "[WARNING][Default]" in line and "qrc:/" in line]


IMAGE_DIALOG_TITLE = "Please select an image file"


def take_file_in_dialog(driver, path, main_window, title=IMAGE_DIALOG_TITLE):
    """Types the path into the file name of the open, painted file dialog
    and takes it with Return; done once the dialog has closed, with the keys
    going to `main_window` again. On a loaded machine the field may take keys
    late, and its completion list may take the name (opening its folder and
    emptying the field) or the Return: the name is then typed again over what
    the field holds."""
    dialog = driver.find_window(title, 1)
    check(dialog is not None, "the file dialog is not open")
    driver.focus(dialog)
    geometry = driver.geometry(dialog)
    box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
    closed = lambda: driver.find_window(title, 0.1) is None  # noqa: E731
    for attempt in range(3):
        if attempt and closed():
            break
        driver.key("ctrl+a")
        driver.type(path)
        # Return once the name and its completion list have stopped changing.
        wait_for_still(driver, driver.screenshot(), box)
        driver.key("Return")
        if driver.wait_for(closed, 3):
            break
        # The Return went to the completion list, which takes the name it
        # shows; the next one opens the file. A dialog that closed late took
        # the first: a Return now would reach the main window instead.
        if closed():
            break
        driver.key("Return")
        if driver.wait_for(closed, 3):
            break
    driver.keyboard_window = main_window
    check(driver.wait_for(closed, 10), "the file dialog stayed open")


def import_in_dialog(driver, button, path, before=None, what="the photograph", several=True):
    """Clicks the button that opens the image file dialog ("Import
    photographs…" of LAYERS, say) and takes `path` there once the dialog is
    painted and stands still; done once the dialog has closed, the keys going
    to the window that had them before. `before` is a screenshot from before
    the click (one is taken when not given). Keys typed before the dialog
    has focused its name field go to its file list: the field is clicked
    first. A dialog that takes `several` files gets the name in quotes, as it
    reads its names: a quoted name matches no completion, while the list
    that completes a whole path in the dialog's own folder (the folder of
    the photographs chosen last) takes the Return and empties the field."""
    main_window = driver.keyboard_window
    before = before or driver.screenshot()
    driver.click(*button)
    dialog = driver.find_window(IMAGE_DIALOG_TITLE, 15)
    check(dialog is not None, "the image file dialog did not open for %s" % what)
    driver.focus(dialog)
    geometry = driver.geometry(dialog)
    box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
    painted = wait_for_window_painted(driver, dialog, before)
    check(painted is not None, "the image file dialog was not painted for %s" % what)
    wait_for_still(driver, painted, box)
    # The name field spans the dialog's lower part, 60 pixels above its bottom.
    driver.click(box[0] + (box[2] - box[0]) // 2, box[3] - 60)
    take_file_in_dialog(driver, '"%s"' % path if several else path, main_window)


def check_no_qml_warnings(log_text):
    warnings = qml_warnings(log_text)
    check(not warnings, "QML warnings:\n" + "\n".join(warnings))


def as_user(command):
    """The command as a user runs it: under root, without the capabilities
    that pass over file permissions (setpriv execs the command, whose process
    id stays the one started)."""
    if os.geteuid() != 0:
        return command
    return ["/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"] + command


# The 3D view lowers its work while its frames hold the driver longer than
# its budget, which a crowded machine makes them do: a test that compares the
# view's pictures gives it a budget no frame reaches, so that what it draws
# does not follow the machine's load. A test of how the window answers takes
# the program's own budget (REAL_FRAME_BUDGET as its Program's environment).
PICTURE_FRAME_BUDGET = {"SORBEX_CRUCIVEL_FRAME_BUDGET_MS": "3600000"}
REAL_FRAME_BUDGET = {"SORBEX_CRUCIVEL_FRAME_BUDGET_MS": ""}


def fresh_environment(display, home):
    """The environment of a user of that home on the display."""
    env = display.env()
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"), "LIBGL_ALWAYS_SOFTWARE": "1",
                "QT_QPA_PLATFORMTHEME": "", "LANG": "C.UTF-8"})
    env.update(PICTURE_FRAME_BUDGET)
    return env


def compact_stacks(text, frames=8):
    """gdb's stacks of every thread cut to the function names of their top
    frames, threads alike folded into one: short enough for a test's output."""
    threads, current = [], None
    for line in text.splitlines():
        if line.startswith("Thread "):
            current = [line.split(" (")[0] + (" " + line.split('"')[1] if '"' in line else "")]
            threads.append(current)
        elif current is not None and line.startswith("#") and len(current) <= frames:
            words = line.split(" in ", 1)[-1] if " in " in line else line.split(" ", 2)[-1]
            current.append("  " + words.split(" (")[0])
    folded = {}
    for thread in threads:
        folded.setdefault("\n".join(thread[1:]), []).append(thread[0])
    return "\n".join("%s:\n%s" % (", ".join(names), body) for body, names in folded.items())


class LoggedProcess:
    """A process whose standard output and error go to a log file."""
    role = "the process"

    def __init__(self, command, env, log_path, **popen):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.started = time.time()
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT, **popen)

    def text(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def wait(self, timeout, what=None):
        """The exit code once the process has ended. `timeout` only ends a
        hang: it counts the seconds of the wait the machine did not take
        (machine_delay's control), so that a process starved beside other
        work is waited for. When it runs out, the stacks of the process's
        threads are written beside its log and the Hang names what each
        waits in."""
        processes = [(self.process.pid, self.role, PROGRAM_CHAIN)]
        code, span = wait_undelayed(lambda: self.process.poll() is not None, timeout, 0.1, processes)
        if code:
            return self.process.returncode
        stacks = self.write_stacks(os.path.splitext(self.log_path)[0] + "_stacks.txt")
        raise Hang("%s did not end within %.0f s the machine did not take: %.0f s waited, of which the machine "
                   "took %s; its threads wait in:\n%s" % (
                       what or "the process %d" % self.process.pid, timeout, span.elapsed(), span.delay(),
                       stacks or "(no stacks: gdb is not on the machine or the process has gone)"))

    def stop(self):
        self.process.kill()

    def write_stacks(self, path):
        """The stacks of every thread of the running process, into `path`,
        when gdb is on the machine: what a wait that never ended leaves to
        read. Returns the main thread's stack (empty without gdb)."""
        if self.process.poll() is not None or not shutil.which("gdb"):
            return ""
        try:
            result = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-nx",
                                     "-ex", "thread apply all bt 30"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=CALL_BOUND)
        except subprocess.TimeoutExpired:
            return "(gdb did not write the stacks within %d s)" % CALL_BOUND
        with open(path, "w") as handle:
            handle.write(result.stdout)
        return compact_stacks(result.stdout)

    def kill(self):
        if self.process.poll() is None:
            self.stop()
            # A killed program with many threads and gigabytes mapped takes a
            # while to go on a loaded machine (ten seconds were seen short).
            try:
                self.process.wait(CALL_BOUND)
            except subprocess.TimeoutExpired:
                self.log.close()
                raise Hang("the program %d did not end within %d s of SIGKILL" % (self.process.pid, CALL_BOUND)) \
                    from None
        self.log.close()


class Program(LoggedProcess):
    role = "the program"

    def __init__(self, program, display, home, log_path, arguments=(), environment=None):
        env = fresh_environment(display, home)
        # A library preloaded into the program alone, not into the display
        # or the harness: the audit of the OpenGL gate (gl_gate_audit_test).
        env.pop("TEV_E2E_PROGRAM_PRELOAD", None)
        if os.environ.get("TEV_E2E_PROGRAM_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["TEV_E2E_PROGRAM_PRELOAD"]
        env.update(environment or {})
        super().__init__(as_user([program] + list(arguments)), env, log_path)


class Session:
    """A private display, a new and empty home and a driver of that display,
    for one program: `start` starts it there."""

    def __init__(self, program, artefacts, display, home):
        self.program = program
        self.artefacts = artefacts
        self.display = display
        self.home = home
        self.driver = Driver(display, artefacts)
        self.app = None

    def start(self):
        """Starts the program, its log into the artefacts folder; it and its
        main window, which has the keys once it shows."""
        self.app = Program(self.program, self.display, self.home, os.path.join(self.artefacts, "program.log"))
        window = self.driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        self.driver.focus(window)
        return self.app, window


@contextlib.contextmanager
def program_session(program, artefacts, home_prefix, failure_screenshot=False):
    """A Session, ended whatever the outcome: its program killed, the display
    closed and the home removed (a test that leaves its home fills /tmp run
    after run). With `failure_screenshot` a failed check leaves the screen
    as it stood, as "failure"."""
    display = Display()
    home = tempfile.mkdtemp(prefix=home_prefix)
    session = None
    try:
        session = Session(program, artefacts, display, home)
        yield session
    except Failure:
        if failure_screenshot and session:
            session.driver.screenshot("failure")
        raise
    finally:
        if session and session.app:
            session.app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def in_new_home(prefix, run):
    """`run(home)` with a new, empty home folder, removed afterwards whatever
    the outcome: a test that leaves its home fills /tmp run after run."""
    home = tempfile.mkdtemp(prefix=prefix)
    try:
        return run(home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run_test(run, artefacts, what):
    """Runs the test in a fresh artefacts folder, which stays only when it
    fails; the exit code of the test program."""
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)
    try:
        code = run()
    except (Failure, Hang) as failure:
        print("FAILED:" if isinstance(failure, Failure) else "FAILED (a bound of the harness ran out):", failure)
        print("screenshots and %s are in" % what, artefacts)
        print_log_tails(artefacts)
        return 1
    shutil.rmtree(artefacts, ignore_errors=True)
    return code


def print_log_tails(folder, lines=40):
    """The last lines of every log in `folder`: what a failed run on another
    machine leaves to read when its artefacts are gone."""
    for name in sorted(os.listdir(folder)):
        if name.endswith(".log"):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as handle:
                tail = handle.read().splitlines()[-lines:]
            print("--- the end of %s:" % name)
            print("\n".join(tail))


# The box of an error message at the bottom of the window (Messaging.qml),
# above its line of text.
ERROR_MESSAGE_COLOUR = (0x7a, 0x1f, 0x1f)


def error_message_shown(shot):
    rgb = shot.convert("RGB")
    y = WINDOW_H - 16 - 32 + 6
    hits = sum(1 for x in range(WINDOW_W // 2 - 120, WINDOW_W // 2 + 120, 8)
               if max(abs(a - b) for a, b in zip(rgb.getpixel((x, y)), ERROR_MESSAGE_COLOUR)) <= 4)
    return shot if hits >= 20 else None


def region(image, box):
    return image.crop(box)


def undo_to_empty(driver, empty, sphere_box, busy_box, what, timeout=60):
    """Ctrl+Z on a stack of one layer: the view shows the empty stack's
    sphere again, with nothing rendering, within the timeout."""
    driver.key("ctrl+z")

    def back():
        shot = driver.screenshot()
        same = difference_share(region(shot, sphere_box), region(empty, sphere_box), 24) < 0.02
        idle = difference_share(region(shot, busy_box), region(empty, busy_box), 24) < 0.02
        return shot if same and idle else None
    check(driver.wait_for(back, timeout, 0.1) is not None, "%s: Undo did not empty the stack" % what)


def mean_colour(image):
    small = image.convert("RGB").resize((1, 1), Image.BOX)
    return small.getpixel((0, 0))




# Lab tabs and view buttons of the top bar, side-bar buttons (centres).
LAB_TABS = {"Explore": (99, 20), "Create": (212, 20), "Devazir": (326, 20), "Manage": (440, 20)}
VIEW_BUTTONS = {"3D": (1464, 20), "2D": (1508, 20), "3D & 2D": (1565, 20)}
# The name field of the welcome screen's new project, and its "Create
# project" button.
PROJECT_NAME_FIELD = (614, 333)
NEW_PROJECT_BUTTON = (520, 482)
# The File menu, its first item, "New project", and its last, "Quit".
FILE_MENU = (20, HEADER_H // 2)
NEW_PROJECT_ITEM = (20, HEADER_H + 19)
QUIT_ITEM = (20, 338)


def wait_for_change(driver, before, box, share=0.2, tolerance=16, timeout=20):
    """Waits until the region `box` of the screen differs from that of the
    screenshot `before` in more than `share` of its pixels; returns that
    screenshot, or None."""
    def changed():
        shot = driver.screenshot()
        return shot if difference_share(region(before, box), region(shot, box), tolerance) > share else None
    return driver.wait_for(changed, timeout, 0.1)


def wait_for_still(driver, shot, box=None, timeout=30, stills=1):
    """The first screenshot after `shot` that ends `stills` screenshots in a
    row, a tenth of a second apart, each matching the one before in `box`
    (the whole screen by default): the screen has stopped changing there.
    One still pair may fall between two frames of a view that refines its
    picture with pauses; more say it has settled. Fails when it keeps
    changing."""
    def same(a, b):
        return difference_share(region(a, box) if box else a, region(b, box) if box else b, 8) < 0.001
    state = {"previous": shot, "stills": 0}

    def still():
        current = driver.screenshot()
        state["stills"] = state["stills"] + 1 if same(state["previous"], current) else 0
        state["previous"] = current
        return current if state["stills"] >= stills else None
    settled = driver.wait_for(still, timeout, 0.1)
    check(settled is not None, "the screen kept changing for %d s" % timeout)
    return settled


def wait_for_window_painted(driver, window, before):
    """The screenshot once the window (a dialog over the main window) shows
    over the screenshot `before` in its own place, or None."""
    geometry = driver.geometry(window)
    box = (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])
    return wait_for_change(driver, before, box)


# The middle of the welcome screen, which a new project closes.
WELCOME_BOX = (600, 300, 1000, 600)


def wait_for_welcome_closed(driver, welcome):
    """The screenshot once the welcome screen of the screenshot `welcome`
    has closed, or None."""
    return wait_for_change(driver, welcome, WELCOME_BOX)


# Around the File menu's "Quit", which shows only while the menu is open.
QUIT_BOX = (4, QUIT_ITEM[1] - 10, 120, QUIT_ITEM[1] + 10)


# The question about a stack never saved, in the middle of the window, and
# its three buttons ("Save" is the highlighted one).
QUESTION_BOX = (600, 400, 1000, 500)
QUESTION_CANCEL = (833, 483)
QUESTION_DISCARD = (903, 483)
QUESTION_SAVE = (971, 483)


def question_shown(shot):
    """Whether the screenshot shows the question: its highlighted "Save"
    (beside the button's text) beside the two buttons that are not. A blue
    picture under the place (a normal map in the 2D view) is blue at all
    three."""
    rgb = shot.convert("RGB")

    def highlighted(button):
        red, _, blue = rgb.getpixel((button[0] - 11, button[1] - 5))
        return blue > red + 80
    return highlighted(QUESTION_SAVE) and not highlighted(QUESTION_DISCARD) and not highlighted(QUESTION_CANCEL)


# The welcome screen's page, around its buttons.
WELCOME_PAGE = (38, 40, 44)


def welcome_shown(shot):
    """Whether the screenshot shows the welcome screen: the highlight of its
    "Create project" button near the button's four corners, on the page's
    flat grey above, below and beside it. A bluish picture under the place
    (a texture in the 2D view) is blue around it as well, or not flat."""
    rgb = shot.convert("RGB")
    x, y = NEW_PROJECT_BUTTON

    def highlighted(place):
        red, _, blue = rgb.getpixel(place)
        return blue > red + 60

    def page(place):
        return max(abs(a - b) for a, b in zip(rgb.getpixel(place), WELCOME_PAGE)) <= 6
    return all(highlighted((x + dx, y + dy)) for dx in (-48, 40) for dy in (-10, 10)) \
        and all(page(place) for place in ((x, y - 24), (x, y + 24), (x + 110, y)))


# The Quit's hang bound: the program ends within 10 s of a Quit on a quiet
# machine, whatever it was doing.
QUIT_BOUND = 120


def quit_from_file_menu(driver, app, who="the program", answer=QUESTION_DISCARD):
    """Quits from the File menu (its screenshot kept): the program ends
    with 0. A stack never saved makes it ask first: `answer` is the button
    clicked then (Discard unless told)."""
    closed = driver.screenshot()
    driver.click(*FILE_MENU)
    menu = wait_for_change(driver, closed, QUIT_BOX, share=0.02)
    check(menu is not None, "the File menu did not open")
    driver.keep(menu, "file_menu")
    driver.click(*QUIT_ITEM)

    def ended_or_asked():
        if app.process.poll() is not None:
            return "ended"
        return "asked" if question_shown(driver.screenshot()) else None
    outcome = driver.wait_for(ended_or_asked, 30, 0.1)
    if outcome == "asked":
        driver.keep(driver.screenshot(), "unsaved_question")
        driver.click(*answer)
    code = app.wait(QUIT_BOUND, "%s, quitting," % who)
    check(code == 0, "%s did not quit cleanly (%s)" % (who, code))


def quit_without_qml_warnings(driver, app):
    """The end of a clean run: no QML warning in the log, then Quit from the
    File menu, and none written as the program quit."""
    check_no_qml_warnings(app.text())
    quit_from_file_menu(driver, app)
    check_no_qml_warnings(app.text())


def new_project(driver, name):
    """A new project from the welcome screen: its name typed, then Return.
    A welcome screen still opening on a loaded display may not take the
    field's click, and the keys typed then reach no field (a clean-clone CI
    run left the name empty and Create project greyed out): the name is
    typed again, over what the field holds, until the field shows a change."""
    field = (PROJECT_NAME_FIELD[0] - 100, PROJECT_NAME_FIELD[1] - 7, PROJECT_NAME_FIELD[0] + 100,
             PROJECT_NAME_FIELD[1] + 7)
    before = driver.screenshot()
    for attempt in range(3):
        driver.click(*PROJECT_NAME_FIELD)
        if attempt:
            driver.key("ctrl+a")
        driver.type(name)
        if wait_for_change(driver, before, field, share=0.01, timeout=10) is not None:
            break
    driver.key("Return")


def new_project_from_file_menu(driver, name, create=True):
    """File > New project: the welcome screen's page shows and the name is
    typed over what its field holds, then Return unless `create` is False.
    Returns the page's screenshot from before the name; the question about a
    stack never saved shows after the Return, and the caller waits for what
    it expects."""
    shown = driver.screenshot()
    driver.click(*FILE_MENU)
    check(wait_for_change(driver, shown, QUIT_BOX, share=0.02) is not None, "the File menu did not open")
    driver.click(*NEW_PROJECT_ITEM)
    page = driver.wait_for(lambda: (lambda shot: shot if welcome_shown(shot) else None)(driver.screenshot()), 30)
    check(page is not None, "File > New project showed no page for the project's name")
    page = wait_for_still(driver, page)
    # A page closed before its project was made keeps what was typed.
    driver.click(*PROJECT_NAME_FIELD)
    driver.key("ctrl+a", "BackSpace")
    if create:
        new_project(driver, name)
    else:
        driver.type(name)
    return page


def close_welcome(driver, welcome, name):
    """A new project of that name from the welcome screen of the screenshot
    `welcome`: the view once the welcome screen has closed and stands
    still."""
    new_project(driver, name)
    created = wait_for_welcome_closed(driver, welcome)
    check(created is not None, "the welcome screen did not close")
    return wait_for_still(driver, created)


def start_new_project(driver, app, name, kept="new_project"):
    """A new project of that name from the welcome screen of a first start,
    once its 3D view shows: the view once the welcome screen has closed and
    stands still (kept as `kept` unless None)."""
    created = close_welcome(driver, wait_for_view(driver, app), name)
    if kept:
        driver.keep(created, kept)
    return created


def wait_for_view(driver, app, check_message="the 3D view did not start"):
    """Waits until the 3D view shows its sphere; returns that screenshot.

    A row near the view's top crosses the sphere's silhouette on both sides
    of the view's centre, where its rim reflects the environment's sky:
    bluish and brighter than the background at the view's left edge, outside
    the sphere. A view that shows only the environment (even across a row)
    or nothing has no such rim; a dimmer over the view keeps it."""
    def view_ready():
        shot = driver.screenshot().convert("RGB")
        y = HEADER_H + 160
        background = shot.getpixel((VIEW_LEFT + 5, y))
        rim = [x for x in range(VIEW_LEFT + 5, VIEW_RIGHT - 5, 4)
               for red, _, blue in [shot.getpixel((x, y))] if blue - background[2] > 10 and blue > red + 3]
        centre = VIEW_CENTRE[0]
        if any(x < centre - 100 for x in rim) and any(x > centre + 100 for x in rim):
            return shot
        return None
    shot = driver.wait_for(view_ready, 90)
    check(shot is not None, check_message)
    return shot


def setup_packages(setup_script):
    """The packages scripts/setup.sh lists, and everything they depend on."""
    listed = set()
    inside = False
    with open(setup_script) as handle:
        for line in handle:
            text = line.split("#", 1)[0].strip()
            if line.startswith("packages=("):
                inside = True
                continue
            if inside and text.startswith(")"):
                break
            if inside:
                listed.update(text.split())
    depends = {}
    query = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Depends}, ${Pre-Depends}, ${Provides}\n"],
                           stdout=subprocess.PIPE, text=True, check=True).stdout
    provided = {}
    for row in query.splitlines():
        name, _, rest = row.partition("\t")
        names = []
        for alternative in rest.split(","):
            for option in alternative.split("|"):
                option = option.strip().split(" ")[0].split(":")[0]
                if option:
                    names.append(option)
        depends[name] = names
        for provision in rest.split(","):
            provided.setdefault(provision.strip().split(" ")[0], []).append(name)
    closure, pending = set(), list(listed)
    while pending:
        name = pending.pop()
        if name in closure:
            continue
        closure.add(name)
        pending.extend(depends.get(name, []))
        pending.extend(provided.get(name, []))
    return listed, closure


def foreign_libraries(pid, build_dir, setup_script):
    """The shared libraries mapped by the process that neither the build made
    nor a package of scripts/setup.sh (or one they depend on) installed; QML
    modules must come from a package the script names itself."""
    listed, closure = setup_packages(setup_script)
    files = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in os.path.basename(path) and path.startswith("/"):
                files.add(path)
    problems = []
    for path in sorted(files):
        if path.startswith(os.path.abspath(build_dir) + "/"):
            continue
        owner = subprocess.run(["dpkg", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if owner.returncode != 0:
            # Debian installs libraries under /lib, dpkg knows them as /usr/lib.
            alias = path.replace("/usr/lib/", "/lib/", 1) if path.startswith("/usr/lib/") else \
                path.replace("/lib/", "/usr/lib/", 1)
            owner = subprocess.run(["dpkg", "-S", alias], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if owner.returncode != 0:
            problems.append("%s: no package" % path)
            continue
        package = owner.stdout.split(":")[0].strip()
        if "/qt5/qml/" in path:
            if package not in listed:
                problems.append("%s: QML module of %s, which scripts/setup.sh does not name" % (path, package))
        elif package not in closure:
            problems.append("%s: from %s, which scripts/setup.sh does not install" % (path, package))
    return problems


@contextlib.contextmanager
def local_http_server(handler, home, settings):
    """An HTTP server on 127.0.0.1 with the given handler class, served on a
    thread, and the program of that home told of it: `settings` (a format
    with one %s for the server's URL) is written into the application settings
    file. Yields the server's URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    host = "http://127.0.0.1:%d" % server.server_address[1]
    folder = os.path.join(home, ".config", "Quorvane")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Sorbex Crucivel.conf"), "w") as handle:
        handle.write(settings.replace("%s", host))
    try:
        yield host
    finally:
        server.shutdown()
        server.server_close()
