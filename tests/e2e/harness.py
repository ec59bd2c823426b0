"""What the end-to-end drivers share: their command line, how the monitor is
launched with the simulated sensor preloaded (natively, under a sanitizer
runtime or under qemu-user), the simulator's transfer log, and the unittest
entry point.

Command line: --monitor BIN --sim LIB [--view BIN] [--preload-first LIB] [--launcher=ARG ...]
[unittest names...]. Exits 77 (CTest's skip) when every selected test skipped.
"""

import argparse
import os
import sys
import unittest

OPTS = None  # the parsed command line, set by main()
DEVICE_LINK = "/memfd:mpu6050-sim"  # how the simulated device file appears in /proc/PID/fd


def on_launcher():
    """True when the monitor runs under an emulator (cross builds)."""
    return bool(OPTS.launcher)


def clean_env():
    """The caller's environment without simulator, preload or sanitizer settings."""
    return {k: v for k, v in os.environ.items()
            if not k.startswith(("MPU_SIM_", "LD_PRELOAD", "ASAN_", "UBSAN_"))}


def monitor_argv(env):
    """The monitor's argv with the simulator preloaded; sets LD_PRELOAD in env
    natively, or hands it to the emulator under a launcher."""
    preload = ":".join(OPTS.preload_first + [OPTS.sim])
    if on_launcher():
        return OPTS.launcher + ["-E", "LD_PRELOAD=" + preload, OPTS.monitor]
    env["LD_PRELOAD"] = preload
    return [OPTS.monitor]


def stop(proc):
    """Kills proc if it still runs, closes its pipes and reaps it."""
    if proc is None:
        return
    if proc.poll() is None:
        proc.kill()
    for pipe in (proc.stdout, proc.stderr):
        if pipe is not None:
            pipe.close()
    proc.wait()


class Transfer:
    """One line of the simulator's log."""

    def __init__(self, line):
        t, self.kind, reg, value, self.result = line.split()
        self.time = float(t)
        self.reg = None if reg == "-" else int(reg, 0)
        self.value = None if value == "-" else int(value, 0)


def read_log(path):
    """The simulator's log as Transfers. A last line still being written is
    left out."""
    with open(path, encoding="ascii") as f:
        return [Transfer(line) for line in f if line.endswith("\n") and line.strip()]


def sim_exit_count(log):
    """The tick count at which the simulator ended the process, or None."""
    ends = [t.value for t in log if t.kind == "exit"]
    return ends[-1] if ends else None


def main(doc):
    global OPTS
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--view")  # mpu6050-view, for its end-to-end tests
    parser.add_argument("--preload-first", action="append", default=[])
    parser.add_argument("--launcher", action="append", default=[])
    OPTS, rest = parser.parse_known_args()
    OPTS.launcher = [w for w in OPTS.launcher if w]
    OPTS.preload_first = [p for p in OPTS.preload_first if p]
    prog = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = prog.result
    if result.wasSuccessful() and result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
