#!/usr/bin/env python3
"""The simulated sensor's own behaviour, seen through the real monitor: the
noise and bias of a real chip (seeded, reproducible, off unless asked for), a
power loss that puts the chip back to sleep, and its errors for bad settings.
"""

import statistics
import subprocess
import unittest

import harness

# Run length: enough samples for the noise's spread, short under qemu too.
TICKS = 2000


def run(env_extra, ticks=TICKS):
    """The monitor on the simulated sensor for ticks ticks: (status, groups, stderr),
    each group the ten numbers of its four lines as texts."""
    env = harness.clean_env()
    env.update({"MPU_SIM_TICKS": str(ticks)})
    env.update(env_extra)
    argv = harness.monitor_argv(env)
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=False)
    lines = r.stdout.decode().splitlines()
    groups = []
    for i in range(0, len(lines) - len(lines) % 4, 4):
        words = " ".join(lines[i:i + 4]).replace("=", " ").replace(",", " ").replace("°", " ").split()
        groups.append([w for w in words if w[-1].isdigit()])
    return r.returncode, groups, r.stderr.decode()


class NoiseTest(unittest.TestCase):
    def test_off_by_default_the_values_are_exact(self):
        status, groups, _ = run({})
        self.assertEqual(status, 0)
        self.assertEqual(len(groups), TICKS)
        exact = ("25.00", "0.000", "0.000", "9.807", "0.000", "0.000", "0.000")
        self.assertEqual({tuple(g[:7]) for g in groups}, {exact})

    def test_chip_noise_is_of_the_datasheets_order_and_the_seed_reproduces_it(self):
        status, groups, _ = run({"MPU_SIM_NOISE": "chip", "MPU_SIM_SEED": "7"})
        self.assertEqual(status, 0)
        z = [float(g[3]) for g in groups]
        rates = [[float(g[4 + k]) for g in groups] for k in range(3)]
        # 400 µg/√Hz over 260 Hz: about 0.063 m/s² rms.
        self.assertLess(abs(statistics.mean(z) - 9.807), 0.01)
        self.assertTrue(0.04 < statistics.pstdev(z) < 0.09, statistics.pstdev(z))
        # 0.005 °/s/√Hz over 256 Hz: about 0.08 °/s = 0.0014 rad/s rms, around
        # offsets within ±3 °/s (0.052 rad/s).
        for axis in rates:
            self.assertLess(abs(statistics.mean(axis)), 0.053)
            self.assertTrue(0.0007 < statistics.pstdev(axis) < 0.003, statistics.pstdev(axis))
        # Readings change from tick to tick, as a powered chip's do.
        self.assertGreater(len({tuple(g[:7]) for g in groups}), TICKS * 0.9)
        # The same seed: the very same output; another seed: another.
        self.assertEqual(run({"MPU_SIM_NOISE": "chip", "MPU_SIM_SEED": "7"})[1], groups)
        self.assertNotEqual(run({"MPU_SIM_NOISE": "chip", "MPU_SIM_SEED": "8"})[1], groups)

    def test_figures_of_ones_own(self):
        # Only a zero-rate offset: the rate is constant, acceleration exact.
        _, groups, _ = run({"MPU_SIM_NOISE": "0,0,2,0", "MPU_SIM_SEED": "3"}, ticks=50)
        self.assertEqual(len({tuple(g[1:7]) for g in groups}), 1)
        self.assertEqual(groups[0][1:4], ["0.000", "0.000", "9.807"])
        self.assertNotEqual(groups[0][4:7], ["0.000", "0.000", "0.000"])
        self.assertTrue(all(abs(float(v)) <= 0.035 for v in groups[0][4:7]), groups[0])


class PowerLossTest(unittest.TestCase):
    def test_from_tick_n_the_chip_sleeps_and_every_reading_holds_still(self):
        status, groups, _ = run({"MPU_SIM_NOISE": "chip", "MPU_SIM_POWER_LOSS": "500"}, ticks=1000)
        self.assertEqual(status, 0)
        before = {tuple(g[:7]) for g in groups[400:499]}
        after = {tuple(g[:7]) for g in groups[499:]}
        self.assertGreater(len(before), 90)
        self.assertEqual(after, {tuple(groups[498][:7])}, "the last values before the power loss, held")


class AccelErrorsTest(unittest.TestCase):
    G = 9.80665

    def assertReads(self, groups, want, what):
        """Every group's acceleration within a word (0.6 mm/s² at 2 g) of want."""
        self.assertTrue(groups, what)
        for gr in groups:
            for got, w in zip(gr[1:4], want):
                self.assertLess(abs(float(got) - w), 0.001, "%s: %s, want %s" % (what, gr[1:4], want))

    def test_each_axis_reads_its_scale_times_the_acceleration_plus_its_offset(self):
        errors = {"MPU_SIM_ACCEL_OFFSET": "0.4,-0.3,0.5", "MPU_SIM_ACCEL_SCALE": "1.02,0.98,1.01"}
        g = self.G
        # (motion, the true acceleration)
        for motion, true in [("still", (0, 0, g)), ("tilt:0,-90", (g, 0, 0)), ("tilt:-90,0", (0, -g, 0)),
                             ("fixed:-16384,0,0,0,0,0,0", (-g, 0, 0))]:
            status, groups, _ = run({"MPU_SIM_MOTION": motion, **errors}, ticks=5)
            self.assertEqual(status, 0, motion)
            self.assertReads(groups, [s * a + o for s, a, o in zip((1.02, 0.98, 1.01), true, (0.4, -0.3, 0.5))],
                             motion)

    def test_positions_holds_each_axis_up_and_down_in_turn_with_a_turn_between(self):
        # 50 ticks held, 20 turning: position k is held over ticks 70k+1 ... 70k+50 (the
        # ticks at the ends left out, where the time's rounding may fall either side).
        status, groups, _ = run({"MPU_SIM_MOTION": "positions:0.05,0.02", "MPU_SIM_ACCEL_OFFSET": "0.5,0,0"},
                                ticks=6 * 70 + 30)
        self.assertEqual(status, 0)
        g = self.G
        up = [(0, 0, g), (0, g, 0), (0, 0, -g), (0, -g, 0), (g, 0, 0), (-g, 0, 0)]
        for k, (x, y, z) in enumerate(up):
            held = groups[70 * k + 1:70 * k + 49] if k < 5 else groups[70 * k + 1:]
            self.assertReads(held, (x + 0.5, y, z), "position %d" % k)
            self.assertEqual({tuple(gr[4:7]) for gr in held}, {("0.000", "0.000", "0.000")})
        for k in range(5):
            turning = groups[70 * k + 52:70 * k + 68]
            self.assertTrue(all(gr[4:7] != ["0.000", "0.000", "0.000"] for gr in turning), "turn %d" % k)


class SettingsTest(unittest.TestCase):
    def test_bad_values_are_reported_whole_or_cut_but_never_with_bytes_beyond_them(self):
        cases = [
            ("MPU_SIM_NOISE", "loud", "mpu6050-sim: MPU_SIM_NOISE: bad value 'loud'\n"),
            ("MPU_SIM_NOISE", "1,2,3", "mpu6050-sim: MPU_SIM_NOISE: bad value '1,2,3'\n"),
            ("MPU_SIM_NOISE", "1,2,-3,4", "mpu6050-sim: MPU_SIM_NOISE: bad value '1,2,-3,4'\n"),
            ("MPU_SIM_POWER_LOSS", "soon", "mpu6050-sim: MPU_SIM_POWER_LOSS: bad value 'soon'\n"),
            ("MPU_SIM_ACCEL_OFFSET", "0.5,0.5", "mpu6050-sim: MPU_SIM_ACCEL_OFFSET: bad value '0.5,0.5'\n"),
            ("MPU_SIM_ACCEL_OFFSET", "0,0,25", "mpu6050-sim: MPU_SIM_ACCEL_OFFSET: bad value '0,0,25'\n"),
            ("MPU_SIM_ACCEL_SCALE", "1,1,x", "mpu6050-sim: MPU_SIM_ACCEL_SCALE: bad value '1,1,x'\n"),
            ("MPU_SIM_ACCEL_SCALE", "1,0,1", "mpu6050-sim: MPU_SIM_ACCEL_SCALE: bad value '1,0,1'\n"),
            ("MPU_SIM_MOTION", "positions:4", "mpu6050-sim: MPU_SIM_MOTION: bad value 'positions:4'\n"),
            ("MPU_SIM_MOTION", "positions:4,0", "mpu6050-sim: MPU_SIM_MOTION: bad value 'positions:4,0'\n"),
            ("MPU_SIM_MOTION", "x" * 700, None),  # longer than the message buffer
        ]
        for name, value, want in cases:
            status, _, err = run({name: value}, ticks=1)
            self.assertEqual(status, 125, name)
            if want is not None:
                self.assertEqual(err, want)
                continue
            head = "mpu6050-sim: MPU_SIM_MOTION: bad value '"
            self.assertTrue(err.startswith(head), err[:80])
            self.assertTrue(err.endswith("...'\n"), err[-20:])
            self.assertEqual(len(err), 511)
            self.assertEqual(set(err[len(head):-5]), {"x"})

    def test_read_faults_hold_32_entries(self):
        faults = ",".join("%d:EIO" % (1000 + k) for k in range(32))
        self.assertEqual(run({"MPU_SIM_READ_ERRNO": faults}, ticks=1)[0], 0)
        status, _, err = run({"MPU_SIM_READ_ERRNO": faults + ",2000:EIO"}, ticks=1)
        self.assertEqual(status, 125)
        self.assertIn("MPU_SIM_READ_ERRNO: bad value", err)


if __name__ == "__main__":
    harness.main(__doc__)
