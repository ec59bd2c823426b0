#!/usr/bin/env bash
# Runs the monitor on a machine without /dev/i2c-1 and checks its start-up
# failure report. Usage: startup_failure.sh [launcher...] monitor
set -uo pipefail
if [[ -e /dev/i2c-1 ]]; then
    echo "/dev/i2c-1 exists here; this test needs a machine without it"
    exit 77
fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$err"; exit 1; }
[[ $status -eq 2 ]] || fail "exit status $status, want 2"
[[ ! -s $out ]] || fail "standard output is not empty"
[[ $(head -n1 "$err") == "panic: open /dev/i2c-1: no such file or directory" ]] || fail "first line of stderr"
grep -q "main" "$err" || fail "the trace does not name main"
echo "ok"
