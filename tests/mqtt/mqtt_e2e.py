#!/usr/bin/env python3
"""mpu6050-view publishing to Debian's mosquitto broker, started by the test
on loopback with TLS (a CA and a server certificate made here with openssl)
and a password file (mosquitto_passwd); a subscriber (python3-paho-mqtt)
sees what a home automation server would.

Needs Debian's mosquitto, mosquitto-clients, python3-paho-mqtt and openssl:
without them every test fails and names them.

Usage: mqtt_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                   [--launcher=ARG ...] [unittest names...]
"""

import json
import os
import pwd
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import on_launcher  # noqa: E402
from recording_e2e import feed  # noqa: E402
from view_e2e import View, metric, monitor, view_argv  # noqa: E402

PACKAGES = "mosquitto mosquitto-clients python3-paho-mqtt openssl"
DEADLINE = 30  # s to wait for what should soon be there
USER, PASSWORD = "board", "s3cret pass"

try:
    import paho.mqtt.client as paho
except ImportError:  # reported by each test
    paho = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """mosquitto on a free loopback port, TLS only, logins from a password
    file; stopped and started again on the same port."""

    def __init__(self, testcase):
        for program in ("/usr/sbin/mosquitto", "/usr/bin/mosquitto_passwd", "/usr/bin/openssl"):
            if not os.path.exists(program):
                testcase.fail("%s missing: scripts/setup %s" % (program, PACKAGES))
        if paho is None:
            testcase.fail("python3-paho-mqtt missing: scripts/setup %s" % PACKAGES)
        self.dir = tempfile.mkdtemp(prefix="mqtt-e2e-")
        testcase.addCleanup(shutil.rmtree, self.dir, True)
        self.port = free_port()
        self.proc = None
        self.ca = self.path("ca.pem")
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        subprocess.run(["openssl", "req", "-x509"] + ec + ["-keyout", self.path("ca.key"), "-out", self.ca,
                        "-days", "2", "-subj", "/CN=mpu6050 test CA"], **quiet)
        subprocess.run(["openssl", "req"] + ec + ["-keyout", self.path("server.key"), "-out", self.path("server.csr"),
                        "-subj", "/CN=localhost"], **quiet)
        with open(self.path("ext"), "w", encoding="ascii") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        subprocess.run(["openssl", "x509", "-req", "-in", self.path("server.csr"), "-CA", self.ca, "-CAkey",
                        self.path("ca.key"), "-CAcreateserial", "-out", self.path("server.pem"), "-days", "2",
                        "-extfile", self.path("ext")], **quiet)
        open(self.path("passwd"), "w").close()
        os.chmod(self.path("passwd"), 0o600)
        subprocess.run(["mosquitto_passwd", "-b", self.path("passwd"), USER, PASSWORD], **quiet)
        self.credentials = self.write("credentials", "%s\n%s\n" % (USER, PASSWORD))
        with open(self.path("mosquitto.conf"), "w", encoding="ascii") as f:
            f.write("listener %d 127.0.0.1\ncafile %s\ncertfile %s\nkeyfile %s\nallow_anonymous false\n"
                    "password_file %s\npersistence false\nuser %s\n"
                    % (self.port, self.ca, self.path("server.pem"), self.path("server.key"), self.path("passwd"),
                       pwd.getpwuid(os.getuid()).pw_name))
        testcase.addCleanup(self.stop)
        self.start()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        path = self.path(name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o600)
        return path

    @property
    def url(self):
        return "mqtts://127.0.0.1:%d" % self.port

    def start(self):
        self.proc = subprocess.Popen(["mosquitto", "-c", self.path("mosquitto.conf")], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + DEADLINE
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("mosquitto did not start on port %d" % self.port)
                time.sleep(0.05)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc = None

    def view_args(self, board="testboard", credentials=None):
        return ["--mqtt", self.url, "--mqtt-ca", self.ca, "--mqtt-credentials", credentials or self.credentials,
                "--mqtt-board", board]


class Subscriber:
    """A client of the broker that keeps every message it gets, with its
    arrival time and retain flag."""

    def __init__(self, testcase, broker, topic="#"):
        self.messages = []
        self.lock = threading.RLock()
        self.client = paho.Client(client_id="subscriber-%d-%f" % (os.getpid(), time.monotonic()))
        self.client.tls_set(ca_certs=broker.ca)
        self.client.username_pw_set(USER, PASSWORD)
        self.client.on_message = self.on_message
        self.client.on_connect = lambda c, u, f, rc: c.subscribe(topic, qos=1)
        self.client.reconnect_delay_set(0.2, 1)
        self.client.connect("127.0.0.1", broker.port, keepalive=30)
        self.client.loop_start()
        testcase.addCleanup(self.close)

    def on_message(self, client, userdata, msg):
        with self.lock:
            self.messages.append((time.monotonic(), msg.topic, msg.payload.decode(), bool(msg.retain)))

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()

    def on(self, topic):
        with self.lock:
            return [m for m in self.messages if m[1] == topic]

    def wait_for(self, testcase, predicate, what, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                found = [m for m in self.messages if predicate(m)]
            if found:
                return found
            time.sleep(0.02)
        testcase.fail("timed out waiting for " + what)


class SlowRelay:
    """A loopback port in front of the broker that holds each connection
    for delay seconds before passing bytes either way: a connection attempt
    that takes that long, as on a slow network."""

    def __init__(self, testcase, broker, delay):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.broker, self.delay = broker, delay
        testcase.addCleanup(self.listener.close)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            time.sleep(self.delay)
            upstream = socket.create_connection(("127.0.0.1", self.broker.port))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self.pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def pipe(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            sink.close()


def states(sub, board="testboard"):
    return [(t, json.loads(p)) for t, _, p, _ in sub.on("mpu6050/%s/state" % board)]


def availability(board="testboard"):
    return lambda m: m[1] == "mpu6050/%s/availability" % board


class PublishTest(unittest.TestCase):
    def test_discovery_state_once_a_second_and_offline_when_killed(self):
        broker = Broker(self)
        live = Subscriber(self, broker)
        v = View(self, *broker.view_args())
        mon = monitor(v.proc.stdin, ticks=60000, motion="wobble:25,2")
        self.addCleanup(harness.stop, mon)
        live.wait_for(self, lambda m: availability()(m) and m[2] == "online", "online")
        live.wait_for(self, lambda m: len(states(live)) >= 5 and states(live)[-1][1]["groups"] > 0,
                            "five states")

        # Retained discovery: a subscriber that comes later gets it at once.
        late = Subscriber(self, broker, "homeassistant/#")
        late.wait_for(self, lambda m: m[1].endswith("/problem/config"), "the retained discovery")
        time.sleep(0.5)
        with late.lock:
            discovery = {topic: json.loads(payload) for _, topic, payload, retained in late.messages if retained}
        self.assertGreaterEqual(len(discovery), 12)
        self.assertEqual(len({c["unique_id"] for c in discovery.values()}), len(discovery))
        for topic, config in discovery.items():
            self.assertRegex(topic, r"^homeassistant/(sensor|binary_sensor)/mpu6050_testboard/\w+/config$")
            self.assertEqual(config["state_topic"], "mpu6050/testboard/state")
            self.assertEqual(config["availability_topic"], "mpu6050/testboard/availability")
            self.assertEqual(config["device"]["configuration_url"], "http://127.0.0.1:%d/" % v.port)
            self.assertEqual(config["device"]["identifiers"], ["mpu6050_testboard"])
        problem = discovery["homeassistant/binary_sensor/mpu6050_testboard/problem/config"]
        self.assertEqual(problem["device_class"], "problem")
        temperature = discovery["homeassistant/sensor/mpu6050_testboard/temperature/config"]
        self.assertEqual((temperature["device_class"], temperature["unit_of_measurement"]), ("temperature", "°C"))

        # The state: once a second by the view's clock, the readings and the health.
        seen = states(live)
        times = [s["time"] for _, s in seen]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertTrue(all(g >= 0.9 for g in gaps), gaps)
        self.assertLess(statistics.median(gaps), 1.1, gaps)
        last = seen[-1][1]
        for key in ("temperature", "accel_x", "accel_z", "rate_y", "roll", "pitch", "yaw", "peak_acceleration"):
            self.assertIsInstance(last[key], (int, float), key)
        self.assertEqual((last["state"], last["problem"], last["input_open"]), ("ok", False, True))
        self.assertGreater(last["input_rate"], 100)
        for key in last["min"]:
            self.assertLessEqual(last["min"][key], last["max"][key], key)
        self.assertAlmostEqual(last["peak_acceleration"], max(abs(last[m][a]) for m in ("min", "max")
                                                              for a in ("accel_x", "accel_y", "accel_z")), 3)

        # The vibration analysis's figures, once it has a window of groups.
        live.wait_for(self, lambda m: states(live)[-1][1]["vibration"]["z"]["rms"] is not None,
                      "a state with vibration figures")
        shake = states(live)[-1][1]["vibration"]
        self.assertGreater(shake["sample_rate"], 100)
        self.assertEqual(shake["band_hz"][0], 10)
        for axis in ("x", "y", "z"):
            figures = shake[axis]
            self.assertGreater(figures["rms"], 0, axis)
            self.assertGreaterEqual(figures["peak"], figures["rms"], axis)
            self.assertLess(figures["dominant_frequency"], shake["sample_rate"] / 2, axis)
        velocity = discovery["homeassistant/sensor/mpu6050_testboard/vibration_velocity_x/config"]
        self.assertEqual(velocity["unit_of_measurement"], "mm/s")

        # Home Assistant's start ("online" on its status topic): the device is
        # announced again to those already listening, not only as retained.
        problem_topic = "homeassistant/binary_sensor/mpu6050_testboard/problem/config"
        before = len(late.on(problem_topic))
        late.client.publish("homeassistant/status", "online", qos=1)
        late.wait_for(self, lambda m: len(late.on(problem_topic)) > before, "the discovery again after the birth")
        self.assertFalse(late.on(problem_topic)[-1][3], "sent live, not as a retained copy")

        self.assertEqual(metric(v, "mpu6050_view_mqtt_connected"), 1)
        self.assertGreaterEqual(metric(v, "mpu6050_view_mqtt_messages_published_total"), 17)
        self.assertEqual(metric(v, "mpu6050_view_mqtt_messages_dropped_total"), 0)
        if os.path.exists("/usr/bin/promtool"):
            _, _, body = v.get("/metrics")
            check = subprocess.run(["/usr/bin/promtool", "check", "metrics"], input=body, capture_output=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

        # Killed: the broker publishes the will.
        before = len(live.on("mpu6050/testboard/availability"))
        v.proc.kill()
        live.wait_for(self, lambda m: len(live.on("mpu6050/testboard/availability")) > before
                      and live.on("mpu6050/testboard/availability")[-1][2] == "offline", "offline after kill -9")

    def test_the_input_ends_offline_and_the_last_state_says_so(self):
        """With the login from $CREDENTIALS_DIRECTORY."""
        broker = Broker(self)
        live = Subscriber(self, broker)
        # The login as systemd's LoadCredential= hands it over: a bare file
        # name, looked up in $CREDENTIALS_DIRECTORY.
        os.environ["CREDENTIALS_DIRECTORY"] = broker.dir
        try:
            v = View(self, *broker.view_args(board="ends", credentials="credentials"))
        finally:
            del os.environ["CREDENTIALS_DIRECTORY"]
        mon = monitor(v.proc.stdin, ticks=1500, motion="wobble:25,2")
        v.proc.stdin.close()
        mon.wait(timeout=60)
        live.wait_for(self, lambda m: availability("ends")(m) and m[2] == "offline", "offline at the end")
        self.assertEqual(states(live, "ends")[-1][1]["input_open"], False)
        self.assertEqual(states(live, "ends")[-1][1]["groups"], 1500)
        self.assertEqual(v.proc.poll(), None)  # the page is still served
        self.assertEqual(v.get("/metrics")[0], 200)

    def test_sigterm_ends_it_with_status_0_and_offline_retained(self):
        broker = Broker(self)
        live = Subscriber(self, broker)
        v = View(self, *broker.view_args(board="stops"))
        live.wait_for(self, lambda m: availability("stops")(m) and m[2] == "online", "online")
        v.proc.send_signal(signal.SIGTERM)
        self.assertEqual(v.proc.wait(timeout=30), 0)
        live.wait_for(self, lambda m: availability("stops")(m) and m[2] == "offline", "offline at SIGTERM")
        # Retained: a subscriber that comes later is told too.
        late = Subscriber(self, broker, "mpu6050/stops/availability")
        found = late.wait_for(self, lambda m: m[2] == "offline", "the retained offline")
        self.assertTrue(found[0][3])

    def test_a_state_due_while_connecting_waits_for_the_connection(self):
        """The connection takes 2.5 s: the states that fell due meanwhile are
        not dropped, the first goes out once connected, then once a second."""
        broker = Broker(self)
        live = Subscriber(self, broker)
        relay = SlowRelay(self, broker, 2.5)
        args = broker.view_args(board="slow")
        args[1] = "mqtts://127.0.0.1:%d" % relay.port
        v = View(self, *args)
        mon = monitor(v.proc.stdin, ticks=8000, motion="wobble:25,2")
        self.addCleanup(harness.stop, mon)
        live.wait_for(self, lambda m: len(states(live, "slow")) >= 3, "three states")
        times = [s["time"] for _, s in states(live, "slow")]
        self.assertTrue(all(b - a >= 0.9 for a, b in zip(times, times[1:])), times)
        self.assertEqual(metric(v, "mpu6050_view_mqtt_messages_dropped_total"), 0)

class EventTest(unittest.TestCase):
    def test_a_knock_is_an_event_within_a_second_and_the_input_s_end_another(self):
        """With --events, the device has an event entity; a knock written
        into the view is an event on it within a second, its peak in g, and
        the input's end is one too. The states come every --mqtt-interval."""
        broker = Broker(self)
        live = Subscriber(self, broker)
        events_dir = tempfile.mkdtemp(prefix="mqtt-events-")
        self.addCleanup(shutil.rmtree, events_dir, True)
        v = View(self, *broker.view_args(board="knocked"), "--events", events_dir, "--mqtt-interval", "2")
        config_topic = "homeassistant/event/mpu6050_knocked/event/config"
        found = live.wait_for(self, lambda m: m[1] == config_topic, "the event entity's discovery")
        config = json.loads(found[0][2])
        self.assertEqual(config["state_topic"], "mpu6050/knocked/event")
        self.assertEqual(config["event_types"], ["shock", "failing", "frozen", "stalled", "ended"])
        self.assertEqual(config["availability_topic"], "mpu6050/knocked/availability")
        self.assertEqual(config["unique_id"], "mpu6050_knocked_event")
        self.assertEqual(config["device"]["identifiers"], ["mpu6050_knocked"])

        # 3 s at rest, a knock of about 1 g on X, 3 s more, then the input ends.
        knocked = [None]
        offset = time.time() - time.monotonic()  # the subscriber's clock is monotonic
        feed(v.proc.stdin, [(3, None), (3, 9.807)], knocked)
        topic = "mpu6050/knocked/event"
        live.wait_for(self, lambda m: m[1] == topic and json.loads(m[2])["event_type"] == "ended",
                      "the input's end as an event")
        told = [(t + offset, json.loads(p), retained) for t, _, p, retained in live.on(topic)]
        self.assertEqual([e["event_type"] for _, e, _ in told], ["shock", "ended"], told)
        arrived, shock, retained = told[0]
        self.assertFalse(retained)
        self.assertLess(abs(shock["time"] - knocked[0]), 0.5, shock)
        self.assertGreater(shock["peak"], 0.9)
        self.assertLess(shock["peak"], 1.2)
        late = arrived - knocked[0]
        self.assertLess(late, 3 if on_launcher() else 1, "the knock reached the subscriber %.2f s later" % late)
        self.assertTrue(told[1][1]["reason"].startswith("the monitor's output ended"), told[1])

        # The states, every 2 s, their extremes over those 2 s (and the last
        # at once when the input ends).
        times = [s["time"] for _, s in states(live, "knocked") if s["input_open"]]
        self.assertGreaterEqual(len(times), 2, times)
        self.assertTrue(all(b - a >= 1.9 for a, b in zip(times, times[1:])), times)
        self.assertEqual(states(live, "knocked")[0][1]["window_seconds"], 2)
        print("\nknock to its event at the subscriber: %.3f s" % late, file=sys.stderr)


def stderr_lines(proc, seconds):
    """What proc writes on standard error for that long (it keeps running)."""
    lines = []

    def read():
        for line in proc.stderr:
            lines.append(line.decode())

    t = threading.Thread(target=read, daemon=True)
    t.start()
    time.sleep(seconds)
    return lines


class FailureTest(unittest.TestCase):
    def test_a_wrong_password_is_told_once_and_the_page_is_still_served(self):
        broker = Broker(self)
        wrong = broker.write("wrong", "%s\nnot the password\n" % USER)
        v = View(self, *broker.view_args(credentials=wrong))
        lines = stderr_lines(v.proc, 5)  # the view tries again at 0.5, 1.5 and 3.5 s
        refused = [line for line in lines if "mqtt" in line]
        self.assertEqual(len(refused), 1, lines)
        self.assertRegex(refused[0], r"^view: mqtt mqtts://127\.0\.0\.1:\d+: the broker refused the connection: "
                                     r".*(not authori[sz]ed|bad user name or password)")
        self.assertNotIn("not the password", "".join(lines))
        self.assertEqual(v.get("/metrics")[0], 200)
        self.assertEqual(metric(v, "mpu6050_view_mqtt_connected"), 0)

    def test_a_port_nobody_listens_on_is_told_at_once_and_costs_nothing(self):
        """With TLS too: the failed attempt is seen when the kernel says so,
        not when it times out, and its socket does not keep the loop busy."""
        broker = Broker(self)
        for args in (["--mqtt", "mqtt://127.0.0.1:%d" % free_port()],
                     ["--mqtt", "mqtts://127.0.0.1:%d" % free_port(), "--mqtt-ca", broker.ca]):
            v = View(self, *args)
            lines = stderr_lines(v.proc, 3)
            told = [line for line in lines if "mqtt" in line]
            self.assertEqual(len(told), 1, lines)
            self.assertRegex(told[0], r"^view: mqtt mqtts?://127\.0\.0\.1:\d+: [^;]+; trying again in the background$")
            self.assertLess(metric(v, "process_cpu_seconds_total"), 1.0, args)  # a busy loop takes 3 s

    def test_bad_settings_are_one_line_and_status_2_at_start(self):
        broker = Broker(self)
        cases = [
            (["--mqtt", "mqtt://broker:99999"], r"^view: --mqtt wants a port from 1 to 65535, not 'mqtt://broker:99999'$"),
            (["--mqtt", "tcp://broker"], r"^view: --mqtt wants mqtt://HOST\[:PORT\] or mqtts://HOST\[:PORT\]"),
            (["--mqtt", broker.url, "--mqtt-ca", broker.path("missing.pem")],
             r"^view: --mqtt-ca \S+missing\.pem: no such file or directory$"),
            (["--mqtt", broker.url, "--mqtt-credentials", broker.path("missing")],
             r"^view: --mqtt-credentials \S+missing: no such file or directory$"),
            (["--mqtt", broker.url, "--mqtt-credentials", broker.write("empty", "")],
             r"^view: --mqtt-credentials \S+empty: the first line, the user name, is empty$"),
        ]
        for args, pattern in cases:
            proc = subprocess.run(view_argv("--listen", "127.0.0.1:0", *args), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30, env=harness.clean_env())
            first = proc.stderr.decode().split("\n")[0]
            self.assertEqual(proc.returncode, 2, args)
            self.assertRegex(first, re.compile(pattern, re.I), args)
            self.assertEqual(proc.stdout, b"")


class OutageTest(unittest.TestCase):
    def test_a_broker_away_for_20_s_costs_the_monitor_and_the_page_nothing(self):
        """The broker stopped for 20 s and started again while two monitors
        tick side by side, one into /dev/null, one into the view: the second
        takes no longer, the page is served as fast as before, and the view
        is back on the broker soon after it returns."""
        if on_launcher():
            self.skipTest("timing under emulation")
        broker = Broker(self)
        live = Subscriber(self, broker)
        v = View(self, *broker.view_args(board="outage"))
        v.wait_for(self, lambda m: True, "the view")
        deadline = time.monotonic() + DEADLINE
        while metric(v, "mpu6050_view_mqtt_connected") != 1:
            self.assertLess(time.monotonic(), deadline, "never connected")
            time.sleep(0.05)

        def page_times(count):
            times = []
            for _ in range(count):
                start = time.monotonic()
                status, _, _ = v.get("/")
                times.append(time.monotonic() - start)
                self.assertEqual(status, 200)
                time.sleep(0.05)
            return times

        ticks = 30000  # 30 s at 1 kHz
        null = open(os.devnull, "wb")
        self.addCleanup(null.close)
        runs = {}

        def run(name, stdout):
            start = time.monotonic()
            monitor(stdout, ticks=ticks, motion="wobble:25,2").wait(timeout=120)
            runs[name] = time.monotonic() - start

        threads = [threading.Thread(target=run, args=("alone", null)),
                   threading.Thread(target=run, args=("piped", v.proc.stdin))]
        for t in threads:
            t.start()
        time.sleep(2)
        before = page_times(20)
        broker.stop()
        stopped = time.monotonic()
        during = page_times(40)
        while metric(v, "mpu6050_view_mqtt_connected") != 0:
            self.assertLess(time.monotonic() - stopped, DEADLINE, "still connected to a stopped broker")
            time.sleep(0.05)
        time.sleep(max(0.0, stopped + 20 - time.monotonic()))
        online_before = len([m for m in live.on("mpu6050/outage/availability") if m[2] == "online"])
        broker.start()
        started = time.monotonic()
        while metric(v, "mpu6050_view_mqtt_connected") != 1:
            self.assertLess(time.monotonic() - started, DEADLINE, "not back on the broker")
            time.sleep(0.05)
        reconnect = time.monotonic() - started
        for t in threads:
            t.join()
        # The subscriber is back too, and sees the view online again and its states.
        live.wait_for(self, lambda m: len([x for x in live.on("mpu6050/outage/availability")
                                           if x[2] == "online"]) > online_before, "online again")
        after = len(states(live, "outage"))
        live.wait_for(self, lambda m: len(states(live, "outage")) >= after + 2, "states again")

        dropped = metric(v, "mpu6050_view_mqtt_messages_dropped_total")
        self.assertGreaterEqual(dropped, 15)  # a state a second while away, counted
        self.assertLess(statistics.median(during), statistics.median(before) * 2 + 0.02,
                        "the page took %.4f s while the broker was away, %.4f s before"
                        % (statistics.median(during), statistics.median(before)))
        self.assertLess(runs["piped"], runs["alone"] * 1.01 + 0.02,
                        "%d ticks took %.3f s into the view, %.3f s into /dev/null"
                        % (ticks, runs["piped"], runs["alone"]))
        print("\nreconnected %.2f s after the broker returned; page %.2f ms before, %.2f ms during; "
              "monitor %.3f s piped, %.3f s alone; %d dropped"
              % (reconnect, statistics.median(before) * 1000, statistics.median(during) * 1000,
                 runs["piped"], runs["alone"], dropped), file=sys.stderr)


if __name__ == "__main__":
    harness.main(__doc__)
