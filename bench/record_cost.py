#!/usr/bin/env python3
"""What recording and events cost the view, against the least a live view
can cost (run by bench/record-cost, and so by bench/view).

Each round runs, side by side under the same load:
  - one monitor at full rate on the simulated instant bus, its output through
    `tee` into three readers, each with one live client draining what it is
    sent:
      floor   bench/view-floor: every 30 ms one epoll wake, one read of the
              pipe, one send of half the bytes read to each client;
      view    mpu6050-view;
      record  mpu6050-view --record DIR --events DIR;
    (with --before BIN a fourth, that build of the view with the same
    options, so that two builds meet the same load; the two trade places
    in tee's order every second round);
  - a second monitor, the same, into /dev/null.
Reported per round and reader: the CPU time over the window (ms, every
thread's /proc/PID/task/TID/schedstat run time), its ratio to the floor's,
and per thread the CPU, the times it was scheduled in and its minor page
faults; then the monitors' rates (ticks over their run's wall time), the one
into tee (so no faster than its slowest reader) against the one into
/dev/null. Last, the median, least and most of each figure over the rounds
(with --before also of the two builds' ratio round by round, which
spreads far less than either build's figures on a shared machine).

Reports only: exits 1 when a reader died or a monitor did not finish.

Usage: record_cost.py --monitor BIN --view BIN --floor BIN --sim LIB
                      [--seconds S] [--rounds N] [--before BIN] [--also LABEL=ARGS]...
                      [--report FILE]
(--also: one more reader, the view with ARGS, {dir} in them standing for a
directory of its own, e.g. --also 'events=--events {dir}/events')
"""

import argparse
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

WARM_UP = 2.0  # s: start-up and the first connections are left out
TAIL = 1.0  # s the monitors run past the window


def thread_figures(pid):
    """{tid: (name, run ns, times scheduled, minor faults)} of pid's threads."""
    out = {}
    for task in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            with open(base + "schedstat", encoding="ascii") as f:
                run, _, slices = (int(x) for x in f.read().split()[:3])
            with open(base + "stat", encoding="ascii") as f:
                stat = f.read()
            with open(base + "comm", encoding="ascii") as f:
                name = f.read().strip()
        except FileNotFoundError:
            continue
        # minflt is the 10th field; the name in parentheses may hold spaces.
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(task)] = (name, run, slices, int(fields[7]))
    return out


class Drain(threading.Thread):
    """A live client: asks for /events and reads whatever comes."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.bytes = 0

    def run(self):
        while True:
            try:
                chunk = self.sock.recv(1 << 20)
            except OSError:
                return
            if not chunk:
                return
            self.bytes += len(chunk)


class Reader:
    """A program reading the monitor's lines on standard input and serving
    one client; its standard error drained by a thread."""

    def __init__(self, label, argv, env):
        self.label = label
        r, self.write_fd = os.pipe()
        self.proc = subprocess.Popen(argv, stdin=r, stderr=subprocess.PIPE, env=env)
        os.close(r)
        line = self.proc.stderr.readline()
        found = re.search(rb":(\d+)/", line)
        if not found:
            raise RuntimeError("%s printed no address: %r" % (label, line))
        self.port = int(found.group(1))
        self.errors = []
        threading.Thread(target=self._drain, daemon=True).start()
        self.client = Drain(self.port)
        self.client.start()

    def _drain(self):
        for line in self.proc.stderr:
            self.errors.append(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Timed(threading.Thread):
    """A monitor of a fixed number of ticks: its wall time from start to exit."""

    def __init__(self, argv, env, stdout, ticks):
        super().__init__(daemon=True)
        self.ticks = ticks
        self.start_at = time.monotonic()
        self.proc = subprocess.Popen(argv, stdout=stdout, stdin=subprocess.DEVNULL, env=env)
        self.seconds = None

    def run(self):
        self.proc.wait()
        self.seconds = time.monotonic() - self.start_at

    def rate(self):
        return self.ticks / self.seconds if self.seconds else 0.0


def one_round(opts, say, swap=False):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MPU_SIM_")}
    work = tempfile.mkdtemp(prefix="bench-record-")
    kinds = [("floor", [opts.floor]), ("view", [opts.view, "--listen", "127.0.0.1:0"])]
    rec = ["--listen", "127.0.0.1:0", "--record", "", "--events", ""]

    def record_args(name):
        args = list(rec)
        os.makedirs(os.path.join(work, name))
        args[3] = os.path.join(work, name, "recordings")
        args[5] = os.path.join(work, name, "events")
        return args

    record = ("record", [opts.view] + record_args("record"))
    if opts.before:
        # Every second round the two builds trade places in tee's order.
        older = ("before", [opts.before] + record_args("before"))
        kinds.extend([older, record] if swap else [record, older])
    else:
        kinds.append(record)
    for k, extra in enumerate(opts.also):
        label, _, args = extra.partition("=")
        os.makedirs(os.path.join(work, "also%d" % k))
        kinds.append((label, [opts.view, "--listen", "127.0.0.1:0"] +
                      [a.replace("{dir}", os.path.join(work, "also%d" % k)) for a in args.split()]))
    readers = []
    monitors = []
    ok = True
    try:
        for label, argv in kinds:
            readers.append(Reader(label, argv, env))
        ticks = int((WARM_UP + opts.seconds + TAIL) * 1000)
        mon_env = dict(env, MPU_SIM_TICKS=str(ticks), MPU_SIM_MOTION="wobble:20,2", LD_PRELOAD=opts.sim)
        to_tee_r, to_tee_w = os.pipe()
        outs = [r.write_fd for r in readers]
        tee = subprocess.Popen(["tee"] + ["/dev/fd/%d" % fd for fd in outs[1:]], stdin=to_tee_r,
                               stdout=outs[0], pass_fds=outs[1:], env=env)
        os.close(to_tee_r)
        for fd in outs:
            os.close(fd)
        with open(os.devnull, "wb") as null:
            monitors = [Timed([opts.monitor], mon_env, to_tee_w, ticks),
                        Timed([opts.monitor], mon_env, null, ticks)]
        os.close(to_tee_w)
        for m in monitors:
            m.start()
        time.sleep(WARM_UP)
        before = [thread_figures(r.proc.pid) for r in readers]
        t0 = time.monotonic()
        time.sleep(opts.seconds)
        after = [thread_figures(r.proc.pid) for r in readers]
        window = time.monotonic() - t0
        for r in readers:  # the floor ends with its input, the views go on
            if r.proc.poll() is not None:
                say("  %s ended early (exit %s): %s" % (r.label, r.proc.returncode, b"".join(r.errors)[-400:]))
                ok = False
        for m in monitors:
            m.join(timeout=60)
        tee.wait(timeout=30)
    finally:
        for r in readers:
            r.stop()
        for m in monitors:
            if m.proc.poll() is None:
                m.proc.kill()
        shutil.rmtree(work, ignore_errors=True)

    figures = {}
    for r, b, a in zip(readers, before, after):
        threads = []
        for tid, (name, run, slices, faults) in sorted(a.items()):
            b0 = b.get(tid, (name, 0, 0, 0))
            threads.append(("loop" if tid == r.proc.pid else "thread %s" % name,
                            (run - b0[1]) / 1e6, slices - b0[2], faults - b0[3]))
        figures[r.label] = {"ms": sum(t[1] for t in threads), "threads": threads}
    floor_ms = figures["floor"]["ms"]
    for label, f in figures.items():
        f["ratio"] = f["ms"] / floor_ms if floor_ms > 0 else float("nan")
        parts = ", ".join("%s %.1f ms %d runs %d faults" % t for t in f["threads"])
        say("  %-7s %7.1f ms  %5.2fx  (%s)" % (label, f["ms"], f["ratio"], parts))
    rates = [m.rate() for m in monitors]
    say("  monitor: %.1f ticks/s into tee (the readers), %.1f ticks/s into /dev/null; window %.1f s"
        % (rates[0], rates[1], window))
    if not all(m.seconds for m in monitors):
        ok = False
    return figures, rates, ok


def spread(values, fmt):
    return (fmt + " (" + fmt + " to " + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--monitor", "--view", "--floor", "--sim"):
        parser.add_argument(name, required=True)
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--before")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=ARGS")
    parser.add_argument("--report")
    opts = parser.parse_args()
    report = open(opts.report, "a", encoding="utf-8") if opts.report else None

    def say(text):
        print(text, flush=True)
        if report:
            report.write(text + "\n")

    say("the cost of recording: one monitor through tee into the floor, the view and the view with"
        " --record and --events (one live client each), a second monitor into /dev/null;"
        " %d rounds of %g s, load %.1f" % (opts.rounds, opts.seconds, os.getloadavg()[0]))
    rounds = []
    ok = True
    for i in range(opts.rounds):
        say("round %d" % (i + 1))
        figures, rates, good = one_round(opts, say, swap=i % 2 == 1)
        rounds.append((figures, rates))
        ok = ok and good
    say("over %d rounds, median (least to most):" % opts.rounds)
    for label in rounds[0][0]:
        ms = [r[0][label]["ms"] for r in rounds]
        ratio = [r[0][label]["ratio"] for r in rounds]
        line = "  %-7s CPU %s ms, %s x the floor" % (label, spread(ms, "%.1f"), spread(ratio, "%.2f"))
        threads = rounds[0][0][label]["threads"]
        if len(threads) > 1:
            per = []
            for k, t in enumerate(threads):
                per.append("%s %s ms" % (t[0], spread([r[0][label]["threads"][k][1] for r in rounds
                                                      if k < len(r[0][label]["threads"])], "%.1f")))
            line += "; " + ", ".join(per)
        say(line)
    if opts.before:
        # The two builds met the same load in each round: their ratio round
        # by round spreads less than either figure does.
        say("  record against before, round by round: %s"
            % spread([r[0]["record"]["ms"] / r[0]["before"]["ms"] for r in rounds], "%.2f"))
    say("  monitor into tee %s ticks/s, into /dev/null %s ticks/s"
        % (spread([r[1][0] for r in rounds], "%.1f"), spread([r[1][1] for r in rounds], "%.1f")))
    if not ok:
        say("FAIL: a reader or a monitor did not run through")
        sys.exit(1)


if __name__ == "__main__":
    main()
