#!/usr/bin/env python3
"""What mpu6050-view costs beside the monitor it reads (run by bench/view).

One run: the monitor on the simulated instant bus writes its lines through a
small relay into the view, one live client reads the view's messages, and
(in the second phase) a Prometheus server scrapes /metrics every second.
Reported, per phase:
  - CPU time per monitor tick of the monitor and of the view
    (/proc/PID/schedstat, nanoseconds), and their ratio;
  - the view's peak resident memory (VmHWM);
  - latency from the relay writing a group to the client receiving a message
    that carries it (as the latest values or inside a bucket): p50, p99, max;
  - the size of one /metrics body.
Exits 1 if the peak RSS exceeds 10 MB (11 MB recording, 12 MB with the trend
store) or a scrape 12 kB; the CPU ratio (target
0.25) and the p99 latency (target 40 ms) depend on how loaded the machine is,
so they fail the run only with --strict.

Usage: view.py --monitor BIN --view BIN --sim LIB --seconds S [--prometheus BIN] [--report FILE] [--strict]
               [--record] [--trends]
(--record: one more phase, the view recording every group (--record DIR):
its CPU and the recording's bytes per hour; --trends: one more, the view
keeping its trend store at intervals of 10 s: its CPU)
"""

import argparse
import sqlite3
import json
import os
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
import urllib.request

CPU_RATIO_MAX = 0.25
RSS_MAX_KB = 10 * 1024
# With --record: the writer's 512 KiB ring, its thread and its gzip members
# come in, 1.2 MB measured beside the view without them (9.4 MB, 2027-01-04).
RSS_MAX_RECORD_KB = 11 * 1024
# With --trends: SQLite's code and connection come in, 1.2 MB measured on an idle view.
RSS_MAX_TRENDS_KB = 12 * 1024
SCRAPE_MAX = 12 * 1024  # bytes: 8 kB before the vibration families (about 1.8 kB) came
P99_MAX_MS = 40.0
WARM_UP = 2.0  # s before the CPU counts start: start-up and the first connections are left out
GROUPS_PER_BUCKET = 10


def cpu_ns(pid):
    """The CPU time of every thread of pid (the view's recording writes from a
    thread of its own)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task), encoding="ascii") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


class Relay(threading.Thread):
    """Copies the monitor's output to the view and notes when each group's
    last line went out. It looks for data every millisecond instead of
    waiting in read(), so the monitor's writes wake no one, as with the view
    alone on the pipe."""

    def __init__(self, src, dst):
        super().__init__(daemon=True)
        self.src, self.dst = src, dst
        self.written = []  # time.monotonic() of group k at index k - 1
        os.set_blocking(src, False)

    def run(self):
        partial = b""
        while True:
            try:
                data = os.read(self.src, 65536)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            if not data:
                break
            os.write(self.dst, data)
            now = time.monotonic()
            lines = (partial + data).split(b"\n")
            partial = lines.pop()
            self.written.extend([now] * sum(1 for line in lines if line.startswith(b"Roll:")))
        os.close(self.dst)


class Client(threading.Thread):
    """A live client: notes when each group first reached it."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.received = []  # (time, groups covered so far)

    def run(self):
        buf = b""
        covered = 0
        while True:
            try:
                chunk = self.sock.recv(1 << 20)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            buf += chunk
            while b"\n\n" in buf:
                event, buf = buf.split(b"\n\n", 1)
                if event.startswith(b"event: "):
                    continue  # a named event (the spectrum), not a message of buckets
                for line in event.split(b"\n"):
                    if line.startswith(b"data: "):
                        msg = json.loads(line[6:])
                        top = (msg["bucket"] + len(msg["b"])) * GROUPS_PER_BUCKET
                        latest = msg["latest"]["tick"] if msg["latest"] else 0
                        reached = max(covered, min(top, msg["groups"]), latest)
                        if reached > covered:
                            self.received.append((now, reached))
                            covered = reached


def prometheus_config(directory, port):
    path = os.path.join(directory, "prometheus.yml")
    with open(path, "w", encoding="ascii") as f:
        f.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: view\n"
                "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % port)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def phase(opts, scrape, say, record=False, trends=False):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MPU_SIM_")}
    ticks = int(opts.seconds * 1000)
    to_view_r, to_view_w = os.pipe()
    from_mon_r, from_mon_w = os.pipe()
    workdir = tempfile.mkdtemp(prefix="bench-view-")
    recordings = os.path.join(workdir, "recordings")
    store = os.path.join(workdir, "trends.db")
    args = (["--record", recordings] if record else []) + (["--trends", store, "--trend-interval", "10"] if trends else [])
    view = subprocess.Popen([opts.view, "--listen", "127.0.0.1:0"] + args, stdin=to_view_r, stderr=subprocess.PIPE,
                            env=env)
    os.close(to_view_r)
    port = int(re.search(rb":(\d+)/", view.stderr.readline()).group(1))
    client = Client(port)
    client.start()
    prom = None
    recorded = 0
    try:
        if scrape:
            prom = subprocess.Popen([opts.prometheus, "--config.file=" + prometheus_config(workdir, port),
                                     "--storage.tsdb.path=" + os.path.join(workdir, "data"),
                                     "--web.listen-address=127.0.0.1:%d" % free_port()],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        relay = Relay(from_mon_r, to_view_w)
        relay.start()
        mon_env = dict(env, MPU_SIM_TICKS=str(ticks), MPU_SIM_MOTION="wobble:20,2", LD_PRELOAD=opts.sim)
        monitor = subprocess.Popen([opts.monitor], stdout=from_mon_w, stdin=subprocess.DEVNULL, env=mon_env)
        os.close(from_mon_w)
        time.sleep(WARM_UP)
        groups0 = len(relay.written)
        mon0, view0 = cpu_ns(monitor.pid), cpu_ns(view.pid)
        # Until just before the monitor's last tick.
        time.sleep(max(1.0, opts.seconds - WARM_UP - 1.0))
        groups1 = len(relay.written)
        mon1, view1 = cpu_ns(monitor.pid), cpu_ns(view.pid)
        monitor.wait(timeout=60)
        relay.join(timeout=30)
        time.sleep(0.5)
        rss = peak_rss_kb(view.pid)
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=10) as resp:
            scrape_bytes = len(resp.read())
    finally:
        if prom is not None:
            prom.terminate()
            prom.wait(timeout=30)
        view.send_signal(signal.SIGTERM)
        view.wait(timeout=30)
        if record:
            recorded = sum(os.path.getsize(os.path.join(recordings, n)) for n in os.listdir(recordings))
        if trends:
            with sqlite3.connect(store) as db:
                stored = db.execute("SELECT count(*) FROM summary").fetchone()[0]
        shutil.rmtree(workdir, ignore_errors=True)

    n = groups1 - groups0
    mon_tick = (mon1 - mon0) / n
    view_tick = (view1 - view0) / n
    # Latency: for each group, the first message that carried it.
    latencies = []
    j = 0
    for k, t in enumerate(relay.written, start=1):
        while j < len(client.received) and client.received[j][1] < k:
            j += 1
        if j == len(client.received):
            break
        latencies.append((client.received[j][0] - t) * 1000)
    latencies.sort()
    p50 = statistics.median(latencies)
    p99 = latencies[int(0.99 * (len(latencies) - 1))]
    ratio = view_tick / mon_tick

    def mark(ok):
        return "" if ok else "   MISSED"

    say("  CPU per tick: monitor %.0f ns, view %.0f ns: ratio %.3f (target <= %.2f); %d ticks measured%s"
        % (mon_tick, view_tick, ratio, CPU_RATIO_MAX, n, mark(ratio <= CPU_RATIO_MAX)))
    rss_max = RSS_MAX_TRENDS_KB if trends else RSS_MAX_RECORD_KB if record else RSS_MAX_KB
    say("  view peak RSS %d kB (target <= %d)%s" % (rss, rss_max, mark(rss <= rss_max)))
    say("  latency, group written to message received: p50 %.1f ms, p99 %.1f ms (target <= %.0f), max %.1f ms"
        " over %d groups%s" % (p50, p99, P99_MAX_MS, latencies[-1], len(latencies), mark(p99 <= P99_MAX_MS)))
    if record:
        groups = len(relay.written)
        say("  recording: %d bytes for %d groups, %.0f bytes a group: %.1f MB an hour at 1,000 groups a second"
            % (recorded, groups, recorded / groups, recorded / groups * 3.6e6 / 1e6))
    if trends:
        say("  trend store: %d intervals of 10 s written (a transaction each, on the store's thread)" % stored)
    say("  one /metrics body: %d bytes (target < %d)%s" % (scrape_bytes, SCRAPE_MAX, mark(scrape_bytes < SCRAPE_MAX)))
    exact = rss <= rss_max and scrape_bytes < SCRAPE_MAX
    timed = ratio <= CPU_RATIO_MAX and p99 <= P99_MAX_MS
    return exact and (timed or not opts.strict)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--monitor", "--view", "--sim"):
        parser.add_argument(name, required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--prometheus")
    parser.add_argument("--report")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--trends", action="store_true")
    opts = parser.parse_args()
    report = open(opts.report, "a", encoding="utf-8") if opts.report else None

    def say(text):
        print(text, flush=True)
        if report:
            report.write(text + "\n")

    say("mpu6050-view beside the monitor on the simulated instant bus, %g s a phase" % opts.seconds)
    say("one live client")
    ok = phase(opts, False, say)
    if opts.prometheus:
        say("one live client and a Prometheus server scraping /metrics every second")
        ok = phase(opts, True, say) and ok
    if opts.record:
        say("one live client, the view recording every group (--record)")
        ok = phase(opts, False, say, record=True) and ok
    if opts.trends:
        say("one live client, the view keeping its trend store (--trends, an interval every 10 s)")
        ok = phase(opts, False, say, trends=True) and ok
    if not ok:
        say("FAIL: a target was missed")
        sys.exit(1)


if __name__ == "__main__":
    main()
