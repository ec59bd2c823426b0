#!/usr/bin/env python3
"""End-to-end tests of the view's vibration analysis: the monitor on the
simulated sensor with a vibration profile (MPU_SIM_VIBRATION), piped into
mpu6050-view, read back through /spectrum.csv and /metrics.

Usage: vibration_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                        [--launcher=ARG ...] [unittest names...]
"""

import math
import re
import time
import unittest

import harness
from view_e2e import View, monitor

G = 9.80665
# 0.2 g at 50 Hz on z, 0.05 g at 90 Hz on x, nothing on y; a real chip's
# noise on every axis. 90 Hz stays inside the analysed band (up to 0.4 of the
# rate) down to 225 groups a second, which a slow bus on a busy machine
# comes near.
PROFILE = "z:50:0.2,x:90:0.05"
SINES = {"z": (50, 0.2 * G), "x": (90, 0.05 * G)}
BAND = (10, 0.4)  # the velocity band: from 10 Hz to 0.4 of the rate


def metrics(v):
    _, _, body = v.get("/metrics")
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^(\S+) (\S+)$", body.decode(), re.M)}


def spectrum(v):
    status, headers, body = v.get("/spectrum.csv", headers={})
    lines = body.decode().splitlines()
    return status, headers, lines[0], [[float(x) for x in line.split(",")] for line in lines[1:]]


class VibrationTest(unittest.TestCase):
    def run_at(self, latency_us):
        """Twelve seconds of the vibrating sensor at the group rate a bus of
        this latency allows; the figures checked against the profile."""
        v = View(self)
        before = metrics(v)
        self.assertTrue(math.isnan(before['mpu6050_vibration_rms_meters_per_second_squared{axis="z"}']))
        self.assertTrue(math.isnan(before["mpu6050_view_sample_rate_hertz"]))
        self.assertEqual(spectrum(v)[2:], ("frequency_hz,psd_x,psd_y,psd_z", []))

        mon = monitor(v.proc.stdin, vibration=PROFILE, noise="chip", motion="still", latency_us=latency_us)
        self.addCleanup(harness.stop, mon)
        # The group rate each second, and the groups over the last 10 s.
        rates = []
        start = time.monotonic()
        while time.monotonic() - start < 12.5:
            time.sleep(0.5)
            m = metrics(v)
            rates.append((time.monotonic(), m["mpu6050_view_groups_total"],
                          m["mpu6050_view_input_rate_groups_per_second"]))
        status, headers, header, rows = spectrum(v)
        mon.kill()

        # The vibration runs on the clock; the samples are taken evenly only
        # while the monitor keeps its pace. On a machine too busy for that
        # (the monitor's ticks dropped, its output read in lumps) the spectrum
        # has nothing exact to be checked against: skipped, saying so.
        steady = [r for t, _, r in rates if t - start > 2.5]
        if min(steady) < 0.85 * max(steady):
            self.skipTest("the machine is too busy for an even pace: the group rate varied from %.0f to %.0f a second"
                          % (min(steady), max(steady)))
        old = next(r for r in rates if r[0] >= rates[-1][0] - 10)
        counted = (rates[-1][1] - old[1]) / (rates[-1][0] - old[0])
        # A pace that drifts over the analysed seconds moves every frequency
        # by as much (a bin is the mean rate's): beyond the 2 % the figures
        # are held to, nothing exact is left to check either.
        mid = next(r for r in rates if r[0] >= rates[-1][0] - 5)
        first = (mid[1] - old[1]) / (mid[0] - old[0])
        last = (rates[-1][1] - mid[1]) / (rates[-1][0] - mid[0])
        if abs(first - last) > 0.01 * counted:
            self.skipTest("the pace drifted from %.1f to %.1f groups a second over the analysed seconds"
                          % (first, last))
        rate = m["mpu6050_view_sample_rate_hertz"]
        # A bus held up by a busy machine (every transfer's sleep overshooting)
        # can fall to a rate whose band, up to 0.4 of it, no longer holds the
        # profile's highest sine; below half the rate it folds back, as it
        # would on a real board (at 243 groups a second 120 Hz shows at
        # 123 Hz): nothing left to check it against.
        highest = max(hz for hz, _ in SINES.values())
        if rate < highest / BAND[1]:
            self.skipTest("the bus ran at %.0f groups a second, too slow to carry %d Hz" % (rate, highest))
        self.assertLess(abs(rate - counted), 0.05 * counted, "rate %.1f, groups counted %.1f a second" % (rate, counted))

        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/csv"))
        self.assertEqual(header, "frequency_hz,psd_x,psd_y,psd_z")
        df = rows[1][0] - rows[0][0]
        # N is a power of two near the rate (the nearest on a log scale to the
        # rate measured when it was chosen, which moves a little since): bins
        # of about 1 Hz, the rate over the bin's width a power of two.
        n = rate / df
        self.assertLess(abs(n - 2**round(math.log2(n))), 0.02 * n, "N %.1f at the rate %.1f" % (n, rate))
        self.assertTrue(0.6 <= df <= 1.6, "bins of %.3f Hz" % df)
        self.assertAlmostEqual(rows[-1][0], rate / 2, delta=df)

        for axis, column in (("x", 1), ("z", 3)):
            hz, amplitude = SINES[axis]
            label = '{axis="%s"}' % axis
            # The rate is measured from arrival times on a shared machine: a
            # few per mille off, the frequencies with it.
            dominant = m["mpu6050_vibration_dominant_frequency_hertz" + label]
            self.assertLess(abs(dominant - hz), max(0.5, 0.02 * hz), "%s: %.2f Hz at %.1f groups a second" % (axis, dominant, rate))
            top = max(rows, key=lambda r: r[column])
            self.assertLess(abs(top[0] - hz), max(1.5 * df, 0.02 * hz), "%s: the CSV's top bin" % axis)
            rms = m["mpu6050_vibration_rms_meters_per_second_squared" + label]
            expected = math.hypot(amplitude / math.sqrt(2), 0.063)
            self.assertLess(abs(rms - expected), 0.05 * expected, "%s: rms %.4f" % (axis, rms))
            velocity = m["mpu6050_vibration_velocity_rms_meters_per_second" + label]
            # The sine's, and the chip's white noise integrated over the band.
            noise = 0.063**2 / (rate / 2) / (2 * math.pi)**2 * (1 / BAND[0] - 1 / (BAND[1] * rate))
            expected = math.hypot(amplitude / (2 * math.pi * hz) / math.sqrt(2), math.sqrt(noise))
            self.assertLess(abs(velocity - expected), 0.1 * expected, "%s: velocity %.6f" % (axis, velocity))
            # The PSD's integral is the variance (the mean removed).
            variance = sum(r[column] for r in rows) * df
            self.assertLess(abs(variance - rms * rms), 0.1 * rms * rms, "%s: PSD integral" % axis)
        # y has the noise alone: an RMS of its 0.063 m/s², no peak above it.
        self.assertLess(m['mpu6050_vibration_rms_meters_per_second_squared{axis="y"}'], 0.1)
        self.assertGreater(m['mpu6050_vibration_crest_factor{axis="y"}'], 2.5)
        return rate

    def test_full_bus(self):
        self.assertGreater(self.run_at(0), 800)

    def test_slow_bus(self):
        self.assertLess(self.run_at(100), 800)


if __name__ == "__main__":
    harness.main(__doc__)
