#!/usr/bin/env python3
"""A photograph whose header takes long to check, dropped from outside on
Create's 3D view of the real program in a private X display: an OpenEXR
file of 160,000 channels named in descending order (4 MB, one pixel), as
another user's shared folder may hold. The window goes on answering while
the import checks it: the File menu opens within a second of the program's
own right after the drop, as it does before it (machine_delay's control
gives back what the machine took). No QML warning may reach the log. The
program is not asked to quit: the check of such a file may run on long after
the test.

Usage: slow_header_test.py <program> <artefacts folder>
"""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import Display, Driver  # noqa: E402
from machine_delay import program_processes  # noqa: E402
from program import HEADER_H, VIEW_CENTRE, check, check_no_qml_warnings, run_test, start_new_project  # noqa: E402
from first_save_test import menu_opens  # noqa: E402
from keep_work_test import start  # noqa: E402

CHANNELS = 160000
DROP_AT = (VIEW_CENTRE[0], HEADER_H + 200)


def attribute(name, kind, value):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value


def write_exr(path, count):
    """A scan-line OpenEXR file of one pixel, uncompressed, with `count`
    half channels whose names come in descending order (the format keeps
    them sorted: a reader merging them in order meets the worst case)."""
    names = ["c%06d" % i for i in range(count - 1, -1, -1)]
    channels = b"".join(name.encode() + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for name in names) + b"\0"
    window = struct.pack("<iiii", 0, 0, 0, 0)
    header = (b"\x76\x2f\x31\x01" + struct.pack("<I", 2)
              + attribute("channels", "chlist", channels)
              + attribute("compression", "compression", b"\0")
              + attribute("dataWindow", "box2i", window)
              + attribute("displayWindow", "box2i", window)
              + attribute("lineOrder", "lineOrder", b"\0")
              + attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0))
              + attribute("screenWindowCenter", "v2f", struct.pack("<ff", 0.0, 0.0))
              + attribute("screenWindowWidth", "float", struct.pack("<f", 1.0)) + b"\0")
    pixels = b"\0\0" * count
    with open(path, "wb") as handle:
        # The offset table's one entry, then the scan line: y, size, pixels.
        handle.write(header + struct.pack("<Q", len(header) + 8) + struct.pack("<ii", 0, len(pixels)) + pixels)


def run(program, artefacts):
    display = Display()
    home = tempfile.mkdtemp(prefix="slow-header-home-")
    folder = tempfile.mkdtemp(prefix="slow-header-")
    driver = Driver(display, artefacts)
    app = None
    try:
        path = os.path.join(folder, "descending.exr")
        write_exr(path, CHANNELS)
        app = start(driver, program, display, home, artefacts, "slow_header")
        start_new_project(driver, app, "Headers")
        processes = program_processes(app.process.pid, display)
        kept, _, text = menu_opens(driver, processes, "before the drop")
        check(kept, "the File menu was slow before any drop: " + text)

        answer = driver.drop_files(driver.keyboard_window, DROP_AT[0], DROP_AT[1], [path])
        check(answer.startswith("accepted"), "Create's view refused the drop of the EXR file (%s)" % answer)
        kept, _, text = menu_opens(driver, processes, "right after the drop")
        check(kept, "the window did not answer while the dropped EXR file's header was checked: " + text)

        check(app.process.poll() is None, "the program ended after the drop (%s)" % app.process.poll())
        check_no_qml_warnings(app.text())
        return 0
    finally:
        if app:
            app.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    os.makedirs(sys.argv[2], exist_ok=True)
    return run_test(lambda: run(*sys.argv[1:3]), artefacts=sys.argv[2], what="the program's logs")


if __name__ == "__main__":
    sys.exit(main())
