#!/usr/bin/env python3
"""End-to-end tests of mpu6050-view's continuous recording (--record): the
real view fed by the real monitor on the simulated sensor, its files read
back with Python's gzip and csv and checked with gzip -t; a kill -9, a full
disk (a small tmpfs), a frozen one (fsfreeze on a loop-mounted ext4 image)
and a hung one (a bindfs mount whose server is stopped), the last three
mounted by the test when it runs as root.

Usage: recording_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                        [--launcher=ARG ...] [unittest names...]
"""

import csv
import gzip
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from view_e2e import DEG, View, groups_of, lost_time, metric, monitor

EVENT_HEADER = ["time", "tick", "temp_c", "accel_x", "accel_y", "accel_z", "gyro_x", "gyro_y", "gyro_z", "roll",
                "pitch", "yaw"]
HEADER = EVENT_HEADER + ["roll_corrected", "pitch_corrected", "yaw_corrected"]


def read_rows(path):
    """The rows of a recording, its header checked."""
    with gzip.open(path, "rt", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == HEADER, rows[0]
    return rows[1:]


def recordings(dirname):
    return sorted(n for n in os.listdir(dirname) if n.endswith(".csv.gz"))


def all_rows(testcase, dirname):
    """Every recording passes gzip -t; their rows, oldest file first."""
    rows = []
    for name in recordings(dirname):
        path = os.path.join(dirname, name)
        check = subprocess.run(["gzip", "-t", path], capture_output=True)
        testcase.assertEqual(check.returncode, 0, "%s: %s" % (name, check.stderr.decode()))
        rows += read_rows(path)
    return rows


def wait_metric(testcase, v, name, predicate, what, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        value = metric(v, name)
        if predicate(value):
            return value
        testcase.assertLess(time.monotonic(), deadline, "timed out waiting for " + what)
        time.sleep(0.1)


def root_mount(testcase, *mount_args):
    """A directory with a file system mounted on it by the test, unmounted at
    the end; the test is skipped when not root."""
    if os.geteuid() != 0:
        testcase.skipTest("mounting a file system needs root")
    where = tempfile.mkdtemp(prefix="mpu-rec-")
    testcase.addCleanup(os.rmdir, where)
    done = subprocess.run(["mount", *mount_args, where], capture_output=True)
    if done.returncode != 0:
        testcase.skipTest("cannot mount here: " + done.stderr.decode().strip())
    testcase.addCleanup(subprocess.run, ["umount", "-l", where])
    return where


def stderr_of(v):
    """The view's standard error after its first line, once it has exited."""
    if v.proc.stdin is not None and not v.proc.stdin.closed:
        v.proc.stdin.close()
    v.proc.send_signal(signal.SIGTERM)
    said = v.proc.stderr.read().decode()
    v.proc.wait(timeout=10)
    return said


class DownloadTest(unittest.TestCase):
    def test_the_files_hold_every_group_as_printed_and_download_whole_or_resumed(self):
        ticks = 3000
        with tempfile.TemporaryDirectory(prefix="mpu-rec-") as d, tempfile.TemporaryFile() as teed:
            v = View(self, "--tee", "--record", d, stdout=teed)
            mon = monitor(v.proc.stdin, ticks=ticks, motion="wobble:25,0.5")
            v.proc.stdin.close()
            mon.wait(timeout=120)
            wait_metric(self, v, "mpu6050_record_rows_total", lambda n: n == ticks, "every row written")
            teed.seek(0)
            printed = groups_of(teed.read().decode())
            self.assertEqual(len(printed), ticks)

            rows = all_rows(self, d)
            self.assertEqual([r[1:12] for r in rows], [[str(i + 1)] + g for i, g in enumerate(printed)])
            times = [float(r[0]) for r in rows]
            self.assertEqual(times, sorted(times))
            self.assertTrue(all(re.fullmatch(r"\d+\.\d{3}", r[0]) for r in rows))
            self.assertLess(abs(times[-1] - time.time()), 60)

            status, _, body = v.get("/recordings.json")
            self.assertEqual(status, 200)
            listed = __import__("json").loads(body)["recordings"]
            self.assertEqual([f["name"] for f in listed], recordings(d))
            name = listed[0]["name"]
            with open(os.path.join(d, name), "rb") as f:
                stored = f.read()
            self.assertEqual(listed[0]["bytes"], len(stored))
            self.assertEqual(time.strftime("%Y%m%dT%H%M%SZ.csv.gz", time.gmtime(listed[0]["start"])), name)

            status, headers, body = v.get("/recordings/" + name)
            self.assertEqual((status, body), (200, stored))
            self.assertEqual(headers["Content-Type"], "application/gzip")
            self.assertEqual(headers["Accept-Ranges"], "bytes")
            self.assertEqual(headers["Content-Disposition"], 'attachment; filename="%s"' % name)
            half = len(stored) // 2
            status, headers, body = v.get("/recordings/" + name, headers={"Range": "bytes=%d-" % half})
            self.assertEqual((status, body), (206, stored[half:]))
            self.assertEqual(headers["Content-Range"], "bytes %d-%d/%d" % (half, len(stored) - 1, len(stored)))
            status, _, body = v.get("/recordings/" + name, headers={"Range": "bytes=10-19"})
            self.assertEqual((status, body), (206, stored[10:20]))
            status, headers, _ = v.get("/recordings/" + name, headers={"Range": "bytes=%d-" % len(stored)})
            self.assertEqual(status, 416)
            self.assertEqual(headers["Content-Range"], "bytes */%d" % len(stored))

            # curl -C - resumes a download cut short.
            if shutil.which("curl"):
                out = os.path.join(d, "partial")
                with open(out, "wb") as f:
                    f.write(stored[:1000])
                done = subprocess.run(["curl", "-sSf", "-C", "-", "-o", out,
                                       "http://127.0.0.1:%d/recordings/%s" % (v.port, name)], capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), stored)
                os.unlink(out)

            # Only names the directory holds: nothing else, nothing outside.
            with open(os.path.join(d, "notes.txt"), "w") as f:
                f.write("not a recording")
            for path in ("/recordings/notes.txt", "/recordings/../" + os.path.basename(d) + "/" + name,
                         "/recordings/%2e%2e/etc/passwd", "/recordings/", "/recordings/" + name + "x",
                         "/events/" + name):
                self.assertEqual(v.get(path)[0], 404, path)
            self.assertEqual(v.get("/recordings/" + name, method="HEAD")[0], 200)


class KillTest(unittest.TestCase):
    def test_after_kill_9_every_file_reads_and_holds_all_but_the_last_moment(self):
        with tempfile.TemporaryDirectory(prefix="mpu-rec-") as d, tempfile.TemporaryFile() as teed:
            v = View(self, "--tee", "--record", d, stdout=teed)
            mon = monitor(v.proc.stdin, ticks=60000, motion="wobble:25,0.5")
            v.proc.stdin.close()
            self.addCleanup(harness.stop, mon)
            wait_metric(self, v, "mpu6050_record_rows_total", lambda n: n > 4000, "4 s of rows")
            killed = time.time()
            v.proc.send_signal(signal.SIGKILL)
            v.proc.wait(timeout=10)
            mon.send_signal(signal.SIGTERM)
            mon.wait(timeout=10)
            teed.seek(0)
            printed = groups_of(teed.read().decode())

            # Started again on the same directory: the torn end is cut off.
            again = View(self, "--record", d, stdin=subprocess.DEVNULL)
            tail = stderr_of(again)
            rows = all_rows(self, d)
            ticks = [int(r[1]) for r in rows]
            self.assertEqual(ticks, list(range(1, len(rows) + 1)))
            self.assertEqual([r[2:12] for r in rows], printed[:len(rows)])
            # The corrected attitude from the first row on: three angles in degrees.
            corrected = [[float(x) for x in r[12:]] for r in rows]
            self.assertTrue(all(len(c) == 3 and abs(c[0]) <= 180 and abs(c[1]) <= 90 for c in corrected))
            last = float(rows[-1][0])
            self.assertGreater(last, killed - 1, "rows older than 1 s before the kill are missing")
            print("kill -9: %d rows written, %d read by the view not on disk, the last %.3f s before the kill; %s"
                  % (len(rows), len(printed) - len(rows), killed - last, tail.strip() or "nothing cut"))


class FullDiskTest(unittest.TestCase):
    def test_a_full_disk_pauses_the_recording_until_there_is_room_again(self):
        d = root_mount(self, "-t", "tmpfs", "-o", "size=2m", "tmpfs")
        v = View(self, "--record", d)
        mon = monitor(v.proc.stdin, ticks=120000, motion="wobble:25,0.5")
        self.addCleanup(harness.stop, mon)
        wait_metric(self, v, "mpu6050_record_rows_total", lambda n: n > 1000, "rows written")
        filler = os.path.join(d, "filler")
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\xff" * 65536)
                    f.flush()
            except OSError:
                pass
        wait_metric(self, v, "mpu6050_record_paused", lambda p: p == 1, "the recording paused")
        groups = metric(v, "mpu6050_view_groups_total")
        self.assertEqual(v.get("/")[0], 200)
        wait_metric(self, v, "mpu6050_view_groups_total", lambda n: n > groups + 1000, "groups read on")
        dropped = metric(v, "mpu6050_record_dropped_rows_total")
        self.assertGreater(dropped, 0)
        # The page is told too.
        told = v.first_message()["record"]
        self.assertTrue(told["paused"], told)
        self.assertGreaterEqual(told["dropped"], dropped)
        os.unlink(filler)
        wait_metric(self, v, "mpu6050_record_paused", lambda p: p == 0, "the recording resumed")
        self.assertFalse(v.first_message()["record"]["paused"])
        rows = metric(v, "mpu6050_record_rows_total")
        wait_metric(self, v, "mpu6050_record_rows_total", lambda n: n > rows + 1000, "rows written again")
        mon.send_signal(signal.SIGTERM)
        mon.wait(timeout=10)
        said = stderr_of(v)
        self.assertEqual(len(re.findall("recording paused", said)), 1, said)
        self.assertEqual(len(re.findall("recording resumed", said)), 1, said)
        ticks = [int(r[1]) for r in all_rows(self, d)]
        self.assertEqual(ticks, sorted(ticks))


DEG = "\u00b0"
GROUP = ("Temp :  25.%02d %sC\nAccel: X=   %s  Y=   0.000  Z=   9.807\n"
         "Gyro : X=   0.012  Y=  -0.046  Z=   0.218\nRoll:   0.00%s, Pitch:   0.00%s, Yaw:  21.04%s\n")


def feed(pipe, parts, knocked):
    """Writes groups in real time, 1,000 a second in batches of ten: for each
    part, (seconds, knock) where knock is written as the part's first group's
    X (m/s²) when not None, or (seconds, "pause") for a silence. Sets
    knocked[0] to when the knock was written. Closes the pipe at the end."""
    tick = 0
    start = time.monotonic()
    sent = 0.0
    for seconds, what in parts:
        if what == "pause":
            time.sleep(seconds)
            start += seconds
            continue
        for i in range(int(seconds * 100)):
            batch = []
            for j in range(10):
                x = "%.3f" % (tick % 100 / 1000)  # a little change, so the sensor is not frozen
                if what is not None and i == 0 and j == 0:
                    x = "%.3f" % what
                    knocked[0] = time.time()
                batch.append(GROUP % (tick % 100, DEG, x, DEG, DEG, DEG))
                tick += 1
            pipe.write("".join(batch).encode())
            pipe.flush()
            sent += 0.01
            time.sleep(max(0.0, start + sent - time.monotonic()))
    pipe.close()


class EventsTest(unittest.TestCase):
    def test_a_knock_a_stall_and_the_end_are_each_an_event_of_5_s_either_side(self):
        with tempfile.TemporaryDirectory(prefix="mpu-ev-") as d:
            v = View(self, "--events", d, "--shock", "0.5")
            stream = socket.create_connection(("127.0.0.1", v.port), timeout=60)
            self.addCleanup(stream.close)
            stream.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            stored = []  # (time it came, JSON) of every "stored" message

            def listen():
                data = b""
                while True:
                    try:
                        chunk = stream.recv(65536)
                    except OSError:
                        return
                    if not chunk:
                        return
                    data += chunk
                    while b"\n\n" in data:
                        message, data = data.split(b"\n\n", 1)
                        if message.startswith(b"event: stored\ndata: "):
                            stored.append((time.time(), json.loads(message[20:])))

            listener = threading.Thread(target=listen, daemon=True)
            listener.start()
            knocked = [None]
            # 7 s at rest, a knock of about 1 g on X, 6 s at rest, 2 s of
            # silence (stalled), 6 s more, then the input ends.
            feed(v.proc.stdin, [(7, None), (6, 9.807), (2, "pause"), (6, None)], knocked)
            deadline = time.monotonic() + 30
            while len(stored) < 3 and time.monotonic() < deadline:
                time.sleep(0.1)
            kinds = sorted(e["kind"] for _, e in stored)
            self.assertEqual(kinds, ["ended", "shock", "stalled"], stored)

            status, _, body = v.get("/events.json")
            self.assertEqual(status, 200)
            listed = json.loads(body)["events"]
            self.assertEqual(listed, sorted((e for _, e in stored), key=lambda e: e["time"], reverse=True))
            for e in listed:
                self.assertTrue(re.fullmatch(r"\d{8}T\d{6}\.\d{3}Z-%s\.csv\.gz" % e["kind"], e["name"]), e)
                self.assertEqual(time.strftime("%Y%m%dT%H%M%S", time.gmtime(int(e["time"]))), e["name"][:15])
                status, headers, data = v.get("/events/" + e["name"])
                self.assertEqual((status, len(data)), (200, e["bytes"]))
                self.assertEqual(headers["Content-Type"], "application/gzip")
                rows = list(csv.reader(io.StringIO(gzip.decompress(data).decode())))
                self.assertEqual(rows[0], EVENT_HEADER)
                times = [float(r[0]) for r in rows[1:]]
                self.assertLessEqual(times[0], e["time"] - 4.9, e)
                if e["kind"] != "ended":
                    self.assertGreaterEqual(times[-1], e["time"] + 4.9, e)
                check = subprocess.run(["gzip", "-t", os.path.join(d, e["name"])], capture_output=True)
                self.assertEqual(check.returncode, 0, check.stderr.decode())

            shock = next(e for _, e in stored if e["kind"] == "shock")
            self.assertGreater(shock["peak"], 0.9)
            self.assertLess(shock["peak"], 1.2)
            self.assertLess(abs(shock["time"] - knocked[0]), 0.5)
            came = next(t for t, e in stored if e["kind"] == "shock")
            self.assertEqual(metric(v, 'mpu6050_events_total{kind="shock"}'), 1)
            self.assertEqual(metric(v, 'mpu6050_events_total{kind="frozen"}'), 0)
            print("knock to its event file told on the live stream: %.2f s (5 s of them the window after it)"
                  % (came - knocked[0]))


class StopTest(unittest.TestCase):
    def test_a_stop_keeps_the_groups_written_just_before_it(self):
        """Under systemd the monitor and the view get SIGTERM together: the
        monitor's last groups are in the pipe, written a few milliseconds
        before. The view reads them before it closes the recording."""
        group = ("Temp :  25.%02d %sC\nAccel: X=   0.%03d  Y=  -1.204  Z=   9.683\n"
                 "Gyro : X=   0.012  Y=  -0.046  Z=   0.218\nRoll:  -7.08%s, Pitch:   3.50%s, Yaw:  21.04%s\n")
        text = lambda first, count: "".join(group % (i % 100, DEG, i % 1000, DEG, DEG, DEG)
                                            for i in range(first, first + count)).encode()
        with tempfile.TemporaryDirectory(prefix="mpu-rec-") as d:
            v = View(self, "--record", d)
            v.proc.stdin.write(text(0, 500))
            v.proc.stdin.flush()
            v.wait_for(self, lambda m: m["groups"] == 500, "the first groups read")
            # The last ten, and at once the signal; the pipe stays open, as
            # the monitor's would.
            v.proc.stdin.write(text(500, 10))
            v.proc.stdin.flush()
            v.proc.send_signal(signal.SIGTERM)
            self.assertEqual(v.proc.wait(timeout=10), 0)
            rows = all_rows(self, d)
            self.assertEqual([int(r[1]) for r in rows], list(range(1, 511)))
            self.assertEqual(rows[-1][3], "0.509")


class StallTest(unittest.TestCase):
    FREEZE = 12  # s: longer than the ring holds (about 5 s at 1,000 rows a second)

    def test_a_frozen_disk_drops_rows_but_never_slows_the_monitor(self):
        if harness.on_launcher():
            self.skipTest("tick timing under emulation")
        if os.geteuid() != 0 or not shutil.which("fsfreeze"):
            self.skipTest("freezing a file system needs root and fsfreeze")
        image = tempfile.NamedTemporaryFile(prefix="mpu-rec-", suffix=".img")
        self.addCleanup(image.close)
        os.truncate(image.name, 64 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", image.name], check=True, capture_output=True)
        d = root_mount(self, "-o", "loop", image.name)
        v = View(self, "--record", d)
        ticks = 24000
        null = open(os.devnull, "wb")
        self.addCleanup(null.close)
        logs = tempfile.TemporaryDirectory(prefix="mpu-e2e-")
        self.addCleanup(logs.cleanup)
        found = {}

        def run(name, stdout):
            log = os.path.join(logs.name, name + ".log")
            found[name] = lost_time(monitor(stdout, ticks=ticks, motion="wobble:25,2", log=log), log, ticks)

        threads = [threading.Thread(target=run, args=side) for side in (("alone", null), ("piped", v.proc.stdin))]
        for t in threads:
            t.start()
        wait_metric(self, v, "mpu6050_record_rows_total", lambda n: n > 3000, "rows written")
        subprocess.run(["fsfreeze", "--freeze", d], check=True)
        try:
            time.sleep(self.FREEZE)
        finally:
            subprocess.run(["fsfreeze", "--unfreeze", d], check=True)
        for t in threads:
            t.join()
        v.wait_for(self, lambda m: m["groups"] == ticks, "every group read")
        wait_metric(self, v, "mpu6050_record_rows_total",
                    lambda n: n + metric(v, "mpu6050_record_dropped_rows_total") == ticks, "every row written or dropped")
        dropped = metric(v, "mpu6050_record_dropped_rows_total")
        self.assertIsNotNone(found.get("alone"), "the monitor into /dev/null failed or missed ticks")
        self.assertIsNotNone(found.get("piped"), "the monitor into the view failed or missed ticks")
        (piped, span), (alone, _) = found["piped"], found["alone"]
        self.assertLess(piped, max(alone, 0) + 0.01 * span + 0.01,
                        "into the view lost %.3f s, into /dev/null %.3f s" % (piped, alone))
        said = stderr_of(v)
        self.assertGreater(dropped, 0, "the freeze was shorter than the ring")
        self.assertEqual(len(re.findall("recording behind", said)), 1, said)
        self.assertEqual(len(re.findall("recording resumed after", said)), 1, said)
        rows = all_rows(self, d)
        self.assertEqual(len(rows) + dropped, ticks)
        print("frozen %d s: %d rows dropped, the monitor lost %.3f s into the view, %.3f s into /dev/null"
              % (self.FREEZE, dropped, piped, alone))


class HungDiskTest(unittest.TestCase):
    """The events' directory on a FUSE mount (bindfs) whose server the test
    stops: every call into it waits until the server goes on, as on an NFS
    mount whose server is gone or a card reader that stopped answering. (A
    file system frozen with fsfreeze holds up writes only: it is read on.)"""

    NAME = "20240102T030405.678Z-shock.csv.gz"

    def hung_view(self):
        """The view with an event's file (16 MiB: 128 of the download's
        chunks) on the mount, listed; the bindfs server, and the file's
        bytes."""
        if harness.on_launcher():
            self.skipTest("the stored files' threads under emulation")
        if os.geteuid() != 0 or not shutil.which("bindfs"):
            self.skipTest("a FUSE mount needs root and bindfs (scripts/setup bindfs)")
        source = tempfile.mkdtemp(prefix="mpu-ev-")
        self.addCleanup(shutil.rmtree, source)
        stored = os.urandom(16 << 20)
        with open(os.path.join(source, self.NAME), "wb") as f:
            f.write(stored)
        d = tempfile.mkdtemp(prefix="mpu-ev-")
        self.addCleanup(os.rmdir, d)
        server = subprocess.Popen(["bindfs", "-f", source, d], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(harness.stop, server)
        self.addCleanup(subprocess.run, ["umount", "-l", d], capture_output=True)
        deadline = time.monotonic() + 10
        while not os.path.ismount(d):
            if server.poll() is not None or time.monotonic() > deadline:
                self.skipTest("cannot mount bindfs here: " + (server.stderr.read().decode().strip()
                                                               if server.poll() is not None else "timed out"))
            time.sleep(0.05)
        v = View(self, "--events", d)
        self.addCleanup(server.send_signal, signal.SIGCONT)  # before the view stops
        self.assertEqual(self.listed(v.get("/events.json")), (200, [self.NAME]))
        return v, server, stored

    @staticmethod
    def listed(answer):
        status, _, body = answer
        return status, [e["name"] for e in json.loads(body)["events"]]

    @staticmethod
    def asking(v, paths):
        """A thread for each path that GETs it; what each got, by path."""
        answers = {}
        threads = [threading.Thread(target=lambda p=path: answers.__setitem__(p, v.get(p, timeout=60)), daemon=True)
                   for path in paths]
        for t in threads:
            t.start()
        return threads, answers

    def test_a_hung_disk_holds_up_only_the_listing_and_the_download_that_wait_on_it(self):
        v, server, stored = self.hung_view()
        server.send_signal(signal.SIGSTOP)
        waiting, answers = self.asking(v, ("/events/" + self.NAME, "/events.json"))
        wait_metric(self, v, "mpu6050_view_clients", lambda n: n == 3, "the download and the listing asked")
        # While the disk hangs: the input is read, the live stream and
        # /metrics answer; the download and the listing wait.
        groups = 500
        v.proc.stdin.write("".join(GROUP % (i % 100, DEG, "0.%03d" % i, DEG, DEG, DEG)
                                   for i in range(groups)).encode())
        v.proc.stdin.flush()
        asked = time.monotonic()
        v.wait_for(self, lambda m: m["groups"] == groups, "the groups read while the disk hangs")
        streamed = time.monotonic() - asked
        asked = time.monotonic()
        self.assertEqual(metric(v, "mpu6050_view_groups_total"), groups)
        scraped = time.monotonic() - asked
        self.assertEqual([t.is_alive() for t in waiting], [True, True], answers)

        server.send_signal(signal.SIGCONT)
        resumed = time.monotonic()
        for t in waiting:
            t.join(timeout=60)
        waited = time.monotonic() - resumed
        status, headers, body = answers["/events/" + self.NAME]
        self.assertEqual((status, headers["Content-Length"], body == stored), (200, str(len(stored)), True))
        self.assertEqual(self.listed(answers["/events.json"]), (200, [self.NAME]))
        print("disk hung: the live stream answered in %.3f s, /metrics in %.3f s; the download and the listing "
              "complete %.3f s after the disk came back" % (streamed, scraped, waited))

    def test_a_disk_that_hangs_longer_than_the_view_waits_is_told_and_gives_the_places_back(self):
        v, server, stored = self.hung_view()
        # A download under way, its client reading slowly: the view holds
        # what the socket does not, and reads ahead no further than that.
        path = "/events/" + self.NAME
        slow = socket.socket()
        self.addCleanup(slow.close)
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.settimeout(60)
        slow.connect(("127.0.0.1", v.port))
        slow.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path.encode())
        got = b""
        while b"\r\n\r\n" not in got or len(got) - got.index(b"\r\n\r\n") < 65536:
            got += slow.recv(4096)
        server.send_signal(signal.SIGSTOP)
        asked = time.monotonic()
        waiting, answers = self.asking(v, (path, "/events.json"))
        rest = []

        def read_on():  # what the view had read before the disk hung, then the cut
            while chunk := slow.recv(1 << 16):
                rest.append(chunk)

        waiting.append(threading.Thread(target=read_on, daemon=True))
        waiting[-1].start()
        # Those not begun are refused, the one under way is cut short.
        for t in waiting:
            t.join(timeout=60)
        told = time.monotonic() - asked
        for p, (status, headers, body) in answers.items():
            self.assertEqual((status, headers.get("Retry-After")), (503, "5"), p)
            self.assertIn(b"disk of the stored files is behind", body, p)
        head, body = (got + b"".join(rest)).split(b"\r\n\r\n", 1)
        self.assertIn(b"\r\nContent-Length: %d\r\n" % len(stored), head)
        self.assertLess(len(body), len(stored))
        self.assertEqual(body, stored[:len(body)])
        self.assertEqual(metric(v, "mpu6050_view_clients"), 1)  # this scrape alone

        # Back, the download resumes where it was cut.
        server.send_signal(signal.SIGCONT)
        status, _, rest = v.get(path, headers={"Range": "bytes=%d-" % len(body)})
        self.assertEqual((status, body + rest == stored), (206, True))
        print("disk hung: a listing and a download told 503, a download under way cut at %d of %d bytes (and "
              "resumed), %.1f s into the hang" % (len(body), len(stored), told))


if __name__ == "__main__":
    harness.main(__doc__)
