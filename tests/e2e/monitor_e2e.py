#!/usr/bin/env python3
"""End-to-end tests: the real mpu6050-monitor binary against the simulated
sensor (sim/), which is preloaded into it and configured through MPU_SIM_*.
What the program must print comes from model.py.

Usage: monitor_e2e.py --monitor BIN --sim LIB [--preload-first LIB]
                      [--launcher=ARG ...] [unittest names...]

--launcher repeats once per word of the emulator command (qemu-aarch64 -L
SYSROOT); the preload is then passed with the emulator's -E. Exits 77 when
every selected test was skipped.
"""

import math
import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import on_launcher, read_log, sim_exit_count
from model import GYRO_READS, TEMP_READS, TICK_READS, Sample, expected_run, scenario, tick_reads


# ----------------------------------------------------------------- running the program

def tick_times(log):
    """Times of the reads that start a tick (TempOut high byte)."""
    return [t.time for t in log if t.kind == "read" and t.reg == 0x41]


class Monitor:
    """The monitor under the simulator, with the scenario written to a file."""

    def __init__(self, testcase, samples=(), **sim):
        self.dir = tempfile.TemporaryDirectory(prefix="mpu-e2e-")
        testcase.addCleanup(self.dir.cleanup)
        self.log_path = os.path.join(self.dir.name, "transfers.log")
        scenario_path = os.path.join(self.dir.name, "scenario")
        with open(scenario_path, "w", encoding="ascii") as f:
            f.write(scenario(samples, "written by the end-to-end tests"))
        self.sim = {"SCENARIO": scenario_path, "LOG": self.log_path}
        self.sim.update({k.upper(): str(v) for k, v in sim.items()})
        self.proc = None
        testcase.addCleanup(self.kill)

    def argv_env(self):
        env = harness.clean_env()
        env.update({"MPU_SIM_" + k: v for k, v in self.sim.items()})
        return harness.monitor_argv(env), env

    def start(self, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        argv, env = self.argv_env()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=stderr)
        return self.proc

    def run(self, timeout=60, stdout=subprocess.PIPE):
        """Runs to the end (the simulator's tick limit or a failure)."""
        proc = self.start(stdout=stdout)
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err

    def log(self):
        return read_log(self.log_path)

    def kill(self):
        harness.stop(self.proc)


def device_reads(log):
    """The read transfers grouped into ticks (a tick starts at register 0x41)."""
    ticks = []
    for t in log:
        if t.kind == "read":
            if t.reg == 0x41 or not ticks:
                ticks.append([])
            ticks[-1].append(t)
    return ticks


# ----------------------------------------------------------------- tests

def varied_samples(count):
    """Deterministic samples over every full-scale range, with the extremes,
    a zero acceleration (the filter skips that update) and the sensor turned
    over, so the attitude and every number's sign and width move."""
    import random
    rnd = random.Random(6050)
    samples = []
    for i in range(count):
        cfg_a = (i // 7 % 4) << 3
        cfg_g = (i // 11 % 4) << 3
        accel = [rnd.randint(-4000, 4000), rnd.randint(-4000, 4000), rnd.randint(8000, 16000)]
        if i >= count // 2:
            accel[2] = -accel[2]  # upside down for the second half
        gyro = [rnd.randint(-3000, 3000) for _ in range(3)]
        # Unused configuration bits must not change the scale.
        samples.append(Sample(accel, rnd.randint(-12000, 12000), gyro,
                              cfg_a | (0xE7 if i % 5 == 0 else 0), cfg_g | (0x07 if i % 3 == 0 else 0)))
    samples[3] = Sample([-32768, 32767, -32768], -32768, [32767, -32768, 32767], 0x18, 0x18)
    samples[4] = Sample([0, 0, 0], 32767, [0, 0, 0], 0x00, 0x00)
    samples[5] = Sample([0, 0, 0], 0, [100, -100, 50], 0x08, 0x08)
    return samples


class OutputTest(unittest.TestCase):
    def test_every_line_matches_the_sensor_model(self):
        samples = varied_samples(400)
        m = Monitor(self, samples, ticks=len(samples))
        code, out, err = m.run()
        self.assertEqual(code, 0, err)
        self.assertEqual(sim_exit_count(m.log()), len(samples))
        want, _ = expected_run(samples)
        got_lines, want_lines = out.splitlines(), want.splitlines()
        self.assertEqual(len(got_lines), len(want_lines))
        for i, (got, exp) in enumerate(zip(got_lines, want_lines)):
            self.assertEqual(got, exp, "line %d (tick %d)" % (i + 1, i // 4 + 1))
        self.assertEqual(out, want)
        self.assertEqual(err, b"")

    def test_transfers_are_the_wake_up_then_sixteen_reads_per_tick(self):
        ticks = 25
        m = Monitor(self, [Sample([1, 2, 3], 4, [5, 6, 7])], ticks=ticks)
        code, _, err = m.run()
        self.assertEqual(code, 0, err)
        got = [(t.kind, t.reg, t.value, t.result) for t in m.log() if t.kind != "open"]
        want = [("slave", 0x68, None, "ok"), ("slave", 0x68, None, "ok"), ("write", 0x6B, 0x00, "ok")]
        for _ in range(ticks):
            for reg in TICK_READS:
                want.append(("slave", 0x68, None, "ok"))
                want.append(("read", reg, None, "ok"))
        want.append(("slave", 0x68, None, "ok"))  # the tick after the last: the simulator ends it
        want.append(("exit", None, ticks, "ok"))
        got = [(k, r, v if k != "read" else None, res) for k, r, v, res in got]
        self.assertEqual(got, want)
        opens = [t for t in m.log() if t.kind == "open"]
        self.assertEqual(len(opens), 1)
        self.assertEqual(opens[0].result, "ok")


class StartupFailureTest(unittest.TestCase):
    CASES = [
        # simulator setting, first line on stderr, device opened
        ({"open_errno": "ENOENT"}, "panic: open /dev/i2c-1: no such file or directory", False),
        ({"open_errno": "EACCES"}, "panic: open /dev/i2c-1: permission denied", False),
        ({"slave_errno": "EBUSY"}, "panic: device or resource busy", True),
        ({"wake_errno": "ENXIO"}, "panic: no such device or address", True),
        ({"wake_errno": "EREMOTEIO"}, "panic: remote I/O error", True),
    ]

    def test_each_failure_panics_with_its_text_and_status_2(self):
        for setting, first_line, opened in self.CASES:
            with self.subTest(setting=setting):
                m = Monitor(self, **setting)
                code, out, err = m.run(timeout=30)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, b"")
                self.assertEqual(err.decode().split("\n", 1)[0], first_line)
                log = m.log()
                opens = [t for t in log if t.kind == "open"]
                self.assertEqual(len(opens), 1)
                self.assertEqual(opens[0].result == "ok", opened)
                self.assertFalse([t for t in log if t.kind == "read"], "no tick may start")
                if opened:
                    # The descriptor that was handed out is closed again.
                    closes = [t for t in log if t.kind == "close"]
                    self.assertEqual([c.value for c in closes], [opens[0].value])
                if "wake_errno" in setting:
                    writes = [t for t in log if t.kind == "write"]
                    self.assertEqual([(w.reg, w.value, w.result) for w in writes],
                                     [(0x6B, 0x00, setting["wake_errno"])])


class MidRunFailureTest(unittest.TestCase):
    def test_a_failed_read_costs_only_its_own_call_in_its_own_tick(self):
        samples = []
        for i in range(10):
            samples.append(Sample([1000 + 300 * i, -2000 + 100 * i, 15000 - 50 * i], -3000 + 40 * i,
                                  [900 - 200 * i, 300 + 50 * i, -700 + 90 * i], 0x08, 0x00))
        # (tick, index of the failing read within the tick's full order, errno).
        # Ticks before the failing one have read all 16 registers.
        placed = [(2, 0, "EIO"),         # temperature, high byte
                  (3, 2 + 3, "ENXIO"),   # acceleration Y, low byte
                  (4, 16 - 1, "EIO"),    # gyroscope configuration
                  (6, 2 + 6, "EREMOTEIO"),  # acceleration configuration
                  (7, 1, "ETIMEDOUT"),   # temperature, low byte
                  (8, 2 + 7, "EIO")]     # gyroscope X, high byte
        by_tick = {t: (i, e) for t, i, e in placed}
        faults, n = {}, 1
        for t in range(1, len(samples) + 1):
            if t in by_tick:
                idx, name = by_tick[t]
                faults[n + idx] = name
            regs, _ = tick_reads(n, set(faults))
            n += len(regs)
        read_faults = ",".join("%d:%s" % (k, v) for k, v in sorted(faults.items()))

        m = Monitor(self, samples, ticks=len(samples), read_errno=read_faults)
        code, out, err = m.run()
        self.assertEqual(code, 0, err)
        want, want_reads = expected_run(samples, set(faults))
        self.assertEqual(out.decode().splitlines(), want.decode().splitlines())

        # What each failure means for the lines of its tick, said plainly.
        lines = out.decode().splitlines()
        tick = lambda t: lines[4 * (t - 1):4 * t]
        self.assertEqual(tick(2)[0], "Temp :   0.00 \u00b0C")
        self.assertNotEqual(tick(3)[0], "Temp :   0.00 \u00b0C")
        self.assertEqual(tick(3)[1], "Accel: X=   0.000  Y=   0.000  Z=   0.000")
        self.assertEqual(tick(3)[3], tick(2)[3], "a failed acceleration read leaves the attitude")
        self.assertEqual(tick(6)[3], tick(5)[3])
        self.assertEqual(tick(4)[2], "Gyro : X=   0.000  Y=   0.000  Z=   0.000")
        self.assertNotEqual(tick(5)[2], "Gyro : X=   0.000  Y=   0.000  Z=   0.000")
        self.assertEqual(tick(8)[2], "Gyro : X=   0.000  Y=   0.000  Z=   0.000")

        # The failing call stops at its failure; the next call and tick read afresh.
        got_reads = [[t.reg for t in ticked] for ticked in device_reads(m.log())]
        self.assertEqual(got_reads[:len(samples)], want_reads)
        self.assertEqual(got_reads[2], TEMP_READS + [0x3B, 0x3C, 0x3D, 0x3E] + GYRO_READS)
        self.assertEqual(got_reads[3], TICK_READS)  # tick 4, after the one that failed
        failed = [(t.reg, t.result) for t in m.log() if t.kind == "read" and t.result != "ok"]
        self.assertEqual(failed, [(0x41, "EIO"), (0x3E, "ENXIO"), (0x1B, "EIO"), (0x1C, "EREMOTEIO"),
                                  (0x42, "ETIMEDOUT"), (0x43, "EIO")])


class PacingTest(unittest.TestCase):
    """Timing on a real clock: medians with generous bounds, so a loaded
    machine passes; skipped under an emulator, whose timing is its own."""

    PERIOD = 0.001

    def setUp(self):
        if on_launcher():
            self.skipTest("timing is not meaningful under an emulator")

    def test_ticks_follow_a_fixed_one_millisecond_grid(self):
        ticks = 2500
        m = Monitor(self, ticks=ticks)
        code, _, err = m.run(stdout=subprocess.DEVNULL)
        self.assertEqual(code, 0, err)
        times = tick_times(m.log())
        self.assertEqual(len(times), ticks)
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertAlmostEqual(statistics.median(gaps), self.PERIOD, delta=0.1 * self.PERIOD)
        # On a grid: each tick's phase against the grid stays put. A loop that
        # sleeps a period after its work drifts through all phases.
        phases = [((t - times[0]) % self.PERIOD) / self.PERIOD * 2 * math.pi for t in times]
        center = math.atan2(sum(map(math.sin, phases)), sum(map(math.cos, phases)))
        off = [abs(math.remainder(p - center, 2 * math.pi)) / (2 * math.pi) * self.PERIOD for p in phases]
        self.assertLess(statistics.median(off), 0.15 * self.PERIOD)
        # Most grid points served (a loaded machine misses some, and they are
        # not made up for).
        span = round((times[-1] - times[0]) / self.PERIOD) + 1
        self.assertLess(span, ticks * 2)

    def test_blocked_output_leaves_no_backlog_of_ticks(self):
        ticks, pause = 1500, 1.0
        m = Monitor(self, ticks=ticks)
        proc = m.start()
        errs = []
        drain = threading.Thread(target=lambda: errs.append(proc.stderr.read()))
        drain.start()
        time.sleep(pause)  # the reader pauses; the pipe fills and the program blocks
        out = proc.stdout.read()
        proc.wait(timeout=60)
        drain.join()
        self.assertEqual(proc.returncode, 0, errs)
        self.assertEqual(len(out.splitlines()), 4 * ticks)
        times = tick_times(m.log())
        gaps = [b - a for a, b in zip(times, times[1:])]
        stall = max(range(len(gaps)), key=gaps.__getitem__)
        self.assertGreater(gaps[stall], 0.3, "the output never blocked")
        resumed = times[stall + 1]
        window = 0.2
        after = [t for t in times[stall + 1:] if t < resumed + window]
        # Blocked for gaps[stall] s, a backlog would be hundreds of ticks.
        self.assertLess(len(after), window / self.PERIOD * 1.25 + 3)

    def test_a_slow_bus_runs_ticks_back_to_back_without_extra_transfers(self):
        latency_us, ticks = 100, 300
        m = Monitor(self, ticks=ticks, latency_us=latency_us)
        code, _, err = m.run(stdout=subprocess.DEVNULL)
        self.assertEqual(code, 0, err)
        log = [t for t in m.log() if t.kind in ("slave", "read", "write")]
        # Start-up, then each tick exactly its 16 selections and 16 reads.
        self.assertEqual([t.kind for t in log[:3]], ["slave", "slave", "write"])
        body = log[3:-1]  # the last selection belongs to the tick the simulator ends
        self.assertEqual(len(body), 32 * ticks)
        self.assertEqual([t.reg for t in body if t.kind == "read"], TICK_READS * ticks)
        self.assertEqual({t.reg for t in body if t.kind == "slave"}, {0x68})
        # A tick takes longer than the period...
        starts = [t.time for t in body[0::32]]
        self.assertGreater(min(b - a for a, b in zip(starts, starts[1:])), 16 * latency_us * 1e-6)
        # ...and the next one starts as soon as the last one is done.
        idle = [body[i + 32].time - body[i + 31].time for i in range(0, len(body) - 32, 32)]
        self.assertLess(statistics.median(idle), 0.25 * self.PERIOD)


class ConsumerTest(unittest.TestCase):
    def test_a_closed_pipe_ends_the_program_by_sigpipe(self):
        m = Monitor(self, ticks=100000)
        proc = m.start()
        head = subprocess.Popen(["head", "-n", "8"], stdin=proc.stdout, stdout=subprocess.PIPE)
        proc.stdout.close()  # head holds the only read end
        out, _ = head.communicate(timeout=30)
        proc.wait(timeout=30)
        err = proc.stderr.read()
        self.assertEqual(len(out.splitlines()), 8)
        self.assertEqual(proc.returncode, -signal.SIGPIPE, err)
        self.assertIsNone(sim_exit_count(m.log()))

    def test_a_full_device_on_stdout_does_not_stop_it(self):
        ticks = 300
        m = Monitor(self, ticks=ticks)
        with open("/dev/full", "wb") as full:
            code, _, err = m.run(stdout=full)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, b"")
        self.assertEqual(sim_exit_count(m.log()), ticks)


class ResourceTest(unittest.TestCase):
    def test_memory_and_descriptors_stay_flat_over_twenty_thousand_ticks(self):
        ticks = 20000
        m = Monitor(self, ticks=ticks, motion="wobble:30,2", log="")
        proc = m.start(stdout=subprocess.DEVNULL)
        samples = []
        time.sleep(1.0)  # past start-up
        while proc.poll() is None:
            try:
                with open("/proc/%d/status" % proc.pid, encoding="ascii") as f:
                    status = dict(line.split(":", 1) for line in f)
                fds = sorted(os.readlink("/proc/%d/fd/%s" % (proc.pid, fd))
                             for fd in os.listdir("/proc/%d/fd" % proc.pid))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                break  # ended between the checks
            samples.append((int(status["VmRSS"].split()[0]), int(status["VmHWM"].split()[0]), fds))
            time.sleep(0.5)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)  # the simulator ended it after all ticks
        self.assertGreater(len(samples), 10)
        rss = [s[0] for s in samples]
        slack_kib = 4096 if on_launcher() else 256
        self.assertLess(max(rss) - rss[0], slack_kib, rss)
        self.assertLess(samples[-1][1] - rss[0], slack_kib, "peak grew: %s" % [s[1] for s in samples])
        for s in samples:
            self.assertEqual(s[2], samples[0][2])
        self.assertEqual(sum(1 for fd in samples[0][2] if fd.startswith(harness.DEVICE_LINK)), 1)


if __name__ == "__main__":
    harness.main(__doc__)
