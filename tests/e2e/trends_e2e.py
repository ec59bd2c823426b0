#!/usr/bin/env python3
"""End-to-end tests of mpu6050-view's trend store (--trends): the real view
fed by the real monitor on a vibrating simulated sensor, its SQLite database
read back with Python's sqlite3 and pandas; a kill -9 and a restart on the
same file, a full disk (a small tmpfs mounted by the test when it runs as
root), the baseline learned from rows the test wrote and the ratio to it,
and --relearn-baseline.

Usage: trends_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                     [--launcher=ARG ...] [unittest names...]
"""

import math
import os
import re
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

import pandas

import harness
from recording_e2e import root_mount, stderr_of, wait_metric
from view_e2e import View, metric, monitor, view_argv

G = 9.80665
INTERVAL = 10  # s: the shortest the view allows
HZ, AMPLITUDE_G = 80, 0.1  # the sine on x
PROFILE = "x:%d:%g" % (HZ, AMPLITUDE_G)
VELOCITY = AMPLITUDE_G * G / (2 * math.pi * HZ) / math.sqrt(2)  # m/s RMS of the sine: 1.38 mm/s


def vibrating(v, ticks=600000, profile=PROFILE):
    return monitor(v.proc.stdin, vibration=profile, noise="chip", motion="still", ticks=ticks)


def rows_of(path):
    with sqlite3.connect(path) as db:
        return pandas.read_sql("SELECT * FROM summary ORDER BY time", db)


def integrity(path):
    with sqlite3.connect(path) as db:
        return db.execute("PRAGMA integrity_check").fetchone()[0]


def whole(rows):
    """The intervals the view read through (neither its first nor its last, partial)."""
    return rows.iloc[1:-1] if len(rows) > 2 else rows.iloc[0:0]


class StoreTest(unittest.TestCase):
    def test_each_interval_is_a_row_of_the_sines_figures_read_by_sqlite3_and_pandas(self):
        with tempfile.TemporaryDirectory(prefix="mpu-trends-") as d:
            path = os.path.join(d, "trends.db")
            v = View(self, "--trends", path, "--trend-interval", str(INTERVAL), "--machine-class", "II")
            mon = vibrating(v)
            self.addCleanup(harness.stop, mon)
            wait_metric(self, v, "mpu6050_trends_rows_total", lambda n: n >= 3, "three intervals", timeout=60)
            # 1.38 mm/s is zone B of class II (1.12 to 2.8 mm/s).
            self.assertEqual(metric(v, 'mpu6050_vibration_zone{axis="x"}'), 2)
            status, headers, body = v.get("/trends.json?points=100&columns=velocity_x,groups")
            self.assertEqual(status, 200)
            self.assertEqual(headers["Content-Type"], "application/json")
            self.assertIn('"velocity_x":{"mean":[', body.decode())
            self.assertEqual(v.get("/trends.json?columns=nonsense")[0], 400)
            mon.send_signal(signal.SIGTERM)
            mon.wait(timeout=10)
            stderr_of(v)

            self.assertEqual(integrity(path), "ok")
            with sqlite3.connect(path) as db:
                self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            rows = rows_of(path)
            self.assertTrue((rows["time"] % INTERVAL == 0).all(), rows["time"])
            self.assertTrue(rows["time"].is_unique)
            full = whole(rows)
            self.assertGreaterEqual(len(full), 2, rows)
            rate = full["rate"].median()
            amplitude = AMPLITUDE_G * G
            for _, r in full.iterrows():
                self.assertAlmostEqual(r["groups"], INTERVAL * rate, delta=0.05 * INTERVAL * rate)
                self.assertAlmostEqual(r["rms_x"], amplitude / math.sqrt(2), delta=0.05 * amplitude)
                self.assertGreater(r["peak_x"], amplitude * 0.95)
                self.assertAlmostEqual(r["velocity_x"], VELOCITY, delta=0.15 * VELOCITY)
                self.assertAlmostEqual(r["dominant_x"], HZ, delta=1)
                self.assertLess(r["rms_y"], 0.1)  # the chip's noise alone
                self.assertLess(r["temp_min"], r["temp_max"] + 1e-9)
                self.assertEqual(r["shocks"], 0)
                # The board lies level: its corrected attitude, vibration or not.
                self.assertLess(abs(math.degrees(r["roll_corrected"])), 1, r["roll_corrected"])
                self.assertLess(abs(math.degrees(r["pitch_corrected"])), 1, r["pitch_corrected"])
            print("%d rows; a whole interval: %d groups, rms_x %.4f m/s², velocity_x %.3f mm/s (sine: %.3f), "
                  "dominant_x %.2f Hz" % (len(rows), full.iloc[0]["groups"], full.iloc[0]["rms_x"],
                                          full.iloc[0]["velocity_x"] * 1000, VELOCITY * 1000,
                                          full.iloc[0]["dominant_x"]))

    def test_after_kill_9_the_store_is_whole_and_a_restart_goes_on_without_writing_an_interval_twice(self):
        with tempfile.TemporaryDirectory(prefix="mpu-trends-") as d:
            path = os.path.join(d, "trends.db")
            args = ("--trends", path, "--trend-interval", str(INTERVAL))
            v = View(self, *args)
            mon = vibrating(v)
            self.addCleanup(harness.stop, mon)
            wait_metric(self, v, "mpu6050_trends_rows_total", lambda n: n >= 2, "two intervals", timeout=60)
            # Killed in the middle of an interval, a few seconds after one ended.
            while time.time() % INTERVAL < INTERVAL / 2:
                time.sleep(0.1)
            killed = time.time()
            v.proc.send_signal(signal.SIGKILL)
            v.proc.wait(timeout=10)
            mon.send_signal(signal.SIGTERM)
            mon.wait(timeout=10)
            self.assertEqual(integrity(path), "ok")
            before = rows_of(path)
            ended = int(killed // INTERVAL) * INTERVAL  # the interval under way began then
            # Every interval that ended before the last one is there, one after the other.
            times = list(before["time"])
            self.assertEqual(times, list(range(times[0], times[-1] + 1, INTERVAL)))
            self.assertGreaterEqual(times[-1], ended - 2 * INTERVAL)

            # Again on the same file, started within the interval it was killed in.
            again = View(self, *args)
            mon = vibrating(again)
            self.addCleanup(harness.stop, mon)
            wait_metric(self, again, "mpu6050_trends_rows_total", lambda n: n >= 2, "two more intervals", timeout=60)
            mon.send_signal(signal.SIGTERM)
            mon.wait(timeout=10)
            said = stderr_of(again)
            self.assertNotIn("trends not written", said)
            after = rows_of(path)
            self.assertTrue(after["time"].is_unique)
            self.assertEqual(list(after["time"].iloc[:len(before)]), list(before["time"]))
            self.assertGreater(len(after), len(before) + 1)
            self.assertEqual(integrity(path), "ok")
            print("kill -9 at %.1f s into an interval: %d intervals kept, the last began %d s before the kill; "
                  "%d after the restart" % (killed - ended, len(before), killed - before["time"].iloc[-1], len(after)))

    def test_a_full_disk_is_one_line_and_the_view_goes_on_until_there_is_room_again(self):
        d = root_mount(self, "-t", "tmpfs", "-o", "size=1m", "tmpfs")
        path = os.path.join(d, "trends.db")
        v = View(self, "--trends", path, "--trend-interval", str(INTERVAL))
        mon = vibrating(v)
        self.addCleanup(harness.stop, mon)
        wait_metric(self, v, "mpu6050_trends_rows_total", lambda n: n >= 1, "an interval", timeout=60)
        filler = os.path.join(d, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(fd, b"\xff" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)
        wait_metric(self, v, "mpu6050_trends_failing", lambda n: n == 1, "writing to fail", timeout=60)
        groups = metric(v, "mpu6050_view_groups_total")
        self.assertEqual(v.get("/")[0], 200)
        wait_metric(self, v, "mpu6050_view_groups_total", lambda n: n > groups + 1000, "groups read on")
        self.assertTrue(v.first_message()["trends"]["failing"])
        os.unlink(filler)
        rows = metric(v, "mpu6050_trends_rows_total")
        wait_metric(self, v, "mpu6050_trends_failing", lambda n: n == 0, "writing again", timeout=60)
        wait_metric(self, v, "mpu6050_trends_rows_total", lambda n: n > rows, "rows written again", timeout=60)
        mon.send_signal(signal.SIGTERM)
        mon.wait(timeout=10)
        said = stderr_of(v)
        self.assertEqual(len(re.findall(r"^view: trends not written \(.*full", said, re.M)), 1, said)
        self.assertEqual(len(re.findall(r"^view: trends written again", said, re.M)), 1, said)
        self.assertEqual(integrity(path), "ok")
        self.assertTrue(rows_of(path)["time"].is_unique)


class BaselineTest(unittest.TestCase):
    def test_the_ratio_to_a_baseline_learned_from_the_store_and_learning_it_again(self):
        with tempfile.TemporaryDirectory(prefix="mpu-trends-") as d:
            path = os.path.join(d, "trends.db")
            # The store made by the view, then a normal of 40 intervals a day
            # ago written into it: the machine ran at 0.4 times today's velocity.
            made = View(self, "--trends", path, stdin=subprocess.DEVNULL)
            stderr_of(made)
            normal = VELOCITY * 0.4
            start = (int(time.time()) - 86400) // INTERVAL * INTERVAL
            with sqlite3.connect(path) as db:
                db.executemany("INSERT INTO summary(time, groups, velocity_x, velocity_y, velocity_z) "
                               "VALUES(?, 10000, ?, ?, ?)",
                               [(start + INTERVAL * i, normal, normal, normal) for i in range(40)])

            args = ("--trends", path, "--trend-interval", str(INTERVAL), "--baseline-hours", "0.1",
                    "--idle-below", "0.01")
            v = View(self, *args)
            self.assertTrue(math.isnan(metric(v, 'mpu6050_vibration_baseline_ratio{axis="x"}')))
            began = time.monotonic()
            mon = vibrating(v)
            self.addCleanup(harness.stop, mon)
            ratio = wait_metric(self, v, 'mpu6050_vibration_baseline_ratio{axis="x"}', lambda r: r > 2,
                                "the ratio above 2", timeout=60)
            took = time.monotonic() - began
            self.assertAlmostEqual(ratio, 2.5, delta=0.4)
            msg = v.first_message()["baseline"]
            self.assertEqual(msg["learned"], 36)  # 0.1 h of 10 s intervals
            self.assertTrue(msg["complete"])
            mon.send_signal(signal.SIGTERM)
            mon.wait(timeout=10)
            stderr_of(v)
            print("the vibration at %.1f times its baseline: the ratio %.2f in /metrics %.1f s after it began "
                  "(intervals of %d s)" % (VELOCITY / normal, ratio, took, INTERVAL))

            relearn = subprocess.run(view_argv(*args, "--relearn-baseline"), capture_output=True,
                                     env=harness.clean_env(), timeout=30)
            self.assertEqual(relearn.returncode, 0, relearn.stderr)
            said = relearn.stdout.decode()
            self.assertEqual(said.count("\n"), 1, said)
            self.assertRegex(said, r"^view: .*trends\.db: the baseline of 36 intervals forgotten; learned again "
                                   r"from the running intervals from \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ on\n$")
            with sqlite3.connect(path) as db:
                self.assertEqual(db.execute("SELECT intervals, velocity_x FROM baseline").fetchone(), (0, None))
            again = View(self, *args, stdin=subprocess.DEVNULL)
            self.assertTrue(math.isnan(metric(again, 'mpu6050_vibration_baseline_ratio{axis="x"}')))


if __name__ == "__main__":
    harness.main(__doc__)
