#!/usr/bin/env python3
"""PSD, DDS and TIFF photographs as a user imports them: on the real program
in a private X display, a three-layer PSD made by ImageMagick, a DDS made by
NVIDIA's texture tools and a 16-bit TIFF with Exif tags made by OpenImageIO,
each taken with "Import photographs…", build a stack whose material shows on
the sphere, with no refusal and no QML warning in the log; the TIFF leaves
no line of libtiff's on the program's output (FreeImage's reading of its Exif
tags printed dozens of "Internal error" lines). And the import's file
dialog, whose filter lists a folder's PSD and DDS files (a folder with only a
PAM file in it lists nothing).

Usage: psd_dds_import_test.py <program> <artefacts folder> <PSD file> <DDS file> <PAM file>
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11driver import difference_share  # noqa: E402
from program import (check, program_session, quit_without_qml_warnings, region, run_test,  # noqa: E402
                     wait_for_still)
from photo_materials_test import (IMPORT_BUTTON, SPHERE_BOX, import_until_shown, new_empty_project,  # noqa: E402
                                  settled)

DIALOG_TITLE = "Please select an image file"


def exif_tiff(path):
    """A 16-bit RGB TIFF of squares of random colours with two Exif tags, as
    a camera's converter writes one."""
    import numpy
    import OpenImageIO as oiio
    generator = numpy.random.default_rng(61)
    coarse = generator.random((16, 16, 3))
    pixels = numpy.kron(coarse, numpy.ones((16, 16, 1)))
    spec = oiio.ImageSpec(256, 256, 3, oiio.UINT16)
    spec.attribute("Exif:ExposureTime", 0.01)
    spec.attribute("Exif:FNumber", 2.8)
    output = oiio.ImageOutput.create(path)
    check(output is not None and output.open(path, spec), "OpenImageIO cannot write %s" % path)
    output.write_image((pixels * 65535).astype(numpy.uint16))
    output.close()
    return path


def dialog_box(driver, dialog):
    geometry = driver.geometry(dialog)
    return (geometry["X"], geometry["Y"], geometry["X"] + geometry["WIDTH"], geometry["Y"] + geometry["HEIGHT"])


def open_folder(driver, dialog, folder):
    """Types the folder into the dialog's name field and takes it: the dialog
    goes on to show what its filter lets through of the folder."""
    box = dialog_box(driver, dialog)
    driver.click(box[0] + (box[2] - box[0]) // 2, box[3] - 60)
    driver.key("ctrl+a")
    driver.type(folder + "/")
    wait_for_still(driver, driver.screenshot(), box)
    driver.key("Return")


def run(program, artefacts, psd, dds, pam):
    with tempfile.TemporaryDirectory(prefix="psd-dds-files-", ignore_cleanup_errors=True) as files, \
            program_session(program, artefacts, "psd-dds-home-") as session:
        listed, unlisted = os.path.join(files, "a"), os.path.join(files, "b")
        os.makedirs(listed)
        os.makedirs(unlisted)
        shutil.copy(psd, os.path.join(listed, "layers.psd"))
        shutil.copy(dds, os.path.join(listed, "texture.dds"))
        shutil.copy(pam, os.path.join(unlisted, "arbitrary.pam"))

        driver = session.driver
        app, window = session.start()
        empty = new_empty_project(driver, app, "Layered")

        def import_file(path, before, what):
            driver.focus(window)
            return import_until_shown(driver, app, path, empty, what, before=before, ended="",
                                      not_shown="no stack and material showed")

        def undo(what):
            """The view once Undo has emptied the stack again."""
            driver.key("ctrl+z")
            back = driver.wait_for(lambda: (lambda shot: shot if shot is not None and difference_share(
                region(shot, SPHERE_BOX), region(empty, SPHERE_BOX), 24) < 0.02 else None)(settled(driver, empty)),
                60)
            check(back is not None, "Undo did not empty the stack after the " + what)
            return back

        import_file(os.path.join(listed, "layers.psd"), empty, "psd")
        back = undo("PSD")
        import_file(os.path.join(listed, "texture.dds"), back, "dds")
        back = undo("DDS")
        tiff = exif_tiff(os.path.join(files, "exif16.tif"))
        logged = len(app.text().splitlines())
        import_file(tiff, back, "tiff")
        printed = [line for line in app.text().splitlines()[logged:] if "TIFF" in line and not line.startswith("[")]
        check(not printed, "the TIFF's import printed %d lines of libtiff's, the first: %s" % (len(printed),
                                                                                           printed[:1]))

        # The filter: the folder of a PSD and a DDS file lists them, the one
        # of a PAM file shows an empty list. Only the list is compared (the
        # folder's name shows above it).
        # (Last: a dialog closed while its name field's completion list shows
        # may take the next path typed into it for a completion.)
        driver.focus(window)
        driver.click(*IMPORT_BUTTON)
        dialog = driver.find_window(DIALOG_TITLE, 15)
        check(dialog is not None, "the image file dialog did not open")
        driver.focus(dialog)
        box = dialog_box(driver, dialog)
        # The names of the list's first two rows, below its header: blank
        # (the list's white) when it lists nothing, with dark letters when
        # it lists files.
        rows_box = (box[0] + 120, box[1] + 63, box[0] + 380, box[1] + 103)

        def listing(shot):
            return region(shot, rows_box).convert("L").getextrema()[0] < 128

        def shows(folder, listed_files, what):
            open_folder(driver, dialog, folder)
            shot = driver.wait_for(lambda: (lambda s: s if listing(s) == listed_files else None)(driver.screenshot()),
                                   15)
            if shot is None:
                driver.screenshot(what)
            return shot
        without = shows(unlisted, False, "dialog_pam_folder")
        check(without is not None, "the file dialog lists a file in the folder of a PAM file")
        driver.keep(without, "dialog_pam_folder")
        with_files = shows(listed, True, "dialog_psd_dds_folder")
        check(with_files is not None, "the file dialog lists no PSD or DDS file (its list stays as for a folder "
                                      "without photographs)")
        driver.keep(with_files, "dialog_psd_dds_folder")
        # The first Escape may close the name field's completion list only.
        for _ in range(3):
            driver.key("Escape")
            if driver.wait_for(lambda: driver.find_window(DIALOG_TITLE, 0.1) is None, 3):
                break
        check(driver.find_window(DIALOG_TITLE, 0.1) is None, "the dialog did not close")

        quit_without_qml_warnings(driver, app)
        return 0


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    program, artefacts, psd, dds, pam = sys.argv[1:]
    return run_test(lambda: run(program, artefacts, psd, dds, pam), artefacts, "the program's log")


if __name__ == "__main__":
    sys.exit(main())
