#!/usr/bin/env python3
"""The end-to-end tests' model of the sensor and of the monitor: how physical
quantities become raw register words, which registers the monitor reads per
tick, and the exact lines it prints for given words (the same floating-point
operations in the same order as the program, so the bytes match).

As a program it writes scenario files for the simulated sensor (sim/):

    model.py scenario TICKS    one sample per tick of a tilting, spinning and
                               shaken sensor (what scripts/test-aarch64 feeds
                               the native and the aarch64 program)
"""

import math
import sys

# ----------------------------------------------------------------- the sensor

FULL_SCALE_MASK = 0x18  # bits 4..3 of the configuration bytes 0x1C and 0x1B
# LSB per g and per °/s for each full-scale code.
ACCEL_LSB = {0x00: 16384.0, 0x08: 8192.0, 0x10: 4096.0, 0x18: 2048.0}
GYRO_LSB = {0x00: 131.0, 0x08: 65.5, 0x10: 32.8, 0x18: 16.4}
TEMP_LSB = 340.0  # per °C
TEMP_OFFSET = 36.53  # °C at raw 0


def gravity(roll, pitch):
    """Gravity in the sensor frame, in g, for the attitude in degrees."""
    r, p = math.radians(roll), math.radians(pitch)
    return (-math.sin(p), math.sin(r) * math.cos(p), math.cos(r) * math.cos(p))


def to_word(v):
    """A raw reading: rounded and clamped to int16."""
    return max(-32768, min(32767, int(round(v))))


def raw_temp(celsius):
    return (celsius - TEMP_OFFSET) * TEMP_LSB


class Sample:
    """One tick's registers: raw words and the two configuration bytes."""

    def __init__(self, accel, temp, gyro, accel_cfg=0, gyro_cfg=0):
        self.accel, self.temp, self.gyro = list(accel), temp, list(gyro)
        self.accel_cfg, self.gyro_cfg = accel_cfg, gyro_cfg

    def scenario_line(self):
        words = self.accel + [self.temp] + self.gyro + [self.accel_cfg, self.gyro_cfg]
        return "sample " + " ".join(str(w) for w in words)


def scenario(samples, comment):
    """A scenario file's text: a comment line, then one sample line per tick."""
    return "".join(["# %s\n" % comment] + [s.scenario_line() + "\n" for s in samples])


# ----------------------------------------------------------------- the monitor

GRAVITY = 9.80665
DEG_TO_RAD = 0.017453292519943295
BETA = 0.01
DT = 0.00125

# The reads of one tick, in the driver's order, as three calls that each end
# at their first failure.
TEMP_READS = [0x41, 0x42]
ACCEL_READS = [0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x1C]
GYRO_READS = [0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x1B]
TICK_READS = TEMP_READS + ACCEL_READS + GYRO_READS


def filter_step(q, gx, gy, gz, ax, ay, az):
    """One attitude update, the same operations in the same order as the program."""
    qw, qx, qy, qz = q
    norm = math.sqrt(ax * ax + ay * ay + az * az)
    if norm == 0:
        return q
    ax /= norm
    ay /= norm
    az /= norm
    vx = 2 * (qx * qz - qw * qy)
    vy = 2 * (qw * qx + qy * qz)
    vz = qw * qw - qx * qx - qy * qy + qz * qz
    ex = ay * vz - az * vy
    ey = az * vx - ax * vz
    ez = ax * vy - ay * vx
    gx += BETA * ex
    gy += BETA * ey
    gz += BETA * ez
    h = 0.5 * DT
    aw, ax_, ay_, az_ = 0.0, gx * h, gy * h, gz * h  # dq, multiplied from the left
    dw = aw * qw - ax_ * qx - ay_ * qy - az_ * qz
    dx = aw * qx + ax_ * qw + ay_ * qz - az_ * qy
    dy = aw * qy - ax_ * qz + ay_ * qw + az_ * qx
    dz = aw * qz + ax_ * qy - ay_ * qx + az_ * qw
    qw, qx, qy, qz = qw + dw, qx + dx, qy + dy, qz + dz
    mag = math.sqrt(qw * qw + qx * qx + qy * qy + qz * qz)
    return (qw / mag, qx / mag, qy / mag, qz / mag)


def to_euler(q):
    w, x, y, z = q
    roll = math.atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y))
    sinp = 2 * (w * y - z * x)
    pitch = math.copysign(math.pi / 2, sinp) if abs(sinp) >= 1 else math.asin(sinp)
    yaw = math.atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z))
    return roll, pitch, yaw


def degrees(rad):
    return rad * 180 / math.pi


def tick_lines(temp, accel, gyro, q):
    """The four lines of one tick: °C, m/s², rad/s and the attitude q."""
    roll, pitch, yaw = to_euler(q)
    return ["Temp : %6.2f \u00b0C\n" % temp,
            "Accel: X=%8.3f  Y=%8.3f  Z=%8.3f\n" % tuple(accel),
            "Gyro : X=%8.3f  Y=%8.3f  Z=%8.3f\n" % tuple(gyro),
            "Roll: %6.2f\u00b0, Pitch: %6.2f\u00b0, Yaw: %6.2f\u00b0\n"
            % (degrees(roll), degrees(pitch), degrees(yaw))]


def tick_reads(first_read, faults):
    """The registers read in one tick whose first read has number first_read,
    and which of the three calls failed (a fault at read number n)."""
    regs, failed, n = [], set(), first_read
    for name, group in (("temp", TEMP_READS), ("accel", ACCEL_READS), ("gyro", GYRO_READS)):
        for reg in group:
            regs.append(reg)
            n += 1
            if n - 1 in faults:
                failed.add(name)
                break
    return regs, failed


def expected_run(samples, faults=frozenset()):
    """The program's output and per-tick read lists for one sample per tick,
    with reads failing at the given 1-based read numbers."""
    out, reads = [], []
    q = (1.0, 0.0, 0.0, 0.0)
    n = 1
    for s in samples:
        regs, failed = tick_reads(n, faults)
        n += len(regs)
        reads.append(regs)
        t = 0.0 if "temp" in failed else s.temp / TEMP_LSB + TEMP_OFFSET
        if "accel" in failed:
            a = [0.0, 0.0, 0.0]
        else:
            a = [r / ACCEL_LSB[s.accel_cfg & FULL_SCALE_MASK] * GRAVITY for r in s.accel]
        if "gyro" in failed:
            g = [0.0, 0.0, 0.0]
        else:
            g = [r / GYRO_LSB[s.gyro_cfg & FULL_SCALE_MASK] * DEG_TO_RAD for r in s.gyro]
        q = filter_step(q, g[0], g[1], g[2], a[0], a[1], a[2])
        out.extend(tick_lines(t, a, g, q))
    return "".join(out).encode(), reads


# ----------------------------------------------------------------- scenarios

def moving_samples(ticks):
    """A tilting, spinning and shaken sensor under every full-scale range
    (a quarter second each), with free fall (no attitude update) and the
    extreme words now and then; deterministic."""
    seed = 12345

    def noise(span):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) % 2**31
        return seed % (2 * span + 1) - span

    samples = []
    for n in range(ticks):
        t = n * 0.001
        cfg = ((n // 250) % 4) << 3
        roll = 40 * math.sin(2 * math.pi * t / 0.4)
        pitch = 25 * math.cos(2 * math.pi * t / 0.7)
        g = gravity(roll, pitch)
        shake = 3 if n % 500 < 40 else 0.05
        accel = [to_word(ACCEL_LSB[cfg] * (g[i] + shake * noise(1000) / 1000)) for i in range(3)]
        rates = (90 * math.cos(2 * math.pi * t / 0.4), -60 * math.sin(2 * math.pi * t / 0.7), 720 if n % 1000 > 600 else 5)
        gyro = [to_word(GYRO_LSB[cfg] * rates[i] + noise(40)) for i in range(3)]
        temp = to_word(raw_temp(24 + 10 * math.sin(t)) + noise(20))
        if n % 333 == 17:
            accel = [0, 0, 0]  # free fall
        if n % 777 == 5:
            accel, gyro, temp = [-32768, 32767, -32768], [32767, -32768, 32767], -32768
        samples.append(Sample(accel, temp, gyro, cfg, cfg))
    return samples


def main(argv):
    if len(argv) == 3 and argv[1] == "scenario" and argv[2].isdigit():
        sys.stdout.write(scenario(moving_samples(int(argv[2])), "generated by scripts/test-aarch64"))
        return 0
    sys.stderr.write("usage: %s scenario TICKS\n" % argv[0])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
