#!/usr/bin/env python3
"""The shipped alerting rules end to end against the real systems: two views
on simulated monitors with a real chip's noise, one healthy ("bench") and one
with injected faults ("roof": every read fails for a while, then the chip
loses power and freezes). Debian's Prometheus scrapes both, loads
prometheus/mpu6050-alerts.yml and sends to Debian's Alertmanager, which posts
to a webhook receiver run by this test. The read-failure alert must reach the
receiver for the roof board only, within a bounded time of the fault, and
resolve once the fault has ended; then the frozen-sensor alert must come.
The times from fault to alert and from the fault's end to the resolution
are printed.

Every server listens on a free loopback port with a throwaway directory
(Alertmanager's gossip is off); everything is stopped when the test ends.

Usage: alerts_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                     [--launcher=ARG ...] [unittest names...]
"""

import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from prometheus_e2e import (Prometheus, end_with_parent, free_port, interrupted, ready, scrape,  # noqa: E402
                            terminate, value_of)
from view_e2e import View, monitor  # noqa: E402

ALERTMANAGER = "/usr/bin/prometheus-alertmanager"
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "prometheus", "mpu6050-alerts.yml")

# The roof board's faults, in the monitor's ticks (1 ms each): every read
# fails from tick 3001 for 40 s (a failed read ends its line's transfers, so
# a failing tick makes 3 reads: temperature, acceleration, rate), longer than
# the alert's 30 s "for:"; the chip loses power 5 s after that.
FAULT_TICK = 3001
FAULT_TICKS = 40000
FIRST_READ = 16 * (FAULT_TICK - 1) + 1
READ_FAULTS = "%d-%d:EIO" % (FIRST_READ, FIRST_READ + 3 * FAULT_TICKS - 1)
POWER_LOSS_TICK = FAULT_TICK + FAULT_TICKS + 5000

FOR = 30        # s: the "for:" of both alerts under test
LATENCY = 15    # s allowed beyond it: scrape, rule evaluation, Alertmanager's grouping and the post
DEADLINE = 150  # s for the whole run


class Receiver:
    """A webhook receiver on a free loopback port: each post's alerts, with
    the time the post arrived."""

    def __init__(self, testcase):
        self.posts = []
        self.lock = threading.Lock()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802 (the name http.server calls)
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with receiver.lock:
                    receiver.posts.append((time.monotonic(), json.loads(body)))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        testcase.addCleanup(self.stop)

    def alerts(self):
        """(time, status, labels) of every alert posted so far."""
        with self.lock:
            return [(t, a["status"], a["labels"]) for t, post in self.posts for a in post["alerts"]]

    def first(self, name, status):
        return next((t for t, s, labels in self.alerts() if labels["alertname"] == name and s == status), None)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Alertmanager:
    """Debian's Alertmanager on a free loopback port, posting every alert
    (and its resolution) to the receiver at once."""

    def __init__(self, testcase, receiver_port):
        self.dir = tempfile.mkdtemp(prefix="mpu6050-alertmanager-")
        self.proc = None
        testcase.addCleanup(self.stop)
        config = os.path.join(self.dir, "alertmanager.yml")
        with open(config, "w", encoding="ascii") as f:
            f.write("route:\n  receiver: hook\n  group_by: [alertname, board]\n  group_wait: 1s\n"
                    "  group_interval: 1s\n  repeat_interval: 1h\nreceivers:\n  - name: hook\n"
                    "    webhook_configs:\n      - url: http://127.0.0.1:%d/\n        send_resolved: true\n"
                    % receiver_port)
        self.port = free_port()
        self.log = os.path.join(self.dir, "log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [ALERTMANAGER, "--config.file=" + config, "--storage.path=" + os.path.join(self.dir, "data"),
                 "--web.listen-address=127.0.0.1:%d" % self.port, "--cluster.listen-address=",
                 "--log.level=warn"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=end_with_parent)
        deadline = time.monotonic() + 60
        while not ready(self.port):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(self.log, encoding="utf-8", errors="replace") as f:
                    testcase.fail("alertmanager did not start:\n" + f.read()[-2000:])
            time.sleep(0.2)

    def stop(self):
        try:
            terminate(self.proc)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def failures(view):
    exposition = scrape(view)
    return sum(value_of(exposition, 'mpu6050_read_failures_total{reading="%s"}' % r)
               for r in ("temperature", "acceleration", "rate")), value_of(exposition, "mpu6050_sensor_frozen")


class AlertTest(unittest.TestCase):
    def test_the_faulty_board_alerts_and_resolves_the_healthy_one_stays_silent(self):
        for program in (ALERTMANAGER, "/usr/bin/prometheus"):
            if not os.access(program, os.X_OK):
                self.fail("%s missing: scripts/setup prometheus prometheus-alertmanager" % program)
        receiver = Receiver(self)
        am = Alertmanager(self, receiver.port)
        bench, roof = View(self), View(self)
        Prometheus(self, {"bench": bench.port, "roof": roof.port},
                   extra="rule_files: ['%s']\nalerting:\n  alertmanagers:\n"
                         "    - static_configs:\n        - targets: ['127.0.0.1:%d']\n"
                         % (os.path.abspath(RULES), am.port))
        sims = ((bench, {"motion": "wobble:25,4", "noise": "chip", "seed": 1}),
                (roof, {"motion": "wobble:25,4", "noise": "chip", "seed": 2, "read_errno": READ_FAULTS,
                        "power_loss": POWER_LOSS_TICK}))
        for view, sim in sims:
            self.addCleanup(harness.stop, monitor(view.proc.stdin, **sim))
            view.proc.stdin.close()

        # The fault's start and end as the roof's view counts the failed
        # reads, and the freeze as it sees it, against the receiver's posts.
        start = time.monotonic()
        fault_start = fault_end = frozen = None
        last_count = 0
        while time.monotonic() - start < DEADLINE:
            now = time.monotonic()
            count, is_frozen = failures(roof)
            if count > last_count:
                fault_start = fault_start or now
                fault_end = None
            elif fault_start is not None and fault_end is None:
                fault_end = now
            last_count = count
            if is_frozen and frozen is None:
                frozen = now
            if receiver.first("Mpu6050SensorFrozen", "firing") is not None:
                break
            time.sleep(0.25)

        fired = receiver.first("Mpu6050ReadFailures", "firing")
        resolved = receiver.first("Mpu6050ReadFailures", "resolved")
        frozen_fired = receiver.first("Mpu6050SensorFrozen", "firing")
        posted = receiver.alerts()
        summary = ", ".join("%s %s %s" % (labels["alertname"], labels.get("board"), s) for _, s, labels in posted)
        self.assertIsNotNone(fault_start, "the roof's view counted no failed read")
        self.assertIsNotNone(fault_end, "the failed reads did not end")
        self.assertIsNotNone(fired, "no read-failure alert: " + summary)
        self.assertIsNotNone(resolved, "the read-failure alert did not resolve: " + summary)
        self.assertIsNotNone(frozen, "the roof's view never saw the sensor frozen")
        self.assertIsNotNone(frozen_fired, "no frozen-sensor alert: " + summary)
        print("fault to read-failure alert at the receiver: %.1f s; fault's end to its resolution: %.1f s; "
              "freeze to frozen-sensor alert: %.1f s" % (fired - fault_start, resolved - fault_end, frozen_fired - frozen))
        self.assertTrue(FOR <= fired - fault_start <= FOR + LATENCY, fired - fault_start)
        # The failures leave the 30 s rate window, then the alert resolves.
        self.assertLessEqual(resolved - fault_end, 30 + LATENCY)
        self.assertGreater(resolved, fired)
        self.assertTrue(FOR <= frozen_fired - frozen <= FOR + LATENCY, frozen_fired - frozen)
        # The roof's two alerts, nothing else, and nothing for the bench.
        self.assertEqual({(labels["alertname"], labels.get("board")) for _, _, labels in posted},
                         {("Mpu6050ReadFailures", "roof"), ("Mpu6050SensorFrozen", "roof")}, summary)


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, interrupted)
    harness.main(__doc__)
