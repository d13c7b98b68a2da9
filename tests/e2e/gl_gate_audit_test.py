#!/usr/bin/env python3
"""The program's OpenGL work passes the process-wide gate, as the driver
sees it: the real program in a private X display, with the gate's audit
preloaded (tests/support/glaudit), walked through the windows and dialogs
of a fuzzer's run (ui_fuzz.py's case "windows_and_dialogs": Preferences, the
Export log, the bug report, the image file dialog, Help, RESOURCES undocked,
a starter material on the stack and the 3D view's Field of view moved in
Explore and Create). Fails on any GL work the audit saw outside the gate,
with its call sites: a draw, clear, bind, upload, read-back, mipmap, blit,
flush, swap or delete. A switch of the current context and a fence wait
walk nothing and are left out. The audit must have heard from the gate and
seen the program's calls, or the test fails too.

Usage: gl_gate_audit_test.py <program> <audit library> <artefacts folder>
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gl_audit  # noqa: E402


def main():
    program, library, artefacts = sys.argv[1:4]
    shutil.rmtree(artefacts, ignore_errors=True)
    reports_folder = os.path.join(artefacts, "audit")
    os.makedirs(reports_folder)
    env = dict(os.environ)
    env.update(gl_audit.environment(library, reports_folder))
    # The gate is on for this driver (llvmpipe before Mesa 23) whatever the
    # machine: the audit judges the program as it runs there.
    env["SORBEX_CRUCIVEL_GL_GATE"] = "on"
    fuzzer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ui_fuzz.py")
    walk = subprocess.run([sys.executable, fuzzer, "--program", program, "--artefacts",
                           os.path.join(artefacts, "walk"), "--case", "windows_and_dialogs"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(walk.stdout[-3000:])
    if walk.returncode != 0:
        print("FAILED: the walk of the windows and dialogs did not end well (artefacts in %s)" % artefacts)
        return 1
    reports = gl_audit.reports(reports_folder)
    told = [report for report in reports if report.gate_told]
    if not told:
        print("FAILED: no run of the program had the gate tell the audit its levels (reports: %s)"
              % [r.path for r in reports])
        return 1
    ungated = [site for report in told for site in report.sites if site.kind == "work"]
    if ungated:
        print("FAILED: %d call sites of GL work outside the gate:\n%s"
              % (len(ungated), gl_audit.describe(ungated, program)))
        print("the audit's reports are in", reports_folder)
        return 1
    switches = sum(1 for report in told for site in report.sites if site.kind == "switch")
    print("no GL work outside the gate in %d runs of the program (%d sites of context switches and fences "
          "outside it)" % (len(told), switches))
    shutil.rmtree(artefacts, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
