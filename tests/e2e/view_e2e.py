#!/usr/bin/env python3
"""End-to-end tests of mpu6050-view: the real binary, fed by the real monitor
on the simulated sensor (or by bytes the test writes), spoken to over HTTP.

Usage: view_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                   [--launcher=ARG ...] [unittest names...]
"""

import fcntl
import gzip
import http.client
import json
import os
import pty
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import harness
from harness import on_launcher

DEG = "\u00b0"
HEADER = "tick,temp_c,accel_x,accel_y,accel_z,gyro_x,gyro_y,gyro_z,roll,pitch,yaw"
NUMBER = r"\s*(-?(?:\d+\.\d+|nan|inf))"
LINE_PATTERNS = [
    re.compile("^Temp : %s %sC$" % (NUMBER, DEG)),
    re.compile("^Accel: X=%s  Y=%s  Z=%s$" % (NUMBER, NUMBER, NUMBER)),
    re.compile("^Gyro : X=%s  Y=%s  Z=%s$" % (NUMBER, NUMBER, NUMBER)),
    re.compile("^Roll: %s%s, Pitch: %s%s, Yaw: %s%s$" % (NUMBER, DEG, NUMBER, DEG, NUMBER, DEG)),
]


def groups_of(text):
    """The complete four-line groups in the monitor's output, as lists of the
    ten number texts (a simple independent reading of the format)."""
    groups, current = [], []
    for line in text.split("\n"):
        kind = len(current)
        m = LINE_PATTERNS[kind].match(line) if kind < 4 else None
        if m is None:
            current = []
            m = LINE_PATTERNS[0].match(line)
            if m is None:
                continue
        current.append(m.groups())
        if len(current) == 4:
            groups.append([v for part in current for v in part])
            current = []
    return groups


def unwritable_dir(testcase):
    """A directory no file can be made in, and the reason the view is to give:
    its mode says so for a user; root is stopped by a read-only mount, or
    else by chattr +i. (None, why not) when neither can be had."""
    where = tempfile.mkdtemp(prefix="mpu-unwritable-")
    testcase.addCleanup(os.rmdir, where)
    if os.geteuid() != 0:
        os.chmod(where, 0o555)
        testcase.addCleanup(os.chmod, where, 0o755)
        return where, "permission denied"
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", where], capture_output=True)
    if mounted.returncode == 0:
        testcase.addCleanup(subprocess.run, ["umount", "-l", where])
        return where, "read-only file system"
    frozen = subprocess.run(["chattr", "+i", where], capture_output=True)
    if frozen.returncode == 0:
        testcase.addCleanup(subprocess.run, ["chattr", "-i", where])
        return where, "operation not permitted"
    return None, "no unwritable directory for root here: mount: %s; chattr: %s" % (
        mounted.stderr.decode().strip(), frozen.stderr.decode().strip())


def view_argv(*args):
    return harness.OPTS.launcher + [harness.OPTS.view] + list(args)


class View:
    """mpu6050-view on a free loopback port, its standard input a pipe the
    test (or a monitor) writes."""

    def __init__(self, testcase, *args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=None):
        env = {**harness.clean_env(), **(env or {})}
        self.proc = subprocess.Popen(view_argv("--listen", "127.0.0.1:0", *args), env=env, stdin=stdin,
                                     stdout=stdout, stderr=subprocess.PIPE)
        testcase.addCleanup(self.stop)
        first = self.proc.stderr.readline().decode()
        m = re.match(r"^view: http://127\.0\.0\.1:(\d+)/$", first)
        testcase.assertIsNotNone(m, "first line on stderr: %r" % first)
        self.port = int(m.group(1))

    def get(self, path, method="GET", headers=None, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, headers={"Accept-Encoding": "gzip"} if headers is None else headers)
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def exchange(self, request, head_only=False):
        """The bytes sent back for request, up to the end of the head when
        head_only, otherwise until the view closes the connection."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as sock:
            sock.sendall(request)
            got = b""
            while not (head_only and b"\r\n\r\n" in got):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                got += chunk
            return got

    def status(self, path):
        """The status of a GET of path, read from the status line alone (a
        live stream does not end)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as sock:
            sock.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            line = b""
            while b"\r\n" not in line:
                chunk = sock.recv(1024)
                if not chunk:
                    break
                line += chunk
            return int(line.split(b" ")[1])

    def first_message(self):
        """The first message of a new live stream."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        try:
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            data = b""
            while b"\ndata: " not in data or not data.rstrip(b"\n").endswith(b"}") or not data.endswith(b"\n\n"):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
            return json.loads(data[data.index(b"\ndata: ") + 7:].split(b"\n\n")[0])
        finally:
            sock.close()

    def wait_for(self, testcase, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            msg = self.first_message()
            if predicate(msg):
                return msg
            time.sleep(0.05)
        testcase.fail("timed out waiting for " + what)

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid, encoding="ascii") as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

    def stop(self):
        if self.proc.stdin is not None and not self.proc.stdin.closed:
            self.proc.stdin.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        harness.stop(self.proc)


def fill_a_minute(v, testcase):
    """Writes a minute's worth of groups into the view, so the recording and
    the plot history are at their size and a new live client has a long
    history to catch up with."""
    group = ("Temp :  25.%02d %sC\nAccel: X=   0.%03d  Y=  -1.204  Z=   9.683\n"
             "Gyro : X=   0.012  Y=  -0.046  Z=   0.218\nRoll:  -7.08%s, Pitch:   3.50%s, Yaw:  21.04%s\n")
    v.proc.stdin.write("".join(group % (i % 100, DEG, i % 1000, DEG, DEG, DEG) for i in range(65000)).encode())
    v.proc.stdin.flush()
    v.wait_for(testcase, lambda m: m["groups"] == 65000, "a minute of groups")


def metric(v, name):
    _, _, body = v.get("/metrics")
    return float(re.search(r"^%s (\S+)$" % re.escape(name), body.decode(), re.M).group(1))


def pipe_fill(pipe):
    """Bytes written into a pipe and not yet read (FIONREAD on its write end)."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


def monitor(stdout, **sim):
    """The monitor on the simulated sensor, writing to stdout."""
    env = harness.clean_env()
    env.update({"MPU_SIM_" + k.upper(): str(v) for k, v in sim.items()})
    return subprocess.Popen(harness.monitor_argv(env), env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.DEVNULL)


class RecordTest(unittest.TestCase):
    def test_the_csv_and_the_tee_hold_exactly_what_the_monitor_printed(self):
        ticks = 1500
        with tempfile.TemporaryFile() as teed:
            v = View(self, "--tee", stdout=teed)
            mon = monitor(v.proc.stdin, ticks=ticks, motion="wobble:25,0.5", accel_range=8, gyro_range=1000)
            v.proc.stdin.close()  # the monitor holds the pipe now; its exit ends the input
            mon.wait(timeout=120)
            msg = v.wait_for(self, lambda m: m["ended"], "the end of the stream")
            self.assertEqual(msg["groups"], ticks)
            self.assertEqual((msg["malformed"], msg["dropped"]), (0, 0))

            status, headers, body = v.get("/record.csv")
            self.assertEqual(status, 200)
            self.assertEqual(headers["Content-Type"], "text/csv; charset=utf-8")
            self.assertEqual(int(headers["Content-Length"]), len(body))
            teed.seek(0)
            printed = teed.read().decode()

        self.assertEqual(printed.count("\n"), 4 * ticks)
        rows = body.decode().split("\n")
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(rows[-1], "")
        want = [",".join([str(i + 1)] + g) for i, g in enumerate(groups_of(printed))]
        self.assertEqual(rows[1:-1], want)
        # The latest values are the last group's texts.
        self.assertEqual(msg["latest"], {"tick": ticks, "v": groups_of(printed)[-1]})

    def test_malformed_lines_are_counted_and_their_groups_dropped(self):
        good = ("Temp :  25.50 %sC\nAccel: X=   0.000  Y=  -0.000  Z=   9.807\n"
                "Gyro : X=   0.017  Y=   0.000  Z=  -3.142\nRoll:   1.00%s, Pitch: -90.00%s, Yaw: 180.00%s\n"
                % (DEG, DEG, DEG, DEG))
        lines = good.splitlines(keepends=True)
        huge = "Temp : %.2f %sC\n" % (sys.float_info.max, DEG)  # 309 digits
        stream = (lines[2] + lines[3]  # attached in the middle of a group: passed over
                  + good
                  + lines[0] + lines[1] + "Gyro : X=   0.017  Y=\n" + lines[3]  # truncated line
                  + lines[0] + lines[2] + lines[1] + lines[3]  # out of order
                  + huge + "".join(lines[1:])  # a huge (but valid) number
                  + lines[0] + "Accel: X=" + "1" * 5000 + ".000\n" + "".join(lines[2:])  # overlong
                  + good + lines[0])  # the input ends in a group
        v = View(self)
        v.proc.stdin.write(stream.encode())
        v.proc.stdin.close()
        msg = v.wait_for(self, lambda m: m["ended"], "the end of the stream")
        self.assertEqual(msg["groups"], 3)
        self.assertEqual(msg["malformed"], 3)  # the truncated, the out-of-order and the overlong line
        self.assertEqual(msg["dropped"], 4)
        _, _, body = v.get("/record.csv")
        rows = body.decode().split("\n")[1:-1]
        self.assertEqual([r.split(",")[0] for r in rows], ["1", "2", "3"])
        self.assertEqual(rows[1].split(",")[1], "%.2f" % sys.float_info.max)


class HttpTest(unittest.TestCase):
    def test_only_the_known_paths_are_served_read_only_with_the_security_headers(self):
        v = View(self)
        status, headers, body = v.get("/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Encoding"], "gzip")
        self.assertIn(b"<html", gzip.decompress(body).lower())
        self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"])
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        self.assertEqual(headers["X-Frame-Options"], "DENY")
        for path in ("/app.js", "/app.css"):
            self.assertEqual(v.get(path)[0], 200, path)
        for path in ("/nope", "/index.html/..", "/../../etc/passwd", "/%2e%2e/etc/passwd", "//etc/passwd",
                     "/app.js/", "/record.csv/x"):
            status, headers, _ = v.get(path)
            self.assertEqual(status, 404, path)
            self.assertEqual(headers["X-Frame-Options"], "DENY")
        for method in ("POST", "PUT", "DELETE", "OPTIONS"):
            status, headers, _ = v.get("/events", method=method)
            self.assertEqual(status, 405, method)
            self.assertEqual(headers["Allow"], "GET, HEAD")
        self.assertEqual(v.get("/", headers={})[0], 406)  # the page is served gzip'd only
        status, headers, body = v.get("/record.csv", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(headers["Content-Length"], str(len(HEADER) + 1))

    def test_head_is_sent_the_head_of_the_get_and_a_refusal_whole_on_every_path(self):
        gzip_ok = "Accept-Encoding: gzip\r\n"
        # (path, extra header lines, status of GET, whether its length changes from one request to the next)
        cases = [("/", gzip_ok, 200, False), ("/app.js", gzip_ok, 200, False), ("/app.css", gzip_ok, 200, False),
                 ("/plots-panel.js", gzip_ok, 200, False), ("/board-panel.js", gzip_ok, 200, False),
                 ("/", "Accept-Encoding: identity\r\n", 406, False), ("/events", "", 200, False), ("/events.json", "", 200, False),
                 ("/recordings.json", "", 200, False), ("/metrics", "", 200, True), ("/record.csv", "", 200, False),
                 ("/spectrum.csv", "", 200, True), ("/nope", "", 404, False), ("/recordings/x", "", 404, False)]
        args = []
        # The stored files' downloads need the recording, whose thread does not run under qemu-user.
        if not on_launcher():
            stored = tempfile.mkdtemp(prefix="mpu-rec-")
            self.addCleanup(shutil.rmtree, stored)
            recording, event = "20240102T030405Z.csv.gz", "20240102T030405.678Z-shock.csv.gz"
            for d, name in (("recordings", recording), ("events", event)):
                os.mkdir(os.path.join(stored, d))
                with open(os.path.join(stored, d, name), "wb") as f:  # whole: the recording keeps it as it is
                    f.write(gzip.compress(b"time,%s\n" % HEADER.encode() * 20))
            args = ["--record", os.path.join(stored, "recordings"), "--events", os.path.join(stored, "events")]
            cases += [("/recordings/" + recording, "", 200, False),
                      ("/recordings/" + recording, "Range: bytes=10-19\r\n", 206, False),
                      ("/recordings/" + recording, "Range: bytes=500-\r\n", 416, False),
                      ("/events/" + event, "", 200, False), ("/events/" + recording, "", 404, False)]
        v = View(self, *args)
        for path, extra, status, varies in cases:
            what = "%s %r" % (path, extra)
            request = "%%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path, extra)
            got = v.exchange((request % "GET").encode(), head_only=path == "/events")
            head = v.exchange((request % "HEAD").encode())
            self.assertTrue(got.startswith(b"HTTP/1.1 %d " % status), what)
            if status < 300:  # the head alone
                got = got[:got.index(b"\r\n\r\n") + 4]
            if varies:
                got, head = (re.sub(rb"\r\nContent-Length: \d+\r\n", b"\r\nContent-Length: N\r\n", r)
                             for r in (got, head))
            self.assertEqual(head, got, what)


class CommandLineTest(unittest.TestCase):
    def run_view(self, *args, stdin=subprocess.DEVNULL):
        return subprocess.run(view_argv(*args), env=harness.clean_env(), stdin=stdin, capture_output=True,
                              timeout=30, check=False)

    def test_an_address_in_use_is_reported_and_nothing_is_left_running(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        port = taken.getsockname()[1]
        r = self.run_view("--listen", "127.0.0.1:%d" % port)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode(), "view: listen 127.0.0.1:%d: address already in use\n" % port)
        r = self.run_view("--listen", "192.0.2.1:8080")  # an address this machine does not have
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode(), "view: listen 192.0.2.1:8080: cannot assign requested address\n")

    def test_it_waits_for_an_address_the_machine_does_not_have_yet(self):
        # --wait-for-address: the same address is bound and served once it
        # comes up (a lease late at boot); the view runs until told to stop.
        view = subprocess.Popen(view_argv("--wait-for-address", "--listen", "192.0.2.1:0"), env=harness.clean_env(),
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(view.kill)
        self.assertRegex(view.stderr.readline().decode(), r"^view: http://192\.0\.2\.1:\d+/$")
        self.assertIsNone(view.poll())
        view.send_signal(signal.SIGTERM)
        self.assertEqual(view.wait(timeout=30), 0)
        self.assertEqual(view.stderr.read(), b"")

    def test_a_bad_option_is_one_line_and_a_pointer_to_the_help(self):
        for args, line in [
            (["--listen"], "--listen wants a value: HOST:PORT"),
            (["--listen", "8080"], "--listen wants HOST:PORT, not '8080'"),
            (["--listen", "127.0.0.1:99999"],
             "--listen wants a port from 1 to 65535 (0 picks a free one), not '127.0.0.1:99999'"),
            (["--listen=[::1]:70000"], "--listen wants a port from 1 to 65535 (0 picks a free one), not '[::1]:70000'"),
            (["--bogus"], "unknown argument '--bogus'"),
            (["--record-cap", "100"], "--record-cap needs --record DIR"),
            (["--mqtt", "mqtt://127.0.0.1", "--mqtt-interval", "0"],
             "--mqtt-interval wants whole seconds from 1 to 3600, not '0'"),
        ]:
            r = self.run_view(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(r.stderr.decode(), "view: %s\nview: try 'mpu6050-view --help' for more information.\n" % line)
            self.assertEqual(r.stdout, b"", args)

    def test_the_help_names_every_option_and_the_version_is_one_line(self):
        r = self.run_view("--help")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        usage = r.stdout.decode()
        self.assertTrue(usage.startswith("usage: mpu6050-monitor | mpu6050-view "), usage)
        for option in ("--listen HOST:PORT", "--allow-host NAME", "--tee", "--exit-at-end", "--wait-for-address",
                       "--mqtt URL", "--mqtt-ca FILE", "--mqtt-credentials FILE", "--mqtt-board NAME",
                       "--mqtt-prefix TOPIC", "--mqtt-discovery-prefix TOPIC", "--mqtt-interval SECONDS",
                       "--record DIR", "--record-cap MIB", "--events DIR", "--shock G", "--state DIR",
                       "--calibration FILE", "--calibrate-accel FILE", "--help", "--version"):
            self.assertIn("\n  " + option, usage)  # its own entry
        self.assertNotIn("MB", usage)  # sizes are in MiB, and said so
        self.assertRegex(self.run_view("--version").stdout.decode(), r"^mpu6050-view \d+\.\d+\.\d+\n$")

    def test_a_directory_that_cannot_be_written_into_is_told_before_the_address(self):
        top = tempfile.mkdtemp(prefix="mpu-dirs-")
        self.addCleanup(shutil.rmtree, top)
        a_file = os.path.join(top, "file")
        with open(a_file, "w", encoding="ascii"):
            pass
        read_only, read_only_reason = unwritable_dir(self)
        cases = [
            ("/proc/x", "no such file or directory"),  # cannot be made
            (os.path.join(top, "missing", "sub"), "no such file or directory"),
            (a_file, "not a directory"),
            (read_only, read_only_reason),
        ]
        for option in ("--record", "--events"):
            for path, reason in cases:
                with self.subTest(option=option, path=path):
                    if path is None:
                        self.skipTest(reason)
                    r = self.run_view("--listen", "127.0.0.1:0", option, path)
                    self.assertEqual((r.returncode, r.stderr.decode()), (2, "view: %s %s: %s\n" % (option, path, reason)))
                    self.assertEqual(r.stdout, b"")
            # A missing one is made, before the address is told.
            made = os.path.join(top, option.strip("-"))
            v = View(self, option, made)
            self.assertTrue(os.path.isdir(made), made)
            self.assertEqual(os.listdir(made), [])  # the trial file is gone
            v.stop()

    def test_a_terminal_as_input_is_told_to_pipe_the_monitor_in_and_the_page_is_served(self):
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        view = subprocess.Popen(view_argv("--listen", "127.0.0.1:0"), env=harness.clean_env(), stdin=terminal,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(terminal)
        self.addCleanup(view.kill)
        m = re.match(r"^view: http://127\.0\.0\.1:(\d+)/\n$", view.stderr.readline().decode())
        self.assertIsNotNone(m)
        self.assertEqual(view.stderr.readline().decode(), "view: standard input is a terminal: pipe the monitor's "
                         "output in (mpu6050-monitor | mpu6050-view)\n")
        conn = http.client.HTTPConnection("127.0.0.1", int(m.group(1)), timeout=30)
        conn.request("GET", "/", headers={"Accept-Encoding": "gzip"})
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        view.send_signal(signal.SIGTERM)
        self.assertEqual(view.wait(timeout=30), 0)

    def test_a_signal_ends_it_with_status_zero_after_the_input_ended(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            v = View(self)
            v.proc.stdin.close()
            v.wait_for(self, lambda m: m["ended"], "the end of the stream")
            self.assertEqual(v.get("/")[0], 200)  # still serving
            v.proc.send_signal(sig)
            self.assertEqual(v.proc.wait(timeout=10), 0, sig)

    def test_under_a_service_manager_it_reports_ready_pings_while_alive_and_fails_at_the_end(self):
        # The test plays systemd: the notification socket, a watchdog of 0.4 s.
        d = tempfile.mkdtemp()
        path = os.path.join(d, "notify")
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        manager.bind(path)
        manager.settimeout(30)
        self.addCleanup(os.rmdir, d)
        self.addCleanup(os.unlink, path)
        self.addCleanup(manager.close)
        env = harness.clean_env()
        env.update({"NOTIFY_SOCKET": path, "WATCHDOG_USEC": "400000"})
        view = subprocess.Popen(view_argv("--listen", "127.0.0.1:0", "--exit-at-end"), env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(view.stderr.close)
        self.addCleanup(lambda: view.poll() is None and view.kill())
        self.assertRegex(view.stderr.readline().decode(), r"^view: http://127\.0\.0\.1:\d+/$")
        self.assertRegex(manager.recv(4096).decode(), r"^READY=1\nSTATUS=serving http://127\.0\.0\.1:\d+/$")

        def receive(until):
            """The messages until until() holds and nothing more comes (within
            a minute): the state without its reason. Read as they come, as the
            manager does (the socket's queue is short)."""
            got = []
            manager.settimeout(0.5)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                try:
                    got.append(manager.recv(4096).decode().split(":")[0])
                except socket.timeout:
                    if until():
                        return got
            self.fail("the view still sends after a minute: %r" % got[-5:])

        # No group yet: no ping.
        start = time.monotonic()
        before = receive(lambda: time.monotonic() - start > 1.5)
        self.assertIn("STATUS=sensor stalled", before)
        self.assertNotIn("WATCHDOG=1", before)
        # Groups that move: pings; the end: the state says so, the view fails.
        mon = monitor(view.stdin, ticks=3000, motion="wobble:25,4")
        view.stdin.close()
        after = receive(lambda: view.poll() is not None)
        mon.wait(timeout=30)
        self.assertEqual(view.wait(timeout=30), 1)
        self.assertIn("view: the monitor's output ended\n", view.stderr.read().decode())
        self.assertIn("WATCHDOG=1", after)
        self.assertEqual(after[-1], "STATUS=sensor ended", after)


class ClientsTest(unittest.TestCase):
    def test_32_live_clients_are_served_and_the_33rd_is_told_why_not(self):
        v = View(self)
        v.proc.stdin.write(("Temp :  25.50 %sC\n" % DEG).encode())
        v.proc.stdin.flush()
        streams = []
        for _ in range(32):
            s = socket.create_connection(("127.0.0.1", v.port), timeout=30)
            self.addCleanup(s.close)
            s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            streams.append(s)
        for s in streams:
            got = b""
            while b"\n\n" not in got[got.find(b"data: "):] or b"data: " not in got:
                got += s.recv(65536)
            self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\n"))
            self.assertIn(b"Content-Type: text/event-stream\r\n", got)
        status, headers, body = v.get("/events")  # a 503 ends
        self.assertEqual(status, 503)
        self.assertIn(b"too many clients", body)
        self.assertEqual(headers["Retry-After"], "5")
        for path in ("/", "/metrics"):  # short requests are still answered
            self.assertEqual(v.get(path)[0], 200, path)
        streams[0].close()
        deadline = time.monotonic() + 10
        while v.status("/events") != 200:
            self.assertLess(time.monotonic(), deadline, "a place did not free up")
            time.sleep(0.05)

    @unittest.skipIf(os.environ.get("MPU_VIEW_CHURN_SECONDS") == "0", "churn test disabled")
    def test_a_minute_of_clients_coming_and_going_leaves_memory_flat(self):
        if on_launcher():
            self.skipTest("memory of the emulator, not of the view")
        seconds = float(os.environ.get("MPU_VIEW_CHURN_SECONDS", "60"))
        # Under AddressSanitizer, freed memory waits in its quarantine (up to
        # 256 MB) before it is used again: that is the sanitizer's memory,
        # not the view's. Without the quarantine, the view's own shows.
        v = View(self, stdin=subprocess.PIPE, env={"ASAN_OPTIONS": "quarantine_size_mb=0"})
        fill_a_minute(v, self)  # memory at its size before the measurement
        mon = monitor(v.proc.stdin, motion="wobble:25,2")
        v.proc.stdin.close()
        self.addCleanup(harness.stop, mon)
        v.wait_for(self, lambda m: m["groups"] > 65000, "the monitor's groups")

        stop = threading.Event()
        errors = []

        def churn(kind):
            while not stop.is_set():
                try:
                    if kind == "stream":
                        v.first_message()
                    elif kind == "csv":
                        s = socket.create_connection(("127.0.0.1", v.port), timeout=30)
                        s.sendall(b"GET /record.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                        s.recv(100000)  # a part of it, then gone
                        s.close()
                    else:
                        v.get("/app.js")
                except OSError as e:
                    errors.append(e)

        threads = [threading.Thread(target=churn, args=(k,)) for k in ("stream", "stream", "csv", "page")]
        for t in threads:
            t.start()
        try:
            time.sleep(min(5.0, seconds / 4))  # the clients' buffers reach their size
            before = v.rss_kb()
            time.sleep(seconds - min(5.0, seconds / 4))
            after = v.rss_kb()
        finally:
            stop.set()
            for t in threads:
                t.join()
        self.assertEqual(errors, [])
        print("\nRSS %d kB, then %d kB after %.0f s of churn" % (before, after, seconds), file=sys.stderr)
        self.assertLess(after - before, 1024, "RSS grew from %d to %d kB" % (before, after))
        self.assertEqual(v.first_message()["malformed"], 0)


def lost_time(proc, log, ticks):
    """Waits for a monitor that ticks once a millisecond and returns how
    much of its run it lost for reasons other than waiting for a CPU: the
    time its ticks took beyond the grid's, first to last (a late tick is not
    made up for, so a write that blocks shows there), less the time it was
    ready to run but had no CPU (the scheduler's own count, in
    /proc/PID/schedstat, read before the process is reaped). A loaded
    machine makes it smaller, never larger."""
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    with open("/proc/%d/schedstat" % proc.pid, encoding="ascii") as f:
        waited = int(f.read().split()[1]) / 1e9
    if proc.wait(timeout=60) != 0:
        return None
    times = [t.time for t in harness.read_log(log) if t.kind == "read" and t.reg == 0x41]
    if len(times) != ticks:
        return None
    return times[-1] - times[0] - (ticks - 1) * 0.001 - waited, times[-1] - times[0]


class NeverBlocksTest(unittest.TestCase):
    ROUNDS = 3
    TICKS = 1500

    def test_clients_that_never_read_do_not_slow_the_monitor(self):
        """Pairs of monitors tick side by side, one into /dev/null, one into
        the view while three clients never read: the one into the view must
        lose no more time than the other, and the view must keep its input
        pipe from filling up. A monitor's lost time leaves out its waits for a
        CPU (lost_time), so the load of the machine does not decide; which
        monitor starts first alternates, and the median pair is judged."""
        if on_launcher():
            self.skipTest("tick timing under emulation")
        v = View(self)
        fill_a_minute(v, self)  # a long history for the stalled clients to choke on
        for request in (b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                        b"GET /record.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)  # and it never reads
            s.connect(("127.0.0.1", v.port))
            s.sendall(request)
            self.addCleanup(s.close)
        deadline = time.monotonic() + 30
        while metric(v, "mpu6050_view_messages_skipped_total") == 0:
            self.assertLess(time.monotonic(), deadline, "the live clients never stalled")
            time.sleep(0.05)

        null = open(os.devnull, "wb")
        self.addCleanup(null.close)
        logs = tempfile.TemporaryDirectory(prefix="mpu-e2e-")
        self.addCleanup(logs.cleanup)
        fullest = 0  # the most the view ever left unread in its pipe
        pairs = []
        for i in range(self.ROUNDS):
            found = {}

            def run(name, stdout, found=found, i=i):
                log = os.path.join(logs.name, "%s-%d.log" % (name, i))
                found[name] = lost_time(monitor(stdout, ticks=self.TICKS, motion="wobble:25,2", log=log), log, self.TICKS)

            sides = [("alone", null), ("piped", v.proc.stdin)]
            threads = [threading.Thread(target=run, args=side) for side in (sides if i % 2 == 0 else sides[::-1])]
            for t in threads:
                t.start()
            while any(t.is_alive() for t in threads):
                fullest = max(fullest, pipe_fill(v.proc.stdin))
                time.sleep(0.005)
            for t in threads:
                t.join()
            self.assertIsNotNone(found.get("alone"), "the monitor into /dev/null failed or missed ticks")
            self.assertIsNotNone(found.get("piped"), "the monitor into the view failed or missed ticks")
            pairs.append((found["piped"], found["alone"]))
        v.wait_for(self, lambda m: m["groups"] == 65000 + self.ROUNDS * self.TICKS, "the monitor's groups")
        self.assertLess(fullest, 32 * 1024, "the view left its input pipe %d bytes full" % fullest)

        # Within 1 % of the run and 10 ms of the monitor into /dev/null (of
        # nothing, where that one lost less than nothing).
        def excess(pair):
            (piped, span), (alone, _) = pair
            return piped - (max(alone, 0) + 0.01 * span + 0.01)

        median = sorted(pairs, key=excess)[self.ROUNDS // 2]
        self.assertLess(excess(median), 0,
                        "%d ticks into the view lost %.3f s, into /dev/null %.3f s, beyond their waits for a CPU "
                        "(the median of: %s)" % (self.TICKS, median[0][0], median[1][0],
                                                 ", ".join("%.3f/%.3f" % (p[0], a[0]) for p, a in pairs)))


if __name__ == "__main__":
    harness.main(__doc__)
