#!/bin/bash
# The system test's cases inside the booted guest (tests/system/run puts this
# on the guest's second disk; the guest's system-test.service runs it). It
# prints one record a line on the serial console:
#   @@ ok NAME: DETAIL       a check that held
#   @@ fail NAME: DETAIL     a check that did not
#   @@ figure NAME VALUE     a measured figure (seconds unless named)
#   @@ info TEXT             context for a reader of the console
#   @@ done                  every case ran
# Two boots: the first installs the package and plays the failures, the
# second checks the start at boot and the purge.
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8

unit=mpu6050-monitor.service
disk=/mnt/test
state=/var/lib/system-test
mkdir -p "$state"

ok() { echo "@@ ok $*"; }
fail() { echo "@@ fail $*"; }
figure() { echo "@@ figure $1 $2"; }
info() { echo "@@ info $*"; }
# check NAME DETAIL COMMAND...
check() {
    local name=$1 detail=$2
    shift 2
    if "$@"; then ok "$name: $detail"; else fail "$name: $detail"; fi
}
uptime_s() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(uptime_s)" 'BEGIN { printf "%.1f", b - a }'; }
prop() { systemctl show -p "$1" --value "$unit"; }
# waitFor SECONDS COMMAND...: polls every 0.2 s until the command succeeds.
waitFor() {
    local limit=$1 t0
    shift
    t0=$(uptime_s)
    until "$@"; do
        awk -v a="$t0" -v b="$(uptime_s)" -v l="$limit" 'BEGIN { exit !(b - a > l) }' && return 1
        sleep 0.2
    done
}
active() { [[ $(prop ActiveState) == active ]]; }
inactive() { [[ $(prop ActiveState) == inactive ]]; }
metrics() { curl -sf --max-time 5 http://127.0.0.1:8080/metrics; }
# The latest rate about x as /metrics gives it (the register the writer moves).
rateX() { metrics | sed -n 's/^mpu6050_angular_velocity_radians_per_second{axis="x"} //p'; }
# The readings move: two scrapes a second apart differ, and neither is the NaN of no group.
moving() {
    local a b
    a=$(rateX)
    sleep 1
    b=$(rateX)
    [[ -n $a && -n $b && $a != NaN && $a != "$b" ]]
}
# The process of the service whose command is NAME.
pidOf() {
    local p
    for p in $(cat "/sys/fs/cgroup/system.slice/$unit/cgroup.procs" 2>/dev/null); do
        [[ $(cat "/proc/$p/comm" 2>/dev/null) == "$1" ]] && { echo "$p"; return 0; }
    done
    return 1
}
journal() { journalctl -b -o cat -u "$unit" --no-pager; }
# The files and directories named after the program, sorted.
named() {
    find / -xdev \( -path /mnt -o -path "$state" \) -prune -o -name '*mpu6050*' -print 2>/dev/null | LC_ALL=C sort
}
skippedLines() { journalctl -b --no-pager -u "$unit" | grep -c 'ConditionPathExists=/dev/i2c-1' || true; }

# The stub chip as bus 1, at 0x68 unless given: the PIIX4 SMBus of qemu's
# machine takes bus 0, so the stub's adapter is the next.
loadStub() {
    modprobe i2c-dev && modprobe i2c-piix4 && modprobe i2c-stub chip_addr="${1:-0x68}" &&
        waitFor 10 test -e /dev/i2c-1 &&
        [[ $(cat /sys/class/i2c-dev/i2c-1/name) == "SMBus stub driver" ]]
}
# rmmod fails while a process has the bus open; the monitor's is gone once
# it is killed, the writer's i2cset calls are short.
unloadStub() { waitFor 10 rmmod i2c_stub; }

phase=$(cat "$state/phase" 2>/dev/null || echo 1)
systemctl is-system-running --wait >/dev/null
booted=$(uptime_s)
info "phase $phase, booted after ${booted} s ($(systemctl is-system-running))"

if [[ $phase == 1 ]]; then
    figure boot "$booted"

    # ------------------------------------------------------------ install
    # What the system had of that name before (the kernel's own driver's
    # modules, for one): the purge must leave the same.
    named >"$state/named-before"
    t0=$(uptime_s)
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$disk"/mpu6050-monitor.deb \
        >/tmp/apt.log 2>&1; then
        ok "install: apt installs the package offline, its dependencies already there"
    else
        fail "install: apt: $(tail -n 5 /tmp/apt.log | tr '\n' ' ')"
    fi
    figure install "$(since "$t0")"
    check enabled "enabled on installation" test "$(systemctl is-enabled "$unit")" = enabled

    # ------------------------------------------------------------ no bus yet
    # Installed where there is no /dev/i2c-1: skipped, one journal line, no
    # restarts.
    sleep 5
    check no-bus "no /dev/i2c-1: inactive, not failed, not restarted ($(prop ActiveState), $(prop NRestarts) restarts)" \
        test "$(prop ActiveState)/$(prop NRestarts)/$(prop ConditionResult)" = inactive/0/no
    line=$(journalctl -b --no-pager -u "$unit" | grep 'ConditionPathExists=/dev/i2c-1' | tail -n1)
    info "waiting: $line"
    check waits "the journal says what it waits for" test "$(skippedLines)" -eq 1

    # ------------------------------------------------------------ the bus appears
    cp "$disk/chip-writer" /usr/local/bin/chip-writer
    cp "$disk/chip-writer.service" /etc/systemd/system/
    systemctl daemon-reload
    systemctl enable -q --now chip-writer.service
    t0=$(uptime_s)
    check bus "i2c-stub at 0x68 is /dev/i2c-1" loadStub
    check starts "starts when /dev/i2c-1 appears" waitFor 60 active
    figure start-on-device "$(since "$t0")"
    check page "the page answers on loopback" \
        bash -c 'curl -sf --compressed --max-time 5 http://127.0.0.1:8080/ | grep -qi "<html"'
    check metrics "/metrics answers on loopback and the readings move" waitFor 30 moving
    info "$(metrics | grep -E '^mpu6050_view_(groups_total|input_rate)')"

    # ------------------------------------------------------------ least privilege
    view=$(prop MainPID)
    monitor=$(pidOf mpu6050-monitor)
    for p in "$view" "$monitor"; do
        name=$(cat "/proc/$p/comm")
        uid=$(awk '/^Uid:/ {print $2}' "/proc/$p/status")
        caps=$(awk '/^Cap(Inh|Prm|Eff|Bnd|Amb):/ {printf "%s ", $2}' "/proc/$p/status")
        info "$name: uid $uid (a dynamic user), groups $(ps -o supgrp= -p "$p"); capabilities $caps"
        check "user-$name" "runs as a user that is not root (uid $uid)" test "$uid" -ne 0
        check "caps-$name" "no capabilities, none to gain" \
            test "$caps" = "0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
    done
    systemd-analyze security --no-pager "$unit" >/tmp/security.txt 2>&1
    grep '✗' /tmp/security.txt | sed 's/^/@@ info exposure item: /'
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' /tmp/security.txt)
    figure exposure "${exposure:-none}"
    check exposure "systemd-analyze security: overall exposure ${exposure:-unknown} <= 2.0" \
        awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'

    # ------------------------------------------------------------ kill -9
    # Back: restarted, and the new view listens (it reports ready then).
    # How soon depends on the guest's speed, so plain restarts (stop, start,
    # ready) just before and just after are the reference: after the kill,
    # systemd waits RestartSec= (2 s) and starts the service as it does
    # there. The bound is 10 s where the slower of the two takes 2 s or
    # less, as on a quiet machine, and 4 s (RestartSec= and 2 s to spare)
    # plus three of them on a slower guest. That the watchdog had no part is
    # checked by itself, in the journal.
    # plainRestart: restarts the service and prints how long it took to be
    # ready. A manual start counts against StartLimitBurst= like an automatic
    # one; the cases after it count theirs afresh.
    plainRestart() {
        local t0
        t0=$(uptime_s)
        systemctl restart "$unit" || return 1
        since "$t0"
        systemctl reset-failed "$unit"
    }
    watchdogLines() { journalctl -b --no-pager -u "$unit" | grep -c 'Watchdog timeout' || true; }
    before=$(plainRestart)
    watchdogs=$(watchdogLines)
    restarts=$(prop NRestarts)
    t0=$(uptime_s)
    kill -KILL "$(pidOf mpu6050-monitor)"
    back() {
        local shown
        shown=$(systemctl show -p NRestarts -p ActiveState "$unit")
        [[ $(sed -n 's/^NRestarts=//p' <<<"$shown") -gt $restarts && $shown == *ActiveState=active* ]]
    }
    waitFor 60 back
    took=$(since "$t0")
    # Where the time went, by the journal's monotonic clock.
    journalctl -b --no-pager -o short-monotonic -u "$unit" -n 12 | sed 's/^/@@ info kill: /'
    killWatchdogs=$(watchdogLines)
    after=$(plainRestart)
    check restart "systemctl restart, before and after: active and ready again (${before:-failed} s, ${after:-failed} s)" \
        test -n "$before" -a -n "$after"
    figure restart "$before"
    figure restart-after "$after"
    bound=$(awk -v a="${before:-0}" -v b="${after:-0}" 'BEGIN { r = a > b ? a : b; l = 4 + 3 * r; printf "%.1f", (l > 10 ? l : 10) }')

    figure restart-after-kill "$took"
    check kill "kill -9 of the monitor: the service is back within $bound s ($took s), not by the watchdog" \
        awk -v t="$took" -v b="$bound" -v w="$watchdogs" -v n="$killWatchdogs" 'BEGIN { exit !(t <= b && n == w) }'
    check kill-moving "the page answers and the readings move again after the restart" waitFor 20 moving

    # ------------------------------------------------------------ power loss
    # The chip loses power and comes back asleep: the writer stops (it keeps
    # the registers moving only while the sleep bit is clear), the readings
    # freeze, the pings stop, the watchdog restarts the service and the new
    # monitor wakes the chip.
    waitFor 20 moving
    restarts=$(prop NRestarts)
    t0=$(uptime_s)
    i2cset -y 1 0x68 0x6b 0x40
    restarted() { [[ $(prop NRestarts) -gt $restarts ]] && active; }
    check power-loss "frozen readings: the watchdog restarts the service" waitFor 60 restarted
    check power-loss-wake "the new monitor woke the chip (0x6b = 0x00)" \
        waitFor 20 bash -c '[[ $(i2cget -y 1 0x68 0x6b) == 0x00 ]]'
    check power-loss-moving "the readings move again" waitFor 30 moving
    figure power-loss-recovery "$(since "$t0")"
    check watchdog-journal "the journal names the watchdog and the frozen sensor" \
        bash -c "journalctl -b --no-pager -u $unit | grep -q 'Watchdog timeout' &&
                 journalctl -b --no-pager -u $unit -o cat | grep -q '^view: sensor frozen'"

    # ------------------------------------------------------------ the bus goes away
    # The monitor killed and the bus gone before the restart: the restart is
    # skipped for the missing device, and nothing loops.
    restarts=$(prop NRestarts)
    before=$(skippedLines)
    kill -KILL "$(pidOf mpu6050-monitor)"
    check unplug "the stub removed" unloadStub
    waitFor 15 bash -c "[[ \$(journalctl -b --no-pager -u $unit | grep -c 'ConditionPathExists=/dev/i2c-1') -gt $before ]]"
    sleep 10
    check no-loop "no restart loop without the bus ($(prop ActiveState), $(($(prop NRestarts) - restarts)) restarts, $(($(skippedLines) - before)) skipped)" \
        test "$(prop ActiveState)/$(($(skippedLines) - before))" = inactive/1

    # A bus without the chip: the monitor's panic text goes to the journal.
    check no-chip-bus "i2c-stub at 0x50 is /dev/i2c-1" loadStub 0x50
    check panic-journal "the monitor's panic text is in the journal" \
        waitFor 20 bash -c "journalctl -b --no-pager -u $unit -o cat | grep -q '^panic: '"
    info "$(journalctl -b --no-pager -u "$unit" -o cat | grep -m1 '^panic: ')"
    unloadStub
    systemctl reset-failed "$unit" 2>/dev/null

    # The chip back: the service starts by itself.
    t0=$(uptime_s)
    check replug "the chip back at 0x68" loadStub
    check replug-starts "starts again when the bus comes back" waitFor 60 active
    check replug-moving "the readings move" waitFor 30 moving
    figure start-on-replug "$(since "$t0")"

    # ------------------------------------------------------------ the journal
    lines=$(journal | wc -l)
    readings=$(journal | grep -c -E '^(Temp :|Accel:|Gyro :|Roll:)' || true)
    check journal-quiet "no readings in the journal ($readings), $lines lines in all" test "$readings" -eq 0 -a "$lines" -lt 400
    journal | sed 's/^/@@ info journal: /' | tail -n 40

    # ------------------------------------------------------------ to the next boot
    # The bus at boot, as on a board: i2c-dev and the bus's driver loaded
    # early.
    printf 'i2c-dev\ni2c-piix4\ni2c-stub\n' >/etc/modules-load.d/system-test.conf
    echo 'options i2c-stub chip_addr=0x68' >/etc/modprobe.d/system-test.conf
    echo 2 >"$state/phase"
    touch /run/system-test-reboot
    info "rebooting"
    systemctl --no-block reboot
    exit 0
fi

# ---------------------------------------------------------------- boot 2
figure boot-2 "$booted"
check boot-active "active after boot" waitFor 60 active
figure service-active-at "$(awk -v u="$(prop ActiveEnterTimestampMonotonic)" 'BEGIN { printf "%.1f", u / 1e6 }')"
check boot-page "the page and /metrics answer after boot" waitFor 30 \
    bash -c 'curl -sf --compressed --max-time 5 http://127.0.0.1:8080/ | grep -qi "<html" && curl -sf --max-time 5 http://127.0.0.1:8080/metrics >/dev/null'
journalctl -b --no-pager -o short-monotonic -u "$unit" | sed 's/^/@@ info boot: /' | head -n 20
check boot-moving "the readings move after boot" waitFor 30 moving

# ---------------------------------------------------------------- purge
# The purge stops a healthy service: the chip's writer goes on until then
# (stopped before, the frozen readings would have the watchdog restart the
# service while apt works, and a slow apt would stop it between two starts).
uid=$(awk '/^Uid:/ {print $2}' "/proc/$(prop MainPID)/status")
info "before the purge: /run/systemd/dynamic-uid holds $(ls /run/systemd/dynamic-uid 2>/dev/null | tr '\n' ' ')"
t0=$(uptime_s)
if DEBIAN_FRONTEND=noninteractive apt-get purge -y -q mpu6050-monitor >/tmp/apt.log 2>&1; then
    ok "purge: apt purges the package"
else
    fail "purge: apt: $(tail -n 5 /tmp/apt.log | tr '\n' ' ')"
fi
figure purge "$(since "$t0")"
systemctl stop chip-writer.service
check purge-processes "no process left" bash -c '! ps -e -o comm= | grep -q "^mpu6050"'
# A dynamic user lives in /run/systemd/dynamic-uid while its service runs.
check purge-user "no user left (uid $uid)" bash -c "! ps -e -o uid= | grep -qx ' *$uid' &&
    ! grep -qs mpu6050 /etc/passwd /etc/group && ! grep -rqs mpu6050 /run/systemd/dynamic-uid &&
    [[ -z \$(find /run/systemd/dynamic-uid -name '*mpu6050*' 2>/dev/null) ]]"
units=$( (systemctl list-units --all --no-legend; systemctl list-unit-files --no-legend) | grep mpu6050 | tr -s ' \n' ' ')
check purge-unit "no unit left (${units})" test -z "$units"
left=$(named | comm -13 "$state/named-before" - | tr '\n' ' ')
check purge-files "no file left ($left)" test -z "$left"

echo "@@ done"
