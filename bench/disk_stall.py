#!/usr/bin/env python3
"""How long the view's loop stalls while the disk of its stored files hangs
(run by bench/disk-stall; root: it mounts file systems).

The view runs with --events on a directory of its own, the groups written to
its standard input at 1,000 a second, one live client on /events and a
scraper asking /metrics every 50 ms. Once it has run a while, the disk
hangs for --seconds, and 0.2 s into that a client asks /events.json and
another the download of the event file (8 MiB) the directory holds. Two
ways for the disk to hang:
  hung    the directory is a FUSE mount (bindfs) of another, and bindfs is
          stopped (SIGSTOP): every call into it waits, as on an NFS mount
          whose server is gone or a USB reader that stopped answering;
  frozen  the directory is a loop-mounted ext4 image frozen with fsfreeze,
          the event file's pages dropped from the cache first: writes wait,
          reads go on.
Reported per way and build: the longest gap between two live messages (the
view sends one every 30 ms period while groups come: a gap is the loop's
stall) before the disk hangs and while it hangs (to 1 s after it comes back),
the slowest /metrics answer while it hangs, when the listing and the
download answered (s after the disk came back, negative while it hung) and
whether the download came whole.

Reports only: exits 1 when a view died.

Usage: disk_stall.py --view BIN [--before BIN] [--seconds S] [--ways hung,frozen] [--report FILE]
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

EVENT = "20240102T030405.678Z-shock.csv.gz"
EVENT_BYTES = 8 << 20
WARM_UP = 2.0  # s before the disk hangs
ASK_AFTER = 0.2  # s into the hang the listing and the download are asked
GROUP = ("Temp :  25.%02d \u00b0C\nAccel: X=   0.%03d  Y=  -1.204  Z=   9.683\n"
         "Gyro : X=   0.012  Y=  -0.046  Z=   0.218\nRoll:  -7.08\u00b0, Pitch:   3.50\u00b0, Yaw:  21.04\u00b0\n")


class Mount:
    """A directory on which the disk can hang: hang() and resume()."""

    def __init__(self, way, payload):
        self.way = way
        self.work = tempfile.mkdtemp(prefix="bench-disk-")
        self.dir = os.path.join(self.work, "events")
        os.mkdir(self.dir)
        if way == "hung":
            self.source = os.path.join(self.work, "source")
            os.mkdir(self.source)
            with open(os.path.join(self.source, EVENT), "wb") as f:
                f.write(payload)
            self.server = subprocess.Popen(["bindfs", "-f", self.source, self.dir])
        else:
            self.image = os.path.join(self.work, "disk.img")
            with open(self.image, "wb") as f:
                f.truncate(64 << 20)
            subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True)
            subprocess.run(["mount", "-o", "loop", self.image, self.dir], check=True)
            with open(os.path.join(self.dir, EVENT), "wb") as f:
                f.write(payload)
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.dir):
            if time.monotonic() > deadline:
                raise RuntimeError("%s: not mounted" % self.dir)
            time.sleep(0.05)

    def hang(self):
        if self.way == "hung":
            self.server.send_signal(signal.SIGSTOP)
        else:
            fd = os.open(os.path.join(self.dir, EVENT), os.O_RDONLY)
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
            subprocess.run(["fsfreeze", "--freeze", self.dir], check=True)

    def resume(self):
        if self.way == "hung":
            self.server.send_signal(signal.SIGCONT)
        else:  # frozen, or not (any more): fsfreeze says which
            subprocess.run(["fsfreeze", "--unfreeze", self.dir], check=False, capture_output=True)

    def close(self):
        self.resume()
        subprocess.run(["umount", "-l", self.dir], check=False)
        if self.way == "hung":
            self.server.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)


def get(port, path, timeout=120):
    """(status, body, monotonic time the answer was whole) of a GET."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("GET", path)
        resp = conn.getresponse()
        body = resp.read()
        return resp.status, body, time.monotonic()
    except OSError:
        return None, b"", time.monotonic()
    finally:
        conn.close()


class Background(threading.Thread):
    def __init__(self, work):
        super().__init__(daemon=True)
        self.work = work
        self.result = None
        self.start()

    def run(self):
        self.result = self.work()


def one_run(label, binary, way, seconds, payload):
    """The figures of one build on one way of hanging."""
    mount = Mount(way, payload)
    view = None
    stop = threading.Event()
    try:
        view = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--events", mount.dir], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port = int(re.search(rb":(\d+)/", view.stderr.readline()).group(1))
        threading.Thread(target=lambda: view.stderr.read(), daemon=True).start()

        def feed():
            tick = 0
            start = time.monotonic()
            while not stop.is_set():
                try:
                    view.stdin.write("".join(GROUP % (t % 100, t % 1000) for t in range(tick, tick + 10)).encode())
                    view.stdin.flush()
                except OSError:
                    return
                tick += 10
                time.sleep(max(0.0, start + tick / 1000 - time.monotonic()))

        arrivals = []

        def listen():
            sock = socket.create_connection(("127.0.0.1", port))
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            data = b""
            while not stop.is_set():
                chunk = sock.recv(1 << 16)
                if not chunk:
                    return
                data += chunk
                while b"\n\n" in data:
                    _, data = data.split(b"\n\n", 1)
                    arrivals.append(time.monotonic())

        scrapes = []  # (asked, answered)

        def scrape():
            while not stop.is_set():
                asked = time.monotonic()
                status, _, answered = get(port, "/metrics")
                scrapes.append((asked, answered if status == 200 else None))
                time.sleep(0.05)

        for work in (feed, listen, scrape):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(WARM_UP)
        hung = time.monotonic()
        mount.hang()
        time.sleep(ASK_AFTER)
        listing = Background(lambda: get(port, "/events.json"))
        download = Background(lambda: get(port, "/events/" + EVENT))
        time.sleep(max(0.0, hung + seconds - time.monotonic()))
        mount.resume()
        back = time.monotonic()
        for b in (listing, download):
            b.join(timeout=120)
        time.sleep(max(0.0, back + 1 - time.monotonic()))
        stop.set()
        died = view.poll() is not None

        def longest_gap(start, end):
            times = [t for t in arrivals if start <= t <= end]
            return max((b - a for a, b in zip(times, times[1:])), default=float("nan"))

        # The scrapes under way at any moment of the hang.
        now = time.monotonic()
        slowest = max(((answered or now) - asked for asked, answered in scrapes
                       if asked <= back and (answered or now) >= hung), default=float("nan"))
        l_status, _, l_at = listing.result or (None, b"", back)
        d_status, d_body, d_at = download.result or (None, b"", back)
        return {
            "label": label, "way": way, "died": died,
            "gap_before": longest_gap(hung - WARM_UP + 0.5, hung),
            "gap_hung": longest_gap(hung, back + 1),
            "metrics": slowest,
            "listing": (l_status, l_at - back),
            "download": (d_status, d_at - back, d_body == payload),
        }
    finally:
        stop.set()
        if view is not None and view.poll() is None:
            mount.resume()
            view.send_signal(signal.SIGTERM)
            try:
                view.wait(timeout=30)
            except subprocess.TimeoutExpired:
                view.kill()
                view.wait()
        mount.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--view", required=True)
    parser.add_argument("--before")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--ways", default="hung,frozen")
    parser.add_argument("--report")
    opts = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("disk_stall.py: mounting needs root")
    payload = os.urandom(EVENT_BYTES)
    builds = ([("before", opts.before)] if opts.before else []) + [("this", opts.view)]
    lines = ["The disk of the events hangs %.1f s, a listing and an %d MiB download asked %.1f s into it"
             % (opts.seconds, EVENT_BYTES >> 20, ASK_AFTER),
             "(times in s; the answers' after the disk came back, negative while it hung)", "",
             "%-7s %-7s %12s %12s %14s %18s %24s" % ("way", "build", "gap before", "gap hung", "/metrics max",
                                                      "listing", "download")]
    failed = False
    for way in opts.ways.split(","):
        for label, binary in builds:
            r = one_run(label, binary, way, opts.seconds, payload)
            failed |= r["died"]
            status, at = r["listing"]
            d_status, d_at, whole = r["download"]
            lines.append("%-7s %-7s %12.3f %12.3f %14.3f %18s %24s" % (
                way, label, r["gap_before"], r["gap_hung"], r["metrics"], "%s at %+.3f" % (status, at),
                "%s at %+.3f, %s" % (d_status, d_at, "whole" if whole else "NOT whole")))
            print(lines[-1], flush=True)
    report = "\n".join(lines) + "\n"
    print()
    print(report, end="")
    if opts.report:
        with open(opts.report, "a", encoding="utf-8") as f:
            f.write(report)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
