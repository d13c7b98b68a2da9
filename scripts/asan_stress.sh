#!/usr/bin/env bash
# Runs the sanitizer build's test programs that start OpenGL or threads many
# times over, a few at a time, beside a busy loop on every processor, and
# prints every run that did not end with 0 and where its log is. A fault that
# shows once in a hundred runs (a crash at exit, a leak check that fails) shows
# here, where one CI run would pass by luck.
#
# Each run is the test as CTest runs it in that build: its command, working
# folder, environment (ASAN_OPTIONS, LSAN_OPTIONS and their suppressions) and
# time limit are read from `ctest --show-only=json-v1`, and it gets an X
# display of its own (tests/support/own-display), as scripts/test.sh gives.
#
#   scripts/asan_stress.sh [build folder]        (default: build-asan)
#
# <logs>/runs.txt has a line for each finished run: the test, the run's
# number, its exit status and its seconds.
#
# TEV_STRESS_RUNS    runs of each program (20)
# TEV_STRESS_JOBS    runs at the same time (4)
# TEV_STRESS_BUSY    busy loops beside them (one per processor)
# TEV_STRESS_TESTS   the CTest names to run, separated by spaces (the
#                    programs that start OpenGL, the engine's worker pool or
#                    other threads of their own; see `default_tests` below)
# The build folder must be built; the logs go to <build>/stress/<time>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build-asan}" && pwd)"
runs="${TEV_STRESS_RUNS:-20}"
jobs="${TEV_STRESS_JOBS:-4}"
busy="${TEV_STRESS_BUSY:-$(nproc)}"
# The programs named in the first line start OpenGL and threads of their own
# (the 3D view's render thread, the surface service, the asynchronous
# dispatcher's pool); the others load the engine, which starts its worker pool.
default_tests="app_tweaks app_gui app_viewport_scene app_main unshader crucgui_qml
  app_tweaks_qml app_stack app_export app_colorvariations app_thumbnails metacompositing renderablebase
  sorbex engine engineblend linker nimbra filters filterpackages content cooker assets"
read -r -d '' -a tests <<< "${TEV_STRESS_TESTS:-$default_tests}" || true

if ! grep -q '^TEV_SANITIZE:STRING=address$' "$build/CMakeCache.txt" 2> /dev/null; then
  echo "asan_stress: $build is not a build folder configured with -DTEV_SANITIZE=address" >&2
  exit 2
fi

logs="$build/stress/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
(cd "$build" && ctest --show-only=json-v1) > "$logs/tests.json"

busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
}
runner=""
trap stop_busy EXIT
# The runs are sessions of their own (each ends with its process group); the
# runner ends those still going when it is stopped.
trap '[[ -n "$runner" ]] && kill "$runner" 2> /dev/null && wait "$runner"; exit 143' TERM INT
for ((i = 0; i < busy; ++i)); do
  bash -c 'while :; do :; done' &
  busy_pids+=($!)
done

echo "asan_stress: ${#tests[@]} programs x $runs runs, $jobs at a time, beside $busy busy loops; logs in $logs"
export LIBGL_ALWAYS_SOFTWARE=1
python3 - "$logs" "$runs" "$jobs" "$root/tests/support/own-display" "${tests[@]}" << 'EOF' &
import json
import os
import signal
import subprocess
import threading
import sys
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

logs, runs, jobs, own_display = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
wanted = sys.argv[5:]
with open(os.path.join(logs, "tests.json")) as f:
    known = {test["name"]: test for test in json.load(f)["tests"]}
missing = [name for name in wanted if name not in known]
if missing:
    sys.exit("asan_stress: no such test in this build: " + " ".join(missing))


def prepared(test):
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    environment = dict(os.environ)
    for entry in properties.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        environment[key] = value
    command = list(test["command"])
    # The tests that need no display of their own share the suite's one in
    # scripts/test.sh; here every run has its own.
    if command[0] != own_display:
        command.insert(0, own_display)
    folder = properties.get("WORKING_DIRECTORY") or os.path.dirname(test["command"][0])
    return command, environment, folder, float(properties.get("TIMEOUT", 1500))


running = set()
running_lock = threading.Lock()
stopping = False


def stop(signum, frame):
    global stopping
    with running_lock:
        stopping = True
        for process in running:
            os.killpg(process.pid, signal.SIGTERM)
    os._exit(143)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)


def run(name, index):
    command, environment, folder, timeout = prepared(known[name])
    log = os.path.join(logs, f"{name}.{index:02d}.log")
    started = time.monotonic()
    with open(log, "wb") as out:
        with running_lock:
            if stopping:
                return name, index, "stopped", 0.0, log
            process = subprocess.Popen(command, cwd=folder, env=environment, stdout=out,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            running.add(process)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            status = "timeout"
        with running_lock:
            running.discard(process)
    return name, index, status, time.monotonic() - started, log


work = [(name, index) for index in range(1, runs + 1) for name in wanted]
failures = []
seconds_of = {name: [] for name in wanted}
started = time.monotonic()
# Every finished run is also a line of runs.txt, so that a run stopped before
# its end still says what it saw.
with ThreadPoolExecutor(max_workers=jobs) as pool, open(os.path.join(logs, "runs.txt"), "w") as record:
    pending = [pool.submit(run, name, index) for name, index in work]
    for done, future in enumerate(as_completed(pending), 1):
        name, index, status, seconds, log = future.result()
        seconds_of[name].append(seconds)
        print(f"{name} {index} {status} {seconds:.0f}", file=record, flush=True)
        if status != 0:
            failures.append(name)
            with open(log, errors="replace") as f:
                lines = [line.rstrip() for line in f if "Tracer caught" in line or "ERROR: " in line
                         or "SUMMARY: " in line or "LeakSanitizer has encountered" in line]
            tail = ("\n    " + "\n    ".join(lines[:4])) if lines else ""
            print(f"FAILED {name} run {index}: exit {status} after {seconds:.0f} s, log {log}{tail}", flush=True)
        if done % 20 == 0:
            print(f"asan_stress: {done} of {len(work)} runs done, {len(failures)} failed, "
                  f"{time.monotonic() - started:.0f} s", flush=True)

print(f"asan_stress: {len(work)} runs in {time.monotonic() - started:.0f} s, {len(failures)} did not end with 0")
for name in wanted:
    times = seconds_of[name]
    print(f"  {name}: {failures.count(name)} of {runs} failed, {sum(times) / len(times):.0f} s a run on average")
sys.exit(1 if failures else 0)
EOF
runner=$!
wait "$runner"
