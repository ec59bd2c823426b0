#!/usr/bin/env python3
"""End-to-end tests of mpu6050-view's corrected attitude: the real view fed by
the real monitor on the simulated sensor with a real chip's noise and
zero-rate offsets, read over /events, /metrics and /record.csv; what it
learned kept with --state and read again at a restart.

Usage: attitude_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                       [--launcher=ARG ...] [unittest names...]
"""

import csv
import io
import json
import math
import os
import re
import subprocess
import tempfile
import time
import unittest

import harness
from view_e2e import View, metric, monitor

DEG = math.pi / 180


def family(v, name):
    """The samples of a /metrics family by their label's value."""
    _, _, body = v.get("/metrics")
    return {m.group(1): float(m.group(2))
            for m in re.finditer(r'^%s\{\w+="(\w+)"\} (\S+)$' % re.escape(name), body.decode(), re.M)}


def bias_of(v):
    b = family(v, "mpu6050_gyro_bias_radians_per_second")
    return [b["x"], b["y"], b["z"]]


def saved_bias(path):
    """The offsets the state file holds, as the view takes them while the
    temperature stays where it was learned: the weighted means."""
    with open(path, encoding="utf-8") as f:
        model = json.load(f)
    return [r / model["weight"] for r in model["rate"]]


class CorrectedTest(unittest.TestCase):
    def test_a_tilt_is_right_from_the_start_the_offsets_are_learned_and_kept_for_a_restart(self):
        with tempfile.TemporaryDirectory(prefix="mpu-state-") as d:
            v = View(self, "--state", d)
            mon = monitor(v.proc.stdin, motion="tilt:30,-10", noise="chip", seed=3)
            v.proc.stdin.close()
            self.addCleanup(harness.stop, mon)

            msg = v.wait_for(self, lambda m: m["groups"] >= 2000, "2 s of groups")
            roll, pitch, _ = msg["corrected"]
            self.assertLess(abs(roll - 30), 0.5, msg["corrected"])
            self.assertLess(abs(pitch + 10), 0.5, msg["corrected"])

            deadline = time.monotonic() + 60
            while not all(math.isfinite(b) for b in bias_of(v)):
                self.assertLess(time.monotonic(), deadline, "no offsets learned")
                time.sleep(0.2)
            self.assertEqual(metric(v, "mpu6050_sensor_still"), 1)
            # The chip's offsets, as the rows of the last minute show them.
            _, _, body = v.get("/record.csv")
            rows = list(csv.DictReader(io.StringIO(body.decode())))
            truth = [sum(float(r["gyro_" + a]) for r in rows) / len(rows) for a in "xyz"]
            learned = bias_of(v)
            for axis, (b, t) in enumerate(zip(learned, truth)):
                self.assertLess(abs(b - t) / DEG, 0.05, "axis %d: %s against %s" % (axis, learned, truth))
            angles = family(v, "mpu6050_attitude_corrected_radians")
            own = family(v, "mpu6050_attitude_radians")
            print("after %d groups: corrected roll %.2f° pitch %.2f°, the monitor's %.2f° %.2f°; offsets %s °/s"
                  % (len(rows), angles["roll"] / DEG, angles["pitch"] / DEG, own["roll"] / DEG,
                     own["pitch"] / DEG, ", ".join("%.3f" % (b / DEG) for b in learned)))

            # Saved as soon as learned; a restart on the same directory has
            # them at once, before any still board is seen.
            path = os.path.join(d, "attitude.json")
            self.assertTrue(os.path.exists(path))
            v.stop()
            harness.stop(mon)
            kept = saved_bias(path)
            again = View(self, "--state", d, stdin=subprocess.DEVNULL)
            for b, k in zip(bias_of(again), kept):
                self.assertAlmostEqual(b, k, places=9)

    def test_a_state_file_that_cannot_be_trusted_is_told_and_the_offsets_learned_afresh(self):
        with tempfile.TemporaryDirectory(prefix="mpu-state-") as d:
            path = os.path.join(d, "attitude.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write('{"saved":1,"blocks":3,')  # torn by a power cut
            v = View(self, "--state", d)
            said = v.proc.stderr.readline().decode()
            self.assertRegex(said, r"^view: %s: .+: the gyroscope's offsets are learned afresh\n$"
                             % re.escape(path))
            self.assertTrue(all(math.isnan(b) for b in bias_of(v)))


if __name__ == "__main__":
    harness.main(__doc__)
