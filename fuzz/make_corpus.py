#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

monitor: a script is a cycle of transfers, two bytes each: an outcome (0xF0..0xFF fail
with one of 16 errnos, anything else succeeds) and the byte a read returns.
Start-up takes two transfers (open, wake-up) and every tick sixteen, so a
cycle of sixteen gives every tick the same readings, rotated by two.
"""
import pathlib
import struct

OK = 0x00
EIO, ENXIO, EREMOTEIO = 0xF0, 0xF1, 0xF2


def word(v):
    return list(struct.pack(">h", v))


def tick(temp, accel, accel_cfg, gyro, gyro_cfg, fail=None):
    """Sixteen (outcome, byte) transfers of one tick; fail maps index -> outcome."""
    values = word(temp) + sum((word(v) for v in accel), []) + [accel_cfg]
    values += sum((word(v) for v in gyro), []) + [gyro_cfg]
    fail = fail or {}
    return [(fail.get(i, OK), b) for i, b in enumerate(values)]


def cycle(transfers):
    """Rotates one tick's transfers so that, read cyclically after the two
    start-up transfers, every tick sees them in order."""
    rotated = transfers[-2:] + transfers[:-2]
    return bytes(b for pair in rotated for b in pair)


def view_seeds():
    """The monitor's output as the view reads it, clean and damaged, and
    request heads."""
    deg = "\u00b0"

    def group(t, a, g, rpy):
        return ("Temp : %6.2f %sC\n" % (t, deg) + "Accel: X=%8.3f  Y=%8.3f  Z=%8.3f\n" % a
                + "Gyro : X=%8.3f  Y=%8.3f  Z=%8.3f\n" % g
                + "Roll: %6.2f%s, Pitch: %6.2f%s, Yaw: %6.2f%s\n" % (rpy[0], deg, rpy[1], deg, rpy[2], deg))

    still = group(25.5, (0, 0, 9.80665), (0, 0, 0), (0, 0, 0))
    moving = "".join(group(24 + i / 10, (0.6, -1.2, 9.7), (0.01 * i, -0.2, 3.14), (-100.27, 45.5, 180))
                     for i in range(12))
    odd = group(float("nan"), (float("inf"), -0.0, float("-inf")), (0, 0, 0), (-180, 90, -0.0001))
    huge = group(1e300, (-1.7976931348623157e308, 0, 0), (0, 0, 0), (0, 0, 0))
    lines = still.splitlines(keepends=True)
    return {
        "clean": (still + moving).encode(),
        "odd-values": (odd + huge).encode(),
        "mid-group-start": "".join(lines[2:] + [moving]).encode(),
        "damaged": (lines[0] + lines[1][:20] + "\n" + lines[3] + "garbage\r\n" + still + lines[0][:9]).encode(),
        "request": b"GET /record.csv?x=1 HTTP/1.1\r\nHost: board\r\nAccept-Encoding: br, gzip;q=0.5\r\n\r\n",
    }


def http_seeds():
    """Request heads: what browsers, curl and Prometheus send, and the odd ones."""
    return {
        "browser": b"GET / HTTP/1.1\r\nHost: 192.168.1.7:8080\r\nUser-Agent: x\r\n"
                   b"Accept-Encoding: gzip, deflate, br\r\nAccept: text/html\r\n\r\n",
        "curl": b"GET /metrics HTTP/1.1\r\nHost: localhost:8080\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n",
        "bare-lf": b"GET /events HTTP/1.1\nHost: [::1]:8080\n\n",
        "absolute": b"HEAD http://board.local:8080/record.csv?x=1 HTTP/1.1\r\nHost: attacker.test\r\n\r\n",
        "http10": b"\r\nGET /app.js HTTP/1.0\r\nAccept-Encoding: gzip;q=0, *;q=0.5, identity\r\n\r\n",
        "bad": b"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n folded\r\n\r\n",
    }


def main():
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    monitor = {
        # Lying flat at ±2 g and ±250 °/s, about 25 °C, a slow turn about z.
        "level-2g": cycle(tick(-3920, (0, 0, 16384), 0x00, (0, 0, 131), 0x00)),
        # Tilted and spinning at ±16 g and ±2000 °/s, extremes of the words.
        "spin-16g": cycle(tick(32767, (-32768, 2048, 1448), 0x18, (32767, -32768, -1), 0x18)),
        # Other ranges, with configuration bits outside the full-scale field.
        "ranges-4g-8g": cycle(tick(-32768, (8192, -8192, 100), 0xE8, (655, -655, 0), 0xF7)),
        # One read of each call fails: temperature's low byte, the accelerometer's
        # configuration, the gyroscope's first byte.
        "read-faults": cycle(tick(0, (0, 1000, 16000), 0x00, (50, -50, 5), 0x00,
                                  fail={1: EIO, 8: EREMOTEIO, 9: ENXIO})),
        "open-fails": bytes([0xF9, 0x00]),  # ENOENT
        "wake-fails": bytes([OK, 0x00, ENXIO, 0x00]),
    }
    for target, seeds in (("monitor", monitor), ("view", view_seeds()), ("http", http_seeds())):
        out = root / target
        out.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
