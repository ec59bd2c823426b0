#!/usr/bin/env python3
"""The Grafana dashboard's queries against the real systems: every query of
every panel of prometheus/grafana/mpu6050-dashboard.json, and its
annotation's, as Grafana would send it (its variables substituted: $board
the regular expression of both boards, the intervals a few scrapes long),
to Debian's Prometheus scraping two views on simulated monitors. The board
"bench" has every option whose families only it exports (--record,
--events, --mqtt), lies still with a real chip's noise and is knocked once
(an event); "roof" wobbles and vibrates. Each query must be accepted and
answer at least one series with a number, not NaN, for some board.

Usage: dashboard_e2e.py --view BIN --monitor BIN --sim LIB [--preload-first LIB]
                        [--launcher=ARG ...] [unittest names...]
"""

import json
import math
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import model  # noqa: E402
from prometheus_e2e import Prometheus, free_port, interrupted, setUpModule  # noqa: E402,F401
from view_e2e import View, monitor  # noqa: E402

DASHBOARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "prometheus", "grafana",
                         "mpu6050-dashboard.json")
DEADLINE = 90  # s for every query to have its answer

# Grafana's variables as it would fill them in for a dashboard of the last
# hour, scraped every second: $__interval a few scrapes, $__rate_interval at
# least four.
INTERVALS = {"$__rate_interval": "5s", "$__interval": "5s", "$__range": "1h"}

# Families that are NaN until the view has learned something (the baseline
# takes 30 intervals of the trend store): their queries must find a series,
# not yet a number.
NAN_UNTIL_LEARNED = ("mpu6050_vibration_baseline_ratio",)


def queries(dashboard):
    """(where, expression) of every query: each panel's (those inside a
    collapsed row too), then each annotation's."""
    panels = []
    for panel in dashboard["panels"]:
        panels.append(panel)
        panels.extend(panel.get("panels", []))
    for panel in panels:
        for target in panel.get("targets", []):
            yield "%s (%s)" % (panel["title"], target["refId"]), target["expr"]
    for annotation in dashboard["annotations"]["list"]:
        if "expr" in annotation:
            yield "annotation %s" % annotation["name"], annotation["expr"]


def substituted(expr, boards):
    for name, value in INTERVALS.items():
        expr = expr.replace(name, value)
    return expr.replace("$board", "|".join(boards))


def numbers(result, nan_allowed=False):
    """The finite values of an instant query's series (NaN ones too where
    allowed)."""
    return [float(r["value"][1]) for r in result if nan_allowed or not math.isnan(float(r["value"][1]))]


class DashboardTest(unittest.TestCase):
    def test_every_query_of_the_dashboard_answers_for_the_boards(self):
        with open(DASHBOARD, encoding="utf-8") as f:
            dashboard = json.load(f)
        variables = {v["name"]: v for v in dashboard["templating"]["list"]}
        self.assertEqual(variables["DS_PROMETHEUS"]["type"], "datasource")
        self.assertEqual((variables["board"]["multi"], variables["board"]["includeAll"]), (True, True))

        work = tempfile.mkdtemp(prefix="mpu6050-dashboard-")
        self.addCleanup(shutil.rmtree, work, True)
        bench = View(self, "--record", os.path.join(work, "record"), "--events", os.path.join(work, "events"),
                     "--mqtt", "mqtt://127.0.0.1:%d" % free_port())
        roof = View(self, "--trends", os.path.join(work, "trends.db"), "--trend-interval", "10",
                    "--machine-class", "II")
        boards = {"bench": bench.port, "roof": roof.port}
        prom = Prometheus(self, boards)
        # The board variable's own query, label_values(SERIES, LABEL), as
        # Grafana asks Prometheus for it, lists both.
        series, label = re.fullmatch(r"label_values\((.+), (\w+)\)", variables["board"]["query"]).groups()
        url = "http://127.0.0.1:%d/api/v1/label/%s/values?%s" % (prom.port, label,
                                                                urllib.parse.urlencode({"match[]": series}))
        deadline = time.monotonic() + DEADLINE
        while True:
            with urllib.request.urlopen(url, timeout=30) as r:
                if set(json.load(r)["data"]) == set(boards):
                    break
            self.assertLess(time.monotonic(), deadline, "the board variable does not list both boards")
            time.sleep(0.2)

        # The bench board at rest, knocked at 1.5 s, at rest from then on.
        rest = model.Sample([0, 0, 16384], model.to_word(model.raw_temp(30.5)), [0, 0, 0])
        knock = model.Sample([24576, 0, 16384], rest.temp, [0, 0, 0])
        scenario = os.path.join(work, "bench.scenario")
        with open(scenario, "w", encoding="ascii") as f:
            f.write(model.scenario([rest] * 1500 + [knock, rest], "the bench board, knocked at tick 1501"))
        sims = ((bench, {"scenario": scenario, "noise": "chip"}),
                (roof, {"motion": "wobble:25,2", "noise": "chip", "vibration": "z:50:0.05,x:120:0.02"}))
        for view, sim in sims:
            self.addCleanup(harness.stop, monitor(view.proc.stdin, **sim))
            view.proc.stdin.close()

        wanted = []
        for where, expr in queries(dashboard):
            query = substituted(expr, boards)
            self.assertNotIn("$", query, where)
            wanted.append((where, query))
        self.assertGreater(len(wanted), 40)
        answers = {}
        deadline = time.monotonic() + DEADLINE
        while True:
            for where, query in wanted:
                if answers.get(where):
                    continue
                try:
                    answers[where] = numbers(prom.query(query), any(f in query for f in NAN_UNTIL_LEARNED))
                except urllib.error.HTTPError as e:
                    self.fail("%s: Prometheus refuses %s: %s" % (where, query, e.read().decode()))
            missing = [(w, q) for w, q in wanted if not answers[w]]
            if not missing or time.monotonic() > deadline:
                break
            time.sleep(1)
        self.assertEqual(missing, [], "queries with no series of a number for either board")

        print("\n%d queries, each answered for the boards (NaN allowed until learned: %s)"
              % (len(wanted), ", ".join(NAN_UNTIL_LEARNED)), file=sys.stderr)


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, interrupted)
    harness.main(__doc__)
