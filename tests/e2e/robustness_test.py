#!/usr/bin/env python3
"""Robustness of the real mpu6050-monitor with the simulated sensor (sim/)
preloaded: a closed standard output, close-on-exec descriptors and signal
dispositions, checked from outside through /proc and the simulator's log.

Usage: robustness_test.py --monitor BIN --sim LIB [--preload-first LIB]
                          [--launcher=ARG ...] [unittest names...]

The options are those of harness.py. Under a launcher
(qemu-user) /proc shows the emulator's process: its own descriptors are left
out, and the signal dispositions (it handles every signal itself) are not
checked. Exits 77 when every selected test was skipped.
"""

import os
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import DEVICE_LINK, on_launcher, read_log, sim_exit_count
from model import TICK_READS


O_CLOEXEC = 0o2000000  # the kernel's flag bit, as /proc/PID/fdinfo shows it (octal)
TIMER_LINK = "anon_inode:[timerfd]"


def default_signals():
    """In the child before exec: every disposition default and nothing
    blocked, so what /proc shows afterwards is the program's own doing."""
    for sig in signal.valid_signals():
        try:
            signal.signal(sig, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL, SIGSTOP and the ones the C library reserves
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


class Monitor:
    """The monitor under the simulator, which ends it after `ticks` ticks."""

    def __init__(self, testcase, ticks, close_stdout=False, log=True):
        tmp = tempfile.TemporaryDirectory(prefix="mpu-robust-")
        testcase.addCleanup(tmp.cleanup)
        self.log_path = os.path.join(tmp.name, "transfers.log")
        env = harness.clean_env()
        env["MPU_SIM_TICKS"] = str(ticks)
        if log:  # the simulator's own descriptor, open beside the program's
            env["MPU_SIM_LOG"] = self.log_path
        # A sanitizer runtime catches SIGSEGV, SIGBUS and SIGFPE by default;
        # the dispositions under test are the program's.
        env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"
        env["UBSAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"
        argv = harness.monitor_argv(env)
        if close_stdout:
            argv = ["/bin/sh", "-c", 'exec "$@" >&-', "sh"] + argv
        self.argv, self.env = argv, env
        self.proc = None
        testcase.addCleanup(self.kill)

    def start(self, stdout):
        self.proc = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=subprocess.PIPE, preexec_fn=default_signals)
        return self.proc

    def fds(self):
        """{descriptor: link target} of the running program."""
        base = "/proc/%d/fd" % self.proc.pid
        links = {}
        for name in os.listdir(base):
            try:
                links[int(name)] = os.readlink(os.path.join(base, name))
            except FileNotFoundError:
                pass  # closed meanwhile
        return links

    def wait_for_start(self, testcase):
        """Waits until the device and the timer are open (the loop is about
        to tick) and returns fds()."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                testcase.fail("ended early: %r" % self.proc.stderr.read())
            links = self.fds()
            targets = list(links.values())
            if any(t.startswith(DEVICE_LINK) for t in targets) and TIMER_LINK in targets:
                return links
            time.sleep(0.02)
        testcase.fail("the device and the timer were not open within 30 s")

    def log(self):
        return read_log(self.log_path)

    def kill(self):
        harness.stop(self.proc)


def device_fd(links):
    found = [fd for fd, target in links.items() if target.startswith(DEVICE_LINK)]
    assert len(found) == 1, links
    return found[0]


def fd_flags(pid, fd):
    with open("/proc/%d/fdinfo/%d" % (pid, fd), encoding="ascii") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return int(fields["flags"].strip(), 8)


def signal_masks(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return {k: int(fields[k].strip(), 16) for k in ("SigBlk", "SigIgn", "SigCgt")}


def signal_names(mask):
    return [signal.Signals(n).name if n in signal.Signals._value2member_map_ else str(n)
            for n in range(1, 65) if mask >> (n - 1) & 1]


class ClosedStdoutTest(unittest.TestCase):
    def test_report_lines_never_reach_the_device_and_the_loop_goes_on(self):
        ticks = 300
        m = Monitor(self, ticks=100000, close_stdout=True)
        m.start(stdout=None)
        links = m.wait_for_start(self)
        dev = device_fd(links)
        self.assertNotIn(dev, (0, 1, 2), links)
        self.assertEqual(links.get(1), "/dev/null", links)
        # It keeps ticking (the log is written at each tick's start).
        deadline = time.monotonic() + 60
        while sum(1 for t in m.log() if t.kind == "read") < len(TICK_READS) * ticks:
            if m.proc.poll() is not None:
                self.fail("ended early: %r" % m.proc.stderr.read())
            self.assertLess(time.monotonic(), deadline, "not %d ticks within 60 s" % ticks)
            time.sleep(0.05)
        self.assertIsNone(m.proc.poll())
        # The simulated device is a memory file: a report line written to it
        # would make it grow. Nor does the sensor see any transfer but reads
        # after the wake-up.
        self.assertEqual(os.stat("/proc/%d/fd/%d" % (m.proc.pid, dev)).st_size, 0)
        log = m.log()
        self.assertEqual([(t.kind, t.reg, t.value) for t in log if t.kind == "open"], [("open", None, dev)])
        self.assertEqual([(t.kind, t.reg, t.value) for t in log if t.kind not in ("slave", "read", "open")],
                         [("write", 0x6B, 0x00)])


class DescriptorTest(unittest.TestCase):
    def test_every_descriptor_the_program_opens_is_close_on_exec(self):
        m = Monitor(self, ticks=100000, log=False)
        m.start(stdout=subprocess.DEVNULL)
        links = m.wait_for_start(self)
        opened = {fd: t for fd, t in links.items() if fd > 2}
        if on_launcher():
            # The emulator keeps descriptors of its own: only the program's.
            opened = {fd: t for fd, t in opened.items() if t.startswith(DEVICE_LINK) or t == TIMER_LINK}
        self.assertEqual(sorted(t.split(" ")[0] for t in opened.values()), sorted([DEVICE_LINK, TIMER_LINK]))
        for fd, target in opened.items():
            with self.subTest(fd=fd, target=target):
                self.assertTrue(fd_flags(m.proc.pid, fd) & O_CLOEXEC, "descriptor %d (%s)" % (fd, target))


class SignalTest(unittest.TestCase):
    def test_no_handler_nothing_ignored_and_sigpipe_ends_it(self):
        m = Monitor(self, ticks=100000)
        proc = m.start(stdout=subprocess.PIPE)
        m.wait_for_start(self)
        self.assertTrue(proc.stdout.readline().startswith(b"Temp : "))
        if not on_launcher():  # the emulator handles every signal itself
            masks = signal_masks(proc.pid)
            for name, mask in masks.items():
                self.assertEqual(mask, 0, "%s: %s" % (name, signal_names(mask)))
        proc.stdout.close()  # the only reader is gone: the next write raises SIGPIPE
        proc.wait(timeout=30)
        err = proc.stderr.read()
        self.assertEqual(proc.returncode, -signal.SIGPIPE, err)
        self.assertIsNone(sim_exit_count(m.log()), "ran to the tick limit")


if __name__ == "__main__":
    harness.main(__doc__)
