#!/usr/bin/env python3
"""End-to-end tests of the accelerometer's calibration: the real monitor on a
simulated sensor with offsets and scale errors, held through the six
positions (the simulator's positions motion), piped into
mpu6050-view --calibrate-accel; then the view with --calibration FILE on the
same sensor, whose calibrated acceleration and corrected attitude are
checked against the truth; and the refusals of a missing or malformed file.

Usage: calibration_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                          [--launcher=ARG ...] [unittest names...]
"""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from view_e2e import View, metric, monitor, unwritable_dir, view_argv

G = 9.80665
# The simulated accelerometer's errors, of a real chip's order.
OFFSET = (0.4, -0.3, 0.5)  # m/s²
SCALE = (1.02, 0.98, 1.01)
ERRORS = {"noise": "chip", "accel_offset": ",".join(map(str, OFFSET)), "accel_scale": ",".join(map(str, SCALE))}
CALIBRATED = "mpu6050_acceleration_calibrated_meters_per_second_squared"
RAW = "mpu6050_acceleration_meters_per_second_squared"


def calibrate(testcase, file, **sim):
    """The monitor on the simulated sensor piped into --calibrate-accel file:
    (exit status, the lines on standard error)."""
    view = subprocess.Popen(view_argv("--calibrate-accel", file), env=harness.clean_env(), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    testcase.addCleanup(harness.stop, view)
    mon = monitor(view.stdin, **sim)
    testcase.addCleanup(harness.stop, mon)
    view.stdin.close()  # the monitor holds the pipe now
    view.stdin = None
    try:
        out, err = view.communicate(timeout=240)
    finally:
        mon.kill()
        mon.wait()
    testcase.assertEqual(out, b"", "nothing on standard output")
    return view.returncode, err.decode().splitlines()


def axes(v, name):
    return [metric(v, '%s{axis="%s"}' % (name, a)) for a in "xyz"]


def tilt_of(a):
    """Roll and pitch (degrees) of gravity's reaction a, as the view takes them."""
    return (math.degrees(math.atan2(a[1], a[2])), math.degrees(math.atan2(-a[0], math.hypot(a[1], a[2]))))


class SixPositionsTest(unittest.TestCase):
    def test_the_six_positions_make_the_file_and_the_view_applies_it(self):
        where = tempfile.mkdtemp(prefix="mpu-cal-")
        self.addCleanup(shutil.rmtree, where)
        file = os.path.join(where, "accel-calibration.json")
        status, lines = calibrate(self, file, motion="positions:4,0.5", **ERRORS)
        self.assertEqual(status, 0, lines)
        for line in lines:
            self.assertTrue(line.startswith("view: calibration: "), line)
        # The simulator's order: +z, +y, -z, -y, +x, -x up, each taken once.
        taken = [line.split(": ")[2].split(" taken")[0] for line in lines if " taken (" in line]
        self.assertEqual(taken, ["+z up", "+y up", "-z up", "-y up", "+x up", "-x up"], lines)
        self.assertIn("view: calibration: +z up taken (1 of 6); now turn the board so that another axis points up "
                      "(still to do: +x up, -x up, +y up, -y up, -z up)", lines)
        self.assertEqual(lines[-1], "view: calibration: written to " + file)
        self.assertRegex(lines[-2], r"^view: calibration: offsets x -?\d+\.\d mg, y -?\d+\.\d mg, z -?\d+\.\d mg; "
                         r"scales x \d\.\d{4}, y \d\.\d{4}, z \d\.\d{4}; residual \d\.\d{3} m/s²$")
        self.assertEqual(os.listdir(where), ["accel-calibration.json"], "no temporary file left")

        with open(file, encoding="utf-8") as f:
            saved = json.load(f)
        found = saved["offset_meters_per_second_squared"]
        for a in range(3):
            self.assertAlmostEqual(found[a], OFFSET[a], delta=0.02)
            self.assertAlmostEqual(saved["scale"][a], SCALE[a], delta=0.003)
        self.assertLess(saved["residual_meters_per_second_squared"], 0.02)
        self.assertAlmostEqual(saved["temperature_celsius"], 25, delta=0.5)
        self.assertRegex(saved["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

        # The same sensor tilted, into the view with the file: its calibrated
        # acceleration and corrected attitude are the truth's; the raw ones are not.
        roll, pitch = 20, -15
        truth = [G * c for c in (-math.sin(math.radians(pitch)), math.sin(math.radians(roll)) * math.cos(math.radians(pitch)),
                                 math.cos(math.radians(roll)) * math.cos(math.radians(pitch)))]
        v = View(self, "--calibration", file)
        mon = monitor(v.proc.stdin, motion="tilt:%d,%d" % (roll, pitch), **ERRORS)
        self.addCleanup(harness.stop, mon)
        # Five seconds: the corrected attitude has learned the gyroscope's offset and settled.
        v.wait_for(self, lambda m: m["groups"] > 5000, "five seconds of groups")
        calibrated, raw = [0.0] * 3, [0.0] * 3
        scrapes = 40
        for _ in range(scrapes):  # the latest values, each with the chip's noise: their mean
            calibrated = [s + x / scrapes for s, x in zip(calibrated, axes(v, CALIBRATED))]
            raw = [s + x / scrapes for s, x in zip(raw, axes(v, RAW))]
            time.sleep(0.025)
        corrected = [math.degrees(metric(v, 'mpu6050_attitude_corrected_radians{angle="%s"}' % a))
                     for a in ("roll", "pitch")]
        for a in range(3):
            self.assertAlmostEqual(calibrated[a], truth[a], delta=0.05, msg="axis %d: %s" % (a, calibrated))
        self.assertAlmostEqual(corrected[0], roll, delta=0.5)
        self.assertAlmostEqual(corrected[1], pitch, delta=0.5)
        before = max(abs(t - w) for t, w in zip(tilt_of(raw), (roll, pitch)))
        after = max(abs(t - w) for t, w in zip(tilt_of(calibrated), (roll, pitch)))
        self.assertGreater(before, 1, "the simulated errors tilt the raw reading")
        print("\ncalibration: offsets found %s m/s² (set %s), scales %s (set %s), residual %.4f m/s²; at roll %d°, "
              "pitch %d°: the tilt of the raw acceleration off by %.2f°, of the calibrated by %.3f°, the corrected "
              "attitude's by %.3f°" % (", ".join("%.4f" % x for x in found), OFFSET,
                                        ", ".join("%.4f" % x for x in saved["scale"]), SCALE,
                                        saved["residual_meters_per_second_squared"], roll, pitch, before, after,
                                        max(abs(corrected[0] - roll), abs(corrected[1] - pitch))), file=sys.stderr)

    def test_the_input_ending_first_says_which_positions_are_missing_and_writes_nothing(self):
        where = tempfile.mkdtemp(prefix="mpu-cal-")
        self.addCleanup(shutil.rmtree, where)
        file = os.path.join(where, "accel-calibration.json")
        status, lines = calibrate(self, file, motion="still", ticks=4500, **ERRORS)
        self.assertEqual(status, 1, lines)
        self.assertEqual(lines[-2:], [
            "view: calibration: +z up taken (1 of 6); now turn the board so that another axis points up "
            "(still to do: +x up, -x up, +y up, -y up, -z up)",
            "view: calibration: the input ended before +x up, -x up, +y up, -y up, -z up were taken; nothing written"])
        self.assertEqual(os.listdir(where), [])


class FilesTest(unittest.TestCase):
    def run_view(self, *args):
        return subprocess.run(view_argv(*args), env=harness.clean_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, check=False)

    def test_a_missing_or_malformed_calibration_is_one_line_and_status_2_before_the_address(self):
        where = tempfile.mkdtemp(prefix="mpu-cal-")
        self.addCleanup(shutil.rmtree, where)
        good = {"offset_meters_per_second_squared": [0.4, -0.3, 0.5], "scale": [1.02, 0.98, 1.01],
                "residual_meters_per_second_squared": 0.004, "temperature_celsius": 25.0,
                "date": "2026-05-01T09:30:00Z"}
        cases = [
            ("missing.json", None, "no such file or directory"),
            ("empty.json", "", "not JSON: '{' expected at byte 1"),
            ("scale.json", {**good, "scale": [1.02, 0.98]}, "\"scale\" is not three numbers (x, y, z)"),
            ("offset.json", {**good, "offset_meters_per_second_squared": [0.4, -9, 0.5]},
             "the y offset -9.000 m/s² is beyond ±2 m/s²"),
        ]
        for name, content, reason in cases:
            path = os.path.join(where, name)
            if content is not None:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(content if isinstance(content, str) else json.dumps(content))
            r = self.run_view("--listen", "127.0.0.1:0", "--calibration", path)
            self.assertEqual((r.returncode, r.stderr.decode()), (2, "view: --calibration %s: %s\n" % (path, reason)))
            self.assertEqual(r.stdout, b"")
        # The good one is served with.
        path = os.path.join(where, "good.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(good, f)
        v = View(self, "--calibration", path)
        _, _, body = v.get("/metrics")
        self.assertIn(CALIBRATED.encode() + b'{axis="x"} NaN', body, "known once a group came")

    def test_a_file_that_cannot_be_written_is_told_before_the_input_is_read(self):
        where = tempfile.mkdtemp(prefix="mpu-cal-")
        self.addCleanup(shutil.rmtree, where)
        read_only, read_only_reason = unwritable_dir(self)
        cases = [(os.path.join(where, "missing", "sub", "c.json"), "no such file or directory"),
                 (where, "is a directory")]
        if read_only is not None:
            cases.append((os.path.join(read_only, "c.json"), read_only_reason))
        for path, reason in cases:
            r = self.run_view("--calibrate-accel", path)
            self.assertEqual((r.returncode, r.stderr.decode()), (2, "view: --calibrate-accel %s: %s\n" % (path, reason)))
        r = self.run_view("--calibrate-accel", os.path.join(where, "c.json"), "--tee")
        self.assertEqual((r.returncode, r.stderr.decode()), (2, "view: --calibrate-accel FILE takes no other option\n"
                                                                "view: try 'mpu6050-view --help' for more information.\n"))


if __name__ == "__main__":
    harness.main(__doc__)
