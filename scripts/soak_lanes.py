#!/usr/bin/env python3
"""Splits the tests that run alone in the suite over K lanes for scripts/soak.sh.

Reads CTest's JSON list of tests (ctest --show-only=json-v1) on its input and
prints, one line each, the tests labelled "timing" (they run last, alone),
then the tests of each lane, names joined by "|". The longest go first, by
CTest's record of their last times, each to the lane with the least work so
far.

Usage, in the build folder: ctest --show-only=json-v1 | soak_lanes.py K
"""
import json
import sys

COST_DATA = "Testing/Temporary/CTestCostData.txt"
UNKNOWN_COST = 60.0


def recorded_costs(path=COST_DATA):
    costs = {}
    try:
        with open(path) as data:
            for line in data:
                parts = line.split()
                # CTest records a time of 0 for a test whose last run failed.
                if len(parts) == 3 and float(parts[2]) > 0:
                    costs[parts[0]] = float(parts[2])
    except OSError:
        pass
    return costs


def prop(test, name, default):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def split(tests, lanes, costs):
    """The timing tests, and the other tests that run alone spread over lanes."""
    serial = [t for t in tests if prop(t, "RUN_SERIAL", False)]
    timing = [t["name"] for t in serial if "timing" in prop(t, "LABELS", [])]
    alone = [t["name"] for t in serial if "timing" not in prop(t, "LABELS", [])]
    # A test without a record counts as long as the recorded ones on average.
    known = [costs[n] for n in alone if n in costs]
    unknown = sum(known) / len(known) if known else UNKNOWN_COST
    work = [0.0] * lanes
    names = [[] for _ in range(lanes)]
    for name in sorted(alone, key=lambda n: -costs.get(n, unknown)):
        k = work.index(min(work))
        work[k] += costs.get(name, unknown)
        names[k].append(name)
    return timing, names


def main():
    lanes = int(sys.argv[1])
    timing, names = split(json.load(sys.stdin)["tests"], lanes, recorded_costs())
    print("|".join(timing))
    for group in names:
        print("|".join(group))


if __name__ == "__main__":
    main()
