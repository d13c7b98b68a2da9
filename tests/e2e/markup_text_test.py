#!/usr/bin/env python3
"""Text from files shown as the text it is, and never a reason to open a
connection, as a user meets it: the real program in a private X display,
started from a program folder of its own whose "Normal With Green Flipped"
preset is cooked again with the label
    <b>W</b><img src="http://127.0.0.1:PORT/preset.png" width="1" height="1">
while a listener waits on that port.

- EXPORT's "Presets offered" shows the label's characters: every one of its
  three names fills most of its cell. Drawn as styled text it was a bold "W"
  alone, and the image was fetched from the listener.
- File > Quit; the listener saw no connection from start to end.
No QML warning may reach the log. Every step leaves a screenshot in the
artefacts folder, kept when the test fails.

Usage: markup_text_test.py <program> <cruccooker> <export presets sources folder> <artefacts folder>
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from program import Program, check, check_no_qml_warnings, quit_from_file_menu, region, run_test  # noqa: E402
from photo_materials_test import new_empty_project  # noqa: E402
from presets_update_test import PRESET, preset_boxes, program_folder, three_presets_shown  # noqa: E402

ORIGINAL_LABEL = '<label v="Normal With Green Flipped"/>'
# Right of a box, the width its name may take before the next column.
NAME_START, NAME_END = 14, 140


class Listener:
    """A TCP listener on 127.0.0.1 that notes every connection it is offered
    and the first line sent on it."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.seen = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(5)
                try:
                    line = connection.recv(4096).split(b"\r\n", 1)[0]
                except OSError:
                    line = b""
                self.seen.append(line.decode("latin-1"))

    def close(self):
        self.server.close()


def name_width(shot, place):
    """How far the name right of a check box reaches: the last column of its
    cell that holds a light pixel of text."""
    x, y = place
    cell = region(shot, (x + NAME_START, y - 7, x + NAME_END, y + 7)).convert("L")
    width, height = cell.size
    pixels = cell.load()
    lit = [column for column in range(width) if any(pixels[column, row] > 120 for row in range(height))]
    return lit[-1] + 1 if lit else 0


def run(program, cooker, sources, artefacts):
    display = Display()
    root = tempfile.mkdtemp(prefix="markup-text-")
    home = os.path.join(root, "home")
    os.makedirs(home)
    listener = Listener()
    app = None
    try:
        copied = program_folder(program, root)
        label = '<b>W</b><img src="http://127.0.0.1:%d/preset.png" width="1" height="1">' % listener.port
        with open(os.path.join(sources, PRESET + ".vgr"), encoding="utf-8") as handle:
            description = handle.read()
        check(ORIGINAL_LABEL in description, "the preset's source has no label to change")
        planted = os.path.join(root, PRESET + ".vgr")
        with open(planted, "w", encoding="utf-8") as handle:
            handle.write(description.replace(ORIGINAL_LABEL, "<label v=%s/>" % quoteattr(label), 1))
        archive = os.path.join(os.path.dirname(copied), "Resources", "assets", "ExportPresets", PRESET + ".vgrar")
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with open(os.path.join(artefacts, "cooker.log"), "w") as log:
            code = subprocess.run([cooker, planted, PRESET, archive], env=environment, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=300).returncode
        check(code == 0, "cruccooker failed (%s), see cooker.log" % code)

        driver = Driver(display, artefacts)
        app = Program(copied, display, home, os.path.join(artefacts, "program.log"))
        window = driver.find_window("Sorbex Crucivel", 30)
        check(window is not None, "the main window did not show")
        driver.focus(window)
        new_empty_project(driver, app, "Markup")
        shown = three_presets_shown(driver, app, "presets")
        widths = [name_width(shown, place) for place in preset_boxes(shown)[:3]]
        print("the names offered reach %s pixels" % widths)
        quit_from_file_menu(driver, app)
        app = None
        check(listener.seen == [], "the program connected to 127.0.0.1:%d: %s" % (listener.port, listener.seen))
        # "Specular Glossiness", the shortest name, takes about 110 pixels; a
        # bold "W" about 12.
        check(min(widths) > 60, "a preset's name is drawn as styled text: its name reaches %s pixels" % widths)
        check_no_qml_warnings(open(os.path.join(artefacts, "program.log"), encoding="utf-8",
                                   errors="replace").read())
        return 0
    finally:
        if app:
            app.kill()
        listener.close()
        display.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, cooker, sources, artefacts = sys.argv[1:]
    return run_test(lambda: run(program, cooker, sources, artefacts), artefacts, "the program's logs")


if __name__ == "__main__":
    sys.exit(main())
