"""What the end-to-end drivers share: their command line, how the monitor is
launched with the simulated sensor preloaded (natively, under a sanitizer
runtime or under qemu-user), and the unittest entry point.

Command line: --monitor BIN --sim LIB [--preload-first LIB] [--launcher=ARG ...]
[unittest names...]. Exits 77 (CTest's skip) when every selected test skipped.
"""

import argparse
import os
import sys
import unittest

OPTS = None  # the parsed command line, set by main()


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


def main(doc):
    global OPTS
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--sim", required=True)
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
