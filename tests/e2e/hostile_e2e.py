#!/usr/bin/env python3
"""mpu6050-view against hostile clients, as two devices on a LAN would meet:
the attackers connect from 127.0.0.2 (and, for a spread attack, from
127.0.0.10 to 127.0.0.49), the user from 127.0.0.1, so that the view's rules
by peer address are at work on loopback; a classroom of honest browsers
behind one address (a NAT) from 127.0.0.3. The view is fed by the real monitor
on the simulated sensor.

Every attack is bounded in connections and in time, and talks to loopback
only. The slowloris case prints its figures (requests answered during the
attack, their median and 99th percentile latency) on standard error.

Usage: hostile_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                      [--launcher=ARG ...] [unittest names...]
"""

import gzip
import os
import re
import selectors
import socket
import sys
import threading
import time
import unittest

import harness
from harness import on_launcher
from view_e2e import View, fill_a_minute, monitor

USER = "127.0.0.1"
ATTACKER = "127.0.0.2"
CLASSROOM = "127.0.0.3"  # many browsers behind one address (a NAT)
SPREAD = ["127.0.0.%d" % i for i in range(10, 50)]  # an attack from forty addresses
ALLOWED = "view.example.org"  # given with --allow-host
MAX_OPENS = 200000  # connections one attack may open in all


def exchange(port, data, source=USER, timeout=10, head_only=False):
    """Sends data on a new connection from source and reads the answer until
    the view closes the connection (or, with head_only, until the end of the
    response head), for at most timeout seconds. Returns (status or None,
    head text, body, seconds)."""
    start = time.monotonic()
    got = b""
    s = socket.socket()
    s.settimeout(timeout)
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(data)
        while not (head_only and b"\r\n\r\n" in got) and time.monotonic() - start < timeout:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass  # a reset or a timeout: what came before it counts
    finally:
        s.close()
    head, _, body = got.partition(b"\r\n\r\n")
    m = re.match(rb"HTTP/1\.1 (\d{3}) ", head)
    return (int(m.group(1)) if m else None), head.decode("latin-1"), body, time.monotonic() - start


def get(port, path, host="127.0.0.1", source=USER, extra="Accept-Encoding: gzip\r\n", head_only=False):
    request = "GET %s HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (path, host, extra)
    return exchange(port, request.encode(), source=source, head_only=head_only)


def header(head, name):
    m = re.search(r"^%s: (.*)$" % re.escape(name), head, re.M | re.I)
    return m.group(1).rstrip("\r") if m else None


def open_fds(v):
    return len(os.listdir("/proc/%d/fd" % v.proc.pid))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


class Attack(threading.Thread):
    """per_source connections from each source that never complete a request
    head, each reopened as soon as the view closes it. With trickle, each
    sends one byte of a head a second (the classic slowloris); without, it
    sends nothing. Runs until stop() or its deadline."""

    def __init__(self, port, sources, per_source, seconds, trickle=False):
        super().__init__()
        self.port, self.sources, self.per_source, self.trickle = port, sources, per_source, trickle
        self.deadline = time.monotonic() + seconds
        self.halt = threading.Event()
        self.opened = 0
        self.closed_by_view = 0

    def stop(self):
        self.halt.set()
        self.join()

    def run(self):
        sel = selectors.DefaultSelector()
        head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + b"a" * 10000

        def open_one(source):
            s = socket.socket()
            s.setblocking(False)
            s.bind((source, 0))
            try:
                s.connect(("127.0.0.1", self.port))
            except BlockingIOError:
                pass
            sel.register(s, selectors.EVENT_READ, [source, 0])
            self.opened += 1

        for source in self.sources:
            for _ in range(self.per_source):
                open_one(source)
        last_trickle = time.monotonic()
        while not self.halt.is_set() and time.monotonic() < self.deadline and self.opened < MAX_OPENS:
            for key, _ in sel.select(0.05):
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:  # the view closed it: open another
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    self.closed_by_view += 1
                    open_one(key.data[0])
            if self.trickle and time.monotonic() - last_trickle >= 1:
                last_trickle = time.monotonic()
                for key in list(sel.get_map().values()):
                    sent = key.data[1]
                    try:
                        key.data[1] += key.fileobj.send(head[sent:sent + 1])
                    except OSError:
                        pass
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        sel.close()


class HostileTest(unittest.TestCase):
    """A view fed by the monitor, started with --allow-host."""

    def setUp(self):
        self.v = View(self, "--allow-host", ALLOWED)
        self.mon = monitor(self.v.proc.stdin, motion="wobble:25,2")
        self.v.proc.stdin.close()  # the monitor holds the pipe now; its end ends the input
        self.addCleanup(harness.stop, self.mon)
        self.v.wait_for(self, lambda m: m["groups"] > 0, "the monitor's groups")
        self.port = self.v.port

    def assert_fds_return_to(self, before):
        if on_launcher():
            return  # the emulator's descriptors, not the view's
        deadline = time.monotonic() + 10
        while open_fds(self.v) > before:
            self.assertLess(time.monotonic(), deadline, "descriptors: %d before, %d after" % (before, open_fds(self.v)))
            time.sleep(0.05)

    def assert_alive(self):
        self.assertIsNone(self.v.proc.poll(), "the view ended")
        self.assertEqual(get(self.port, "/metrics")[0], 200)


class SlowlorisTest(HostileTest):
    def user_load(self, seconds):
        """The user loads the page and scrapes, one request every 0.1 s:
        the statuses and latencies."""
        results = []
        end = time.monotonic() + seconds
        paths = ["/", "/metrics"]
        while time.monotonic() < end:
            status, _, _, took = get(self.port, paths[len(results) % 2])
            results.append((status, took))
            time.sleep(0.1)
        return results

    def test_heads_that_never_come_do_not_lock_out_the_others(self):
        # Under emulation the view runs several times slower: shorter phases
        # still show that the user is answered, though not the native figures.
        seconds = 3.0 if on_launcher() else 6.0
        before = open_fds(self.v)
        for name, attack in (
                ("one address, 40 silent connections", lambda: Attack(self.port, [ATTACKER], 40, seconds + 2)),
                ("40 addresses, 3 connections each, a byte a second",
                 lambda: Attack(self.port, SPREAD, 3, seconds + 2, trickle=True))):
            a = attack()
            a.start()
            try:
                time.sleep(1)  # the attack in place
                results = self.user_load(seconds)
            finally:
                a.stop()
            answered = [took for status, took in results if status == 200]
            print("slowloris, %s: %d of %d requests answered, latency p50 %.1f ms, p99 %.1f ms; "
                  "the attack opened %d connections" % (name, len(answered), len(results),
                                                        1000 * percentile(answered or [0], 50),
                                                        1000 * percentile(answered or [0], 99), a.opened),
                  file=sys.stderr)
            self.assertEqual([s for s, _ in results if s != 200], [], name)
            self.assertGreater(a.closed_by_view, 0, "%s: the view never had to close one" % name)
        self.assert_fds_return_to(before)
        self.assert_alive()


class StreamsTest(HostileTest):
    def test_a_hundred_streams_leave_the_page_and_the_scrapes_answered(self):
        before = open_fds(self.v)
        streams, statuses = [], []
        for _ in range(100):
            s = socket.socket()
            s.settimeout(10)
            s.bind((ATTACKER, 0))
            s.connect(("127.0.0.1", self.port))
            self.addCleanup(s.close)
            s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            got = b""
            while b"\r\n\r\n" not in got and len(got) < 65536:
                chunk = s.recv(65536)
                self.assertNotEqual(chunk, b"", "a stream client got no answer")
                got += chunk
            status = int(got.split(b" ")[1])
            statuses.append(status)
            if status == 200:
                streams.append(s)
            else:
                self.assertEqual(header(got.decode("latin-1"), "Retry-After"), "5")
        self.assertEqual((statuses.count(200), statuses.count(503)), (32, 68))
        for path in ("/", "/app.js", "/metrics") * 3:
            self.assertEqual(get(self.port, path)[0], 200, path)
        self.assertEqual(get(self.port, "/events", head_only=True)[0], 503)  # the user's own stream waits
        self.assertEqual(get(self.port, "/record.csv", head_only=True)[0], 503)

        # The monitor killed mid-attack: its end reaches every stream, and the
        # view goes on serving.
        self.mon.kill()
        self.mon.wait()
        for s in streams[:3]:
            data = b""
            deadline = time.monotonic() + 20
            while b'"ended":true' not in data:
                self.assertLess(time.monotonic(), deadline, "the end of the input did not reach a stream")
                data = data[-200:] + s.recv(65536)
        for s in streams:
            s.close()
        deadline = time.monotonic() + 10
        while get(self.port, "/events", head_only=True)[0] != 200:
            self.assertLess(time.monotonic(), deadline, "no stream place freed up")
            time.sleep(0.05)
        self.assert_fds_return_to(before)
        self.assert_alive()


class HostTest(HostileTest):
    def test_only_names_of_the_view_are_served(self):
        p = self.port
        name = socket.gethostname()
        served = ["127.0.0.1:%d" % p, "localhost:%d" % p, "[::1]:%d" % p, "192.168.1.7:%d" % p, "10.0.0.2",
                  "%s:%d" % (name, p), "%s.local:%d" % (name.upper(), p), "%s:%d" % (ALLOWED, p),
                  "localhost.:%d" % p]
        refused = ["attacker.test", "attacker.test:%d" % p, "localhost.attacker.test:%d" % p,
                   "127.0.0.1.attacker.test", "%s.attacker.test" % ALLOWED, "example.org", ""]
        for path in ("/", "/record.csv", "/metrics", "/events"):
            for host in served:
                self.assertEqual(get(p, path, host=host, head_only=True)[0], 200, (path, host))
            for host in refused:
                status, head, body, _ = get(p, path, host=host)
                self.assertEqual(status, 421, (path, host))
                self.assertIn(b"--allow-host NAME", body)
                self.assertEqual(body.count(b"\n"), 1)
                self.assertEqual(header(head, "Content-Type"), "text/plain; charset=utf-8")
        # The target's authority is what counts when it has one.
        for request, want in (
                (b"GET http://attacker.test/metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 421),
                (b"GET http://127.0.0.1:%d/metrics HTTP/1.1\r\nHost: attacker.test\r\n\r\n" % p, 200),
                (b"GET /metrics HTTP/1.0\r\n\r\n", 200),  # no browser sends this: nothing to rebind
                (b"GET /metrics HTTP/1.0\r\nHost: attacker.test\r\n\r\n", 421)):
            self.assertEqual(exchange(p, request)[0], want, request)


class ParsingTest(HostileTest):
    def test_requests_are_read_as_rfc_9112_has_them(self):
        p = self.port
        cases = [
            (b"GET /metrics HTTP/1.1\r\n\r\n", 400),  # HTTP/1.1 without Host
            (b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            (b"GET /metrics HTTP/1.1\nHost: 127.0.0.1\n\n", 200),  # bare LF line ends
            (b"\r\nGET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200),
            (b"GET http://127.0.0.1/metrics?x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200),  # absolute form
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip;q=0\r\n\r\n", 406),
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: identity\r\n\r\n", 406),
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: *;q=0\r\n\r\n", 406),
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: br, *\r\n\r\n", 200),
        ]
        for request, want in cases:
            status, _, _, took = exchange(p, request)
            self.assertEqual(status, want, request)
            self.assertLess(took, 5, request)  # answered, not left to time out
        # No Accept-Encoding (curl's default): the page, gzip'd.
        status, head, body, _ = exchange(p, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertEqual((status, header(head, "Content-Encoding")), (200, "gzip"))
        self.assertIn(b"<html", gzip.decompress(body).lower())


class SoundTest(HostileTest):
    """What did no harm before admission and the host rule; it must stay so."""

    def test_churn_huge_heads_and_malformed_requests(self):
        p = self.port
        before = open_fds(self.v)
        # Connect and reset, again and again.
        for _ in range(300 if on_launcher() else 3000):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")  # close = reset
            s.bind((ATTACKER, 0))
            s.connect(("127.0.0.1", p))
            s.close()
        self.assertEqual(get(p, "/")[0], 200)
        # A megabyte of head, and ten thousand header lines.
        status, _, _, _ = exchange(p, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"a" * (1 << 20), source=ATTACKER)
        self.assertIn(status, (431, None))  # None: reset while sending what the view no longer reads
        status, _, _, _ = exchange(p, b"GET / HTTP/1.1\r\n" + b"X-A: b\r\n" * 10000 + b"\r\n", source=ATTACKER)
        self.assertIn(status, (431, None))
        malformed = [
            b"GET\r\n\r\n", b"GET /\r\n\r\n", b"GET / HTTP/1.1 x\r\nHost: a\r\n\r\n",
            b"GET / HTTP/2.0\r\nHost: a\r\n\r\n", b"GET / HTTP/0.9\r\n\r\n", b"GET / http/1.1\r\nHost: a\r\n\r\n",
            b"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", b"GET / HTTP/1.1 \r\nHost: a\r\n\r\n",
            b"GET\t/ HTTP/1.1\r\nHost: a\r\n\r\n", b"G(T / HTTP/1.1\r\nHost: a\r\n\r\n",
            b"GET * HTTP/1.1\r\nHost: a\r\n\r\n", b"GET etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n",
            b"GET file:///etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", b"GET http://u@a/ HTTP/1.1\r\nHost: a\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n", b"GET / HTTP/1.1\r\nHost: a\r\n: v\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost : a\r\n\r\n", b"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", b"GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: a\0\r\n\r\n", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
            b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", b"\xff\xfe\xfd\r\n\r\n",
        ]
        for request in malformed:
            status, _, _, took = exchange(p, request, source=ATTACKER)
            self.assertEqual(status, 400, request)
            self.assertLess(took, 5, request)
        # Traversal and encoding tries: nothing but the view's own paths.
        for path in ("/..", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/%2E%2E%2Fetc%2Fpasswd",
                     "/..%2f..%2fetc/passwd", "/..\\..\\etc\\passwd", "//etc/passwd", "/./index.html",
                     "/index.html", "/index.html.gz", "/app.js.gz", "/app.js/", "/APP.JS", "/app.js%00",
                     "/app%2ejs", "/record.csv/..", "/record.csv;x", "/metrics/", "/events/x",
                     "/%00", "/~root", "/proc/self/environ", "/.git/config", "/%C3%A9"):
            self.assertEqual(get(p, path, source=ATTACKER)[0], 404, path)
        for method in (b"POST", b"PUT", b"DELETE", b"OPTIONS", b"TRACE", b"CONNECT", b"PATCH", b"BREW"):
            self.assertEqual(exchange(p, method + b" / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")[0], 405, method)
        self.assert_fds_return_to(before)
        self.assert_alive()

class BurstTest(HostileTest):
    """Many clients behind one address ask at the same moment, each its
    whole request in one write: every one is answered. The address's limit
    on unfinished heads is for connections that send slowly, not for
    requests that have arrived."""

    def round_of(self, clients):
        """clients connections from CLASSROOM, released together, each
        sending a whole GET /metrics: the statuses."""
        ready = threading.Barrier(clients)
        statuses = [None] * clients
        request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

        def client(i):
            s = socket.socket()
            s.settimeout(20)
            try:
                s.bind((CLASSROOM, 0))
                ready.wait()
                s.connect(("127.0.0.1", self.port))
                s.sendall(request)
                got = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    got += chunk
                m = re.match(rb"HTTP/1\.1 (\d{3}) ", got)
                statuses[i] = int(m.group(1)) if m else None
            except OSError:
                pass  # closed or reset unanswered: stays None
            finally:
                s.close()

        threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return statuses

    def test_a_burst_from_one_address_is_served_whole(self):
        before = open_fds(self.v)
        for clients, rounds in ((20, 30), (12, 30)):
            unanswered = 0
            for _ in range(rounds):
                statuses = self.round_of(clients)
                self.assertEqual([s for s in statuses if s not in (200, None)], [], "%d at once" % clients)
                unanswered += statuses.count(None)
            self.assertEqual(unanswered, 0, "%d at once: %d of %d requests unanswered"
                             % (clients, unanswered, clients * rounds))
        self.assert_fds_return_to(before)
        self.assert_alive()


class DownloadTest(unittest.TestCase):
    """A view with a minute of input written by the test: long downloads."""

    def test_resets_mid_download_and_stalled_readers(self):
        v = View(self)
        fill_a_minute(v, self)
        p = v.port
        before = open_fds(v)
        for _ in range(20):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            s.bind((ATTACKER, 0))
            s.connect(("127.0.0.1", p))
            s.sendall(b"GET /record.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            s.recv(100000)  # a part of it, then reset
            s.close()
        # 32 readers that stop reading: the page and the scrapes go on.
        stalled = []
        for i in range(32):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            s.bind((ATTACKER, 0))
            s.connect(("127.0.0.1", p))
            self.addCleanup(s.close)
            s.sendall(b"GET /%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % (b"events" if i % 2 else b"record.csv"))
            stalled.append(s)
        for path in ("/", "/app.css", "/metrics") * 3:
            self.assertEqual(get(p, path)[0], 200, path)
        for s in stalled:
            s.close()
        if not on_launcher():
            deadline = time.monotonic() + 10
            while open_fds(v) > before:
                self.assertLess(time.monotonic(), deadline, "descriptors not released")
                time.sleep(0.05)
        self.assertIsNone(v.proc.poll())


if __name__ == "__main__":
    harness.main(__doc__)
