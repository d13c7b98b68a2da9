"""The reports of the OpenGL gate's audit (tests/support/glaudit), preloaded
into the program: each OpenGL call site found outside the gate, its thread
and its stack, the stack's frames of the program named by addr2line."""
import glob
import os
import re
import subprocess

REPORT_VARIABLE = "TEV_GL_AUDIT_REPORT"
PRELOAD_VARIABLE = "TEV_E2E_PROGRAM_PRELOAD"

SITE = re.compile(r'^ungated (\S+) (work|switch) thread "(.*)"$')
FRAME = re.compile(r"^  #(\d+) (\S+)\+0x([0-9a-f]+)(?: (.*))?$")
COUNTS = re.compile(r"^counts calls (\d+) ungated (\d+) sites (\d+) gate (\w+)$")


class Site:
    def __init__(self, function, kind, thread):
        self.function = function
        # "work" (walks the other contexts' lists or links and frees its
        # own) or "switch" (a current context's switch or a fence)
        self.kind = kind
        self.thread = thread
        # (module, offset, symbol or None)
        self.frames = []

    def text(self, names):
        lines = ["%s (%s) on thread %s" % (self.function, self.kind, self.thread)]
        for module, offset, symbol in self.frames:
            name = names.get((module, offset)) or symbol or ""
            lines.append("    %s+0x%x %s" % (os.path.basename(module), offset, name))
        return "\n".join(lines)


class Report:
    """One process's report: its sites and its counts (None for a process
    that did not reach its exit)."""

    def __init__(self, path):
        self.path = path
        self.sites = []
        self.counts = None
        self.gate_told = False
        with open(path, encoding="utf-8", errors="replace") as handle:
            for line in handle:
                line = line.rstrip("\n")
                if line == "gate told":
                    self.gate_told = True
                elif SITE.match(line):
                    match = SITE.match(line)
                    self.sites.append(Site(match.group(1), match.group(2), match.group(3)))
                elif FRAME.match(line) and self.sites:
                    match = FRAME.match(line)
                    self.sites[-1].frames.append((match.group(2), int(match.group(3), 16), match.group(4)))
                elif COUNTS.match(line):
                    match = COUNTS.match(line)
                    self.counts = {"calls": int(match.group(1)), "ungated": int(match.group(2)),
                                   "sites": int(match.group(3)), "gate told": match.group(4) == "told"}


def reports(folder):
    return [Report(path) for path in sorted(glob.glob(os.path.join(folder, "audit-*.txt")))]


def environment(library, folder):
    """What the harness's environment takes for the program to run with the
    audit, its reports into `folder`."""
    return {PRELOAD_VARIABLE: library, REPORT_VARIABLE: os.path.join(folder, "audit-%p.txt")}


def frame_names(sites, program):
    """The function and line of each of the program's own frames, by
    (module, offset): the libraries name theirs in the report."""
    offsets = sorted({offset for site in sites for module, offset, _ in site.frames
                      if os.path.realpath(module) == os.path.realpath(program)})
    if not offsets:
        return {}
    result = subprocess.run(["addr2line", "-f", "-C", "-s", "-e", program] + ["0x%x" % o for o in offsets],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
    lines = result.stdout.splitlines()
    names = {}
    for index, offset in enumerate(offsets):
        if 2 * index + 1 < len(lines):
            function, place = lines[2 * index], lines[2 * index + 1]
            names[(program, offset)] = "%s (%s)" % (function, place)
    # The report names the program as it was started, maybe by another path.
    return {(module, offset): names[(program, offset)] for site in sites for module, offset, _ in site.frames
            if (program, offset) in names}


def describe(sites, program):
    names = frame_names(sites, program)
    return "\n".join(site.text(names) for site in sites)
