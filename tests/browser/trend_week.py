#!/usr/bin/env python3
"""A week of a machine's trend rows (one a minute) written into a trend
store that mpu6050-view made, for the browser test to show: the machine
runs by day (1.2 mm/s on x, a 49.5 Hz hum) and idles by night; its
vibration more than doubles for the last day and a half. The baseline is
the first day's running minutes, with a spectrum peaking at 49.5 Hz.

Usage: trend_week.py DATABASE END   (END: Unix seconds of the last row)
"""

import math
import sqlite3
import sys

INTERVAL = 60


def rows(end):
    first = end - 7 * 86400 + INTERVAL
    for t in range(first - first % INTERVAL, end + 1, INTERVAL):
        hour = (t % 86400) / 3600
        running = 6 <= hour < 22
        worse = 2.3 if t > end - 36 * 3600 else 1.0
        wobble = 1 + 0.1 * math.sin(t / 5000) + 0.05 * math.sin(t / 97)
        v = (0.0012 * wobble * worse) if running else 0.00005
        temp = 31 + 4 * math.sin(2 * math.pi * (hour - 9) / 24) + (2 if running else 0)
        yield (t, 60000, 0, temp, temp - 0.3, temp + 0.3,
               v * 420, v * 250, v * 150, v * 1300, v * 800, v * 500,
               v, v * 0.6, v * 0.35,
               49.5 if running else 3.1, 99.0 if running else 3.1, 49.5 if running else 3.1,
               1 if (t // INTERVAL) % 997 == 0 else 0, 1000.0)


def main(path, end):
    with sqlite3.connect(path) as db:
        db.executemany("INSERT INTO summary(time, groups, failed_reads, temp_mean, temp_min, temp_max, "
                       "rms_x, rms_y, rms_z, peak_x, peak_y, peak_z, velocity_x, velocity_y, velocity_z, "
                       "dominant_x, dominant_y, dominant_z, shocks, rate) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows(end))
        first = db.execute("SELECT min(time) FROM summary").fetchone()[0]
        day = db.execute("SELECT * FROM summary WHERE time < ? AND velocity_x > 0.0001 ORDER BY time",
                         (first + 86400,)).fetchall()
        names = [d[0] for d in db.execute("SELECT * FROM summary LIMIT 0").description]
        figures = [n for n in names if n not in ("time", "groups", "failed_reads", "shocks")]
        medians = {}
        for n in figures:
            values = sorted(r[names.index(n)] for r in day if r[names.index(n)] is not None)
            medians[n] = values[len(values) // 2] if values else None
        db.execute("UPDATE baseline SET intervals = ?, spectrum_intervals = ?, first_time = ?, last_time = ?, "
                   "complete = 1, " + ", ".join("%s = ?" % n for n in figures),
                   [len(day), len(day), day[0][0], day[-1][0]] + [medians[n] for n in figures])
        db.executemany("INSERT INTO baseline_spectrum VALUES(?, ?, ?, ?)",
                       [(f, 1e-5 + 2e-3 * math.exp(-((f - 49.5) / 1.5) ** 2), 1e-5 + 5e-4 * math.exp(-((f - 99) / 1.5) ** 2),
                         1e-5 + 1e-4 * math.exp(-((f - 49.5) / 1.5) ** 2)) for f in range(0, 501)])


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
