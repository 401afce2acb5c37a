#!/usr/bin/env python3
"""Runs `make test` and `make check` phase by phase and ends with one table
of where the time went.

    run_tests.py test   every tree built, every test run (what CI runs)
    run_tests.py check  the main tree built incrementally, then the tests
                        that may share the machine, in parallel

A phase is one command, or a few commands run side by side (a tree compiling
while scenarios that mostly wait run beside it). The run stops at the first
phase that fails; the table is printed either way.
"""
import os
import shlex
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JOBS = os.environ.get("JOBS") or str(os.cpu_count() or 2)
DEPS = os.environ.get("DEPS_DIR") or os.path.join(os.path.expanduser("~"), ".cache", "quillmere-deps")
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"]

# Labels of the CTest entries (see tests/CMakeLists.txt): "alone" marks what
# is held to a frame rate or a frame time and runs with nothing beside it;
# "waits" marks scenarios that mostly wait and may run while a tree compiles.
SHARED = "unit|gl|tools|devserver|package|e2e"
# Scenarios spend most of their time waiting on the client, the servers and
# the X server: three a core keep the cores busy.
SHARED_JOBS = str(3 * int(JOBS))


# The scenarios held to a frame rate or a frame time run with nothing of the
# run's own beside them; where the run may (as root), they also go before any
# other process of the machine, so that another job's busy core cannot slow
# their frames.
FIRST = ["nice", "-n", "-19"] if os.geteuid() == 0 else []


def ctest(tree, *args, xvfb=True, first=False):
    command = ["ctest", "--output-on-failure", *args]
    return {"argv": (FIRST if first else []) + (XVFB if xvfb else []) + command, "cwd": os.path.join(ROOT, tree)}


def make(*targets, side_by_side=False):
    """Make's targets; `side_by_side` builds them at once (each tree's build
    keeps its own jobs), so that one tree's links fill the others' gaps."""
    parallel = [f"-j{len(targets)}", "--output-sync=target"] if side_by_side else []
    return {"argv": ["make", "--no-print-directory", *parallel, *targets, f"JOBS={JOBS}", f"DEPS_DIR={DEPS}"],
            "cwd": ROOT}


def test_phases():
    return [
        ("build: main tree", [make("build")]),
        ("build: sanitizer and fuzz trees, beside the waiting scenarios",
         [make("build-asan", "build-tsan", "build-fuzz", side_by_side=True), ctest("build", f"-j{JOBS}", "-L", "waits")]),
        ("ctest: main tree, shared", [ctest("build", f"-j{SHARED_JOBS}", "-L", SHARED, "-LE", "alone|waits")]),
        ("ctest: main tree, alone", [ctest("build", "-L", "alone", first=True)]),
        # A fuzz smoke run ends after its runs or its seconds, whichever come
        # first, so it may share the machine.
        ("ctest: AddressSanitizer (unit, GL), beside the fuzz smoke",
         [ctest("build-asan", f"-j{JOBS}", "-L", "unit|gl"), ctest("build-fuzz", "-L", "fuzz", xvfb=False)]),
        ("ctest: ThreadSanitizer (unit)", [ctest("build-tsan", f"-j{JOBS}", "-L", "unit", xvfb=False)]),
    ]


def check_phases():
    return [
        ("build: main tree", [make("build")]),
        ("ctest: unit, GL, tools, shared scenarios",
         [ctest("build", f"-j{SHARED_JOBS}", "-L", "unit|gl|tools|e2e", "-LE", "alone")]),
    ]


def run_phase(commands):
    """Runs the commands side by side: the first one's output streams, the
    others' is kept and shown when they end. True when all succeeded."""
    first, *others = commands
    background = []
    for command in others:
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen(command["argv"], cwd=command["cwd"], stdout=log, stderr=subprocess.STDOUT)
        background.append((command, proc, log))
    ok = subprocess.run(first["argv"], cwd=first["cwd"]).returncode == 0
    for command, proc, log in background:
        ok = proc.wait() == 0 and ok
        log.seek(0)
        print(f"--- {shlex.join(command['argv'])} (in {os.path.relpath(command['cwd'], ROOT)}) ---", flush=True)
        sys.stdout.buffer.write(log.read())
        sys.stdout.flush()
    return ok


def print_table(rows):
    width = max(len(name) for name, _, _ in rows)
    print("\n" + "Phase".ljust(width) + "   Seconds  Result")
    for name, seconds, result in rows:
        print(f"{name.ljust(width)}  {seconds:8.1f}  {result}")
    total = sum(seconds for _, seconds, _ in rows)
    print(f"{'total'.ljust(width)}  {total:8.1f}", flush=True)


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else "test"
    phases = {"test": test_phases, "check": check_phases}[which]()
    rows = []
    ok = True
    if os.environ.get("BOOTSTRAP_STARTED"):
        rows.append(("bootstrap", time.time() - float(os.environ["BOOTSTRAP_STARTED"]), "ok"))
    for name, commands in phases:
        if not ok:
            rows.append((name, 0.0, "not run"))
            continue
        print(f"\n=== {name} ===", flush=True)
        started = time.monotonic()
        ok = run_phase(commands)
        rows.append((name, time.monotonic() - started, "ok" if ok else "FAILED"))
    print_table(rows)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
