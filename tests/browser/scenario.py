#!/usr/bin/env python3
"""The scripted sensor of the browser test (sim's scenario file, on standard
output): level and still, then a tilt (turning about x and y while gravity
follows), a turn about z, a one-tick spike on the x acceleration, and still
again. One sample per 1 ms tick; ticks are counted by the sample lines.

Usage: scenario.py   (writes the scenario file to standard output)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import model  # noqa: E402  (the e2e tests' model of the sensor's words)

RANGE = 0x00  # ±2 g, ±250 °/s throughout
# A real gyroscope's zero-rate offset (°/s): a rate line of exact zeros is how
# the monitor prints a failed read, and the page would say so.
OFFSET = (0.5, -0.3, 0.4)
SPIKE_TICK = 2600  # 0-based: the tick whose x acceleration reads the full scale
TICKS = 3000


def sample(roll, pitch, rates, temp=27.5):
    """The words of a sensor at roll, pitch (degrees) turning at rates (°/s)."""
    g = model.gravity(roll, pitch)
    accel = [model.to_word(model.ACCEL_LSB[RANGE] * a) for a in g]
    gyro = [model.to_word(model.GYRO_LSB[RANGE] * (r + o)) for r, o in zip(rates, OFFSET)]
    return model.Sample(accel, model.to_word(model.raw_temp(temp)), gyro, RANGE, RANGE)


def samples():
    out = []
    for n in range(TICKS):
        if n < 500:  # level, at rest
            s = sample(0, 0, (0, 0, 0))
        elif n < 1500:  # tilting: +48 °/s about x, -24 °/s about y for a second
            f = (n - 500) / 1000
            s = sample(48 * f, -24 * f, (48, -24, 0))
        elif n < 2500:  # turning about z at 90 °/s for a second
            s = sample(48, -24, (0, 0, 90))
        else:
            s = sample(48, -24, (0, 0, 0), temp=28.0)
        s.accel[2] += 2 * (n % 2)  # noise in the last digit: a powered sensor never holds still
        if n == SPIKE_TICK:
            s.accel[0] = 32767
        out.append(s)
    return out


if __name__ == "__main__":
    sys.stdout.write(model.scenario(samples(), "the browser test: tilt, turn, a one-tick spike"))
