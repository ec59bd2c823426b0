#!/usr/bin/env python3
"""mpu6050-view's /metrics as Prometheus reads it: the exposition checked by
promtool, a scrape beside page clients that stopped reading, and a
Prometheus server of the test's own scraping two views fed by two monitors on
the simulated sensor.

Needs Debian's prometheus package (/usr/bin/prometheus, /usr/bin/promtool):
without it every test fails and says so. The server listens on a free
loopback port with a throwaway data directory; any other Prometheus on the
machine is left alone.

Usage: prometheus_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                         [--launcher=ARG ...] [unittest names...]
"""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import model  # noqa: E402
from view_e2e import DEG, View, monitor  # noqa: E402

PROMETHEUS = "/usr/bin/prometheus"
PROMTOOL = "/usr/bin/promtool"
PACKAGE = "prometheus"
DEADLINE = 90  # s to wait for something Prometheus should soon show

# The README's examples, verified here as they are written there.
LARGEST_SPIKE = "max by (board) (max_over_time(mpu6050_acceleration_window_max_meters_per_second_squared[1h]))"
INPUT_STOPPED_OR_SLOW = 'mpu6050_view_input_rate_groups_per_second < 500 or up{job="mpu6050"} == 0'

CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"


def setUpModule():
    missing = [p for p in (PROMETHEUS, PROMTOOL) if not os.access(p, os.X_OK)]
    if missing:
        raise RuntimeError("%s missing: install Debian's %s package (scripts/setup %s)"
                           % (" and ".join(missing), PACKAGE, PACKAGE))


def value_of(exposition, series):
    """The value of one series (name and labels as written) in an exposition."""
    for line in exposition.splitlines():
        if line.startswith(series + " "):
            return float(line.rsplit(" ", 1)[1])
    raise AssertionError("%s not in the exposition" % series)


def scrape(view):
    status, headers, body = view.get("/metrics", headers={}, timeout=10)
    assert status == 200 and headers["Content-Type"] == CONTENT_TYPE, (status, headers)
    return body.decode()


def promtool(exposition):
    """promtool's exit status and everything it said about the exposition."""
    r = subprocess.run([PROMTOOL, "check", "metrics"], input=exposition.encode(), capture_output=True,
                       timeout=60, check=False)
    return r.returncode, (r.stdout + r.stderr).decode()


def printed(sample):
    """The temperature and the three accelerations the monitor prints for a sample."""
    lines = model.expected_run([sample])[0].decode().split("\n")
    number = re.compile(r"-?\d+\.\d+")
    return float(number.findall(lines[0])[0]), [float(v) for v in number.findall(lines[1])]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_with_parent():
    """In the child before exec: the kernel kills it when the test process dies."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def ready(port):
    """Whether the Prometheus or Alertmanager server on port says it is ready."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % port, timeout=10) as r:
            return r.status == 200
    except OSError:  # not listening yet, or not ready
        return False


def terminate(proc):
    """Ends a server started by a test (None: never started): SIGTERM, then SIGKILL after 30 s."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Prometheus:
    """A Prometheus server on a free loopback port scraping the given boards
    (name: port of its view) every second; `extra` is added to its
    configuration. Stopped and its directory removed when the test ends,
    however it ends."""

    def __init__(self, testcase, boards, extra=""):
        self.testcase = testcase
        self.dir = tempfile.mkdtemp(prefix="mpu6050-prometheus-")
        self.proc = None
        # Should the test process be killed outright, the kernel kills the
        # server (end_with_parent) and this shell, reading a pipe that only
        # the test process holds, removes the directory.
        self.janitor = subprocess.Popen(["sh", "-c", 'read -r _; sleep 1; rm -rf "$0"', self.dir],
                                        stdin=subprocess.PIPE)
        testcase.addCleanup(self.stop)
        config = os.path.join(self.dir, "prometheus.yml")
        with open(config, "w", encoding="ascii") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\nscrape_configs:\n"
                    "  - job_name: mpu6050\n    static_configs:\n")
            for name, port in boards.items():
                f.write("      - targets: ['127.0.0.1:%d']\n        labels: {board: %s}\n" % (port, name))
            f.write(extra)
        self.port = free_port()
        self.log = os.path.join(self.dir, "log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [PROMETHEUS, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(self.dir, "data"),
                 "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=end_with_parent)
        deadline = time.monotonic() + DEADLINE
        while not self.ready():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                testcase.fail("prometheus did not start:\n" + self.log_tail())
            time.sleep(0.2)

    def ready(self):
        return ready(self.port)

    def log_tail(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-20:])

    def query(self, expr):
        """The result of an instant query: a list of {"metric", "value"} or {"metric", "values"}."""
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.port, urllib.parse.urlencode({"query": expr}))
        with urllib.request.urlopen(url, timeout=30) as r:
            reply = json.load(r)
        self.testcase.assertEqual(reply["status"], "success", expr)
        return reply["data"]["result"]

    def by_board(self, expr):
        return {r["metric"]["board"]: float(r["value"][1]) for r in self.query(expr)}

    def wait_for(self, expr, predicate, what):
        """Polls an instant query (as {board: value}) until predicate holds."""
        deadline = time.monotonic() + DEADLINE
        while True:
            got = self.by_board(expr)
            if predicate(got):
                return got
            if time.monotonic() > deadline:
                self.testcase.fail("timed out waiting for %s: %s = %s\n%s" % (what, expr, got, self.log_tail()))
            time.sleep(0.2)

    def stop(self):
        try:
            terminate(self.proc)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.janitor.kill()
            harness.stop(self.janitor)


class ExpositionTest(unittest.TestCase):
    def test_promtool_accepts_the_exposition_before_during_and_after_the_input(self):
        v = View(self)
        scenario = tempfile.NamedTemporaryFile("w", suffix=".scenario", encoding="ascii")
        self.addCleanup(scenario.close)
        ticks = 3000
        # Every full-scale range, free fall and the extreme words.
        scenario.write(model.scenario(model.moving_samples(ticks), "prometheus_e2e.py"))
        scenario.flush()
        before = scrape(v)
        self.assertEqual(value_of(before, "mpu6050_view_groups_total"), 0)

        mon = monitor(v.proc.stdin, scenario=scenario.name, ticks=ticks)
        self.addCleanup(harness.stop, mon)
        deadline = time.monotonic() + 60
        while value_of(during := scrape(v), "mpu6050_view_groups_total") == 0:
            self.assertLess(time.monotonic(), deadline, "no group reached the view")
            time.sleep(0.05)
        self.assertEqual(mon.wait(timeout=60), 0)

        # Then what the monitor cannot print but the view must still export.
        huge = "%.3f" % sys.float_info.max
        v.proc.stdin.write(("Temp :    nan %sC\nAccel: X=    -nan  Y=     inf  Z=    -inf\n"
                            "Gyro : X=%s  Y=-%s  Z=   0.000\nRoll:    nan%s, Pitch:    inf%s, Yaw:   -inf%s\n"
                            % (DEG, huge, huge, DEG, DEG, DEG)).encode())
        v.proc.stdin.close()
        deadline = time.monotonic() + 60
        while value_of(after := scrape(v), "mpu6050_view_input_open") != 0:
            self.assertLess(time.monotonic(), deadline, "the end of the input did not show")
            time.sleep(0.05)
        self.assertEqual(value_of(after, "mpu6050_view_groups_total"), ticks + 1)
        self.assertEqual(value_of(after, "mpu6050_view_malformed_lines_total"), 0)
        self.assertEqual(value_of(after, 'mpu6050_angular_velocity_window_max_radians_per_second{axis="x"}'),
                         float("inf"))

        for state, exposition in (("before any input", before), ("during the run", during),
                                  ("after nan, inf and huge values", after)):
            self.assertEqual(promtool(exposition), (0, ""), state)

    def test_a_scrape_while_page_clients_stopped_reading_answers_at_once(self):
        v = View(self)
        # Ten seconds' worth of groups at once, so that the first live message
        # (the whole history) and the recording outgrow what the sockets hold;
        # then the monitor goes on.
        group = model.expected_run([model.Sample([0, 0, 16384], 0, [0, 0, 0])])[0]
        v.proc.stdin.write(group * 10000)
        v.proc.stdin.flush()
        deadline = time.monotonic() + 60
        while value_of(scrape(v), "mpu6050_view_groups_total") < 10000:
            self.assertLess(time.monotonic(), deadline, "the groups did not reach the view")
            time.sleep(0.05)
        mon = monitor(v.proc.stdin, motion="wobble:25,2")
        self.addCleanup(harness.stop, mon)
        v.proc.stdin.close()
        stalled = []
        for path in (b"/events", b"/events", b"/record.csv"):
            s = socket.socket()
            self.addCleanup(s.close)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)  # and it never reads
            s.connect(("127.0.0.1", v.port))
            s.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            stalled.append(s)
        # Until the view has had to hold back messages: the stall is real.
        deadline = time.monotonic() + 20
        while value_of(scrape(v), "mpu6050_view_messages_skipped_total") == 0:
            self.assertLess(time.monotonic(), deadline, "the stalled clients never made the view skip")
            time.sleep(0.05)
        # The view drops a client after 30 s without progress; well before
        # that, each scrape must come back while the stalled ones are still
        # held (a view that waited on them would time out here).
        for _ in range(10):
            exposition = scrape(v)
            self.assertGreaterEqual(value_of(exposition, "mpu6050_view_clients"), len(stalled) + 1)
            time.sleep(0.1)


class PrometheusTest(unittest.TestCase):
    def test_two_boards_scraped_by_prometheus(self):
        bench, roof = View(self), View(self)
        prom = Prometheus(self, {"bench": bench.port, "roof": roof.port})
        prom.wait_for("up", lambda got: got == {"bench": 1, "roof": 1}, "both views scraped")

        # The bench board lies level and is knocked once, for one tick, along
        # x; then its monitor ends. The roof board wobbles on, cooler.
        rest = model.Sample([0, 0, 16384], model.to_word(model.raw_temp(30.5)), [0, 0, 0])
        knock = model.Sample([24576, 0, 16384], rest.temp, [0, 0, 0])
        bench_temp, bench_rest = printed(rest)
        spike = printed(knock)[1][0]
        self.assertLess(max(bench_rest), spike)
        roof_temp = printed(model.Sample([0, 0, 0], model.to_word(model.raw_temp(22)), [0, 0, 0]))[0]
        ticks = 4000
        scenario = os.path.join(prom.dir, "bench.scenario")
        with open(scenario, "w", encoding="ascii") as f:
            f.write(model.scenario([rest] * 1500 + [knock, rest], "the bench board, knocked at tick 1501"))
        sims = ((bench, {"scenario": scenario, "ticks": ticks}), (roof, {"motion": "wobble:25,2", "temp": 22}))
        for view, sim in sims:
            self.addCleanup(harness.stop, monitor(view.proc.stdin, **sim))
            view.proc.stdin.close()

        prom.wait_for("mpu6050_temperature_celsius", lambda got: got == {"bench": bench_temp, "roof": roof_temp},
                      "both boards' temperature")
        # The knock lasted one tick of the bench board's 1 ms; the window's
        # maximum holds it for 10 s, so the scrapes every second see it.
        got = prom.wait_for(LARGEST_SPIKE, lambda got: got.keys() == {"bench", "roof"} and got["bench"] == spike,
                            "the knock as the bench board's largest spike")
        self.assertLess(got["roof"], spike)

        # The bench board's input ended, the roof's runs on; then the roof's view goes away.
        prom.wait_for("mpu6050_view_input_open", lambda got: got == {"bench": 0, "roof": 1},
                      "the bench board's input ended")
        # Under emulation the running roof board may be slow enough to be
        # listed too; the bench board must be.
        prom.wait_for(INPUT_STOPPED_OR_SLOW, lambda got: "bench" in got, "the bench board's stopped input")
        self.assertEqual(prom.by_board("mpu6050_view_groups_total")["bench"], ticks)
        roof.stop()
        prom.wait_for(INPUT_STOPPED_OR_SLOW, lambda got: got.keys() == {"bench", "roof"}, "the roof's view gone")

        # Every counter of both boards, as scraped through the run, only went up.
        series = prom.query('{job="mpu6050", __name__=~".+_total"}[1h]')
        names = {(s["metric"]["board"], s["metric"]["__name__"]) for s in series}
        counters = {"mpu6050_view_groups_total", "mpu6050_view_malformed_lines_total", "mpu6050_read_failures_total",
                    "mpu6050_view_dropped_groups_total", "mpu6050_view_messages_skipped_total",
                    "mpu6050_events_total", "process_cpu_seconds_total"}
        self.assertEqual(names, {(b, c) for b in ("bench", "roof") for c in counters})
        for s in series:
            values = [float(v) for _, v in s["values"]]
            self.assertGreater(len(values), 2, s["metric"])
            self.assertEqual(values, sorted(values), s["metric"])
            if s["metric"]["__name__"] == "mpu6050_view_groups_total":
                self.assertGreater(values[-1], values[0], s["metric"])


def interrupted(signum, _frame):
    """A signal ends the running test as an error, so that its clean-ups
    (the Prometheus server, its directory) still run."""
    signal.signal(signum, signal.SIG_DFL)
    raise RuntimeError("ended by signal %d" % signum)


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, interrupted)
    harness.main(__doc__)
