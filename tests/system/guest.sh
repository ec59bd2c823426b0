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
# Active and serving: the unit is active once the view listens
# (Type=notify), and its page answers.
active() { [[ $(prop ActiveState) == active ]] && curl -sf -o /dev/null --max-time 2 "$url/metrics"; }
inactive() { [[ $(prop ActiveState) == inactive ]]; }
# Where the service serves, as the settings in force have it.
url=http://127.0.0.1:8080
metrics() { curl -sf --max-time 5 "$url/metrics"; }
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
# For the checks that run in a shell of their own (bash -c).
export -f waitFor uptime_s metrics rateX moving
export url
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
skippedLines() { journalctl -b --no-pager -u "$unit" | grep -c -E 'ConditionPathExists=/dev/i2c-1|exec-condition' || true; }
# The owner's settings: the drop-in written with these lines, as the README
# tells, and systemd told.
dropin=/etc/systemd/system/$unit.d/settings.conf
settings() {
    mkdir -p "${dropin%/*}"
    printf '%s\n' "[Service]" "$@" >"$dropin"
    systemctl daemon-reload
}
journalCount() { journalctl -b --no-pager -o cat -u "$unit" | grep -c -- "$1" || true; }

# The stub chip as bus 1, at 0x68 unless given. On the PC (amd64) the PIIX4
# SMBus takes bus 0, so the stub's adapter is the next; the virt board
# (arm64) has no I2C adapter, and its device tree's i2c0 alias keeps the
# number 0 for one, so the stub is bus 1 there too.
busDriver=
[[ $(uname -m) == x86_64 ]] && busDriver=i2c-piix4
loadStub() {
    modprobe i2c-dev && { [[ -z $busDriver ]] || modprobe "$busDriver"; } && modprobe i2c-stub chip_addr="${1:-0x68}" &&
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
# The part of the boot a unit can lengthen: from systemd's start in the root
# (after the kernel and the initramfs, which a loaded host stretches most) to
# the boot's end.
userspace=$(awk -v b="$booted" -v u="$(systemctl show -p UserspaceTimestampMonotonic --value)" 'BEGIN { printf "%.2f", b - u / 1e6 }')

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
    check install-quiet "no word of a dependency on a unit that does not exist" \
        bash -c '! grep -q "non-existent unit" /tmp/apt.log'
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
        systemctl restart "$unit" && waitFor 30 active || return 1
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
        [[ $(sed -n 's/^NRestarts=//p' <<<"$shown") -gt $restarts && $shown == *ActiveState=active* ]] && active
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
    # Events are kept by default, in the service's state directory: the
    # freeze is one, whole, with seconds of rows on either side.
    frozenEvent=$(ls /var/lib/mpu6050-monitor/events/*-frozen.csv.gz 2>/dev/null | head -n 1)
    check events-frozen "the frozen sensor kept as an event (${frozenEvent##*/}, $(zcat "$frozenEvent" 2>/dev/null | wc -l) lines)" \
        bash -c "[[ -n '$frozenEvent' ]] && gzip -t '$frozenEvent' && (( \$(zcat '$frozenEvent' | wc -l) > 100 ))"

    # ------------------------------------------------------------ the bus goes away
    # The monitor killed and the bus gone before the restart: the restart is
    # skipped for the missing device, and nothing loops.
    restarts=$(prop NRestarts)
    before=$(skippedLines)
    kill -KILL "$(pidOf mpu6050-monitor)"
    check unplug "the stub removed" unloadStub
    waitFor 15 bash -c "[[ \$(journalctl -b --no-pager -u $unit | grep -c -E 'ConditionPathExists=/dev/i2c-1|exec-condition') -gt $before ]]"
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

    # ------------------------------------------------------------ a start error is said once
    # A missing CA file is the view's set-up error (status 2): the journal
    # says it once, and systemd does not try again and again.
    settings 'Environment=MQTT_URL=mqtts://127.0.0.1:8883' 'Environment=MQTT_CA=/nonexistent/ca.pem'
    restarts=$(prop NRestarts)
    systemctl restart "$unit" 2>/dev/null
    sleep 8
    caLines=$(journalCount '/nonexistent/ca.pem')
    # (A manual start may set NRestarts back to 0: no restart is no rise.)
    check no-retry "a missing CA: failed, not restarted ($(prop ActiveState), $(($(prop NRestarts) - restarts)) restarts more, $caLines journal lines)" \
        test "$(prop ActiveState)/$(( $(prop NRestarts) - restarts > 0 ))/$caLines" = failed/0/1
    journalctl -b --no-pager -o cat -u "$unit" | grep -m1 '/nonexistent/ca.pem' | sed 's/^/@@ info no-retry: /'
    systemctl reset-failed "$unit"

    # ------------------------------------------------------------ the local network
    # A client in a network namespace of its own, at 192.168.1.2 behind a
    # veth pair, the guest at 192.168.1.1.
    ip netns add lan
    ip link add veth-host type veth peer name veth-lan netns lan
    ip addr add 192.168.1.1/24 dev veth-host
    ip link set veth-host up
    ip -n lan addr add 192.168.1.2/24 dev veth-lan
    ip -n lan link set veth-lan up
    ip -n lan link set lo up
    lanGet() { ip netns exec lan curl -sf --max-time "${1:-5}" -o /dev/null http://192.168.1.1:8080/metrics; }
    export -f lanGet
    # Half the edit: the address alone. The filter drops the client, and
    # the journal says so at the start, in one line.
    warnings=$(journalCount 'lets only localhost in')
    settings 'Environment=LISTEN=0.0.0.0:8080'
    systemctl restart "$unit"
    check lan-warns "listening beyond loopback with the filter at localhost: one line at the start" \
        test "$(($(journalCount 'lets only localhost in') - warnings))" -eq 1
    journalctl -b --no-pager -o cat -u "$unit" | grep -m1 'lets only localhost in' | sed 's/^/@@ info lan-warns: /'
    check lan-dropped "the client is dropped by the filter" bash -c '! lanGet 3'
    # The documented edit: both lines.
    warnings=$(journalCount 'lets only localhost in')
    settings 'Environment=LISTEN=0.0.0.0:8080' 'IPAddressAllow=192.168.1.0/24'
    systemctl restart "$unit"
    check lan "the settings' two lines: the client on the network gets /metrics, no warning" \
        bash -c "waitFor 30 lanGet && [[ \$(journalctl -b --no-pager -o cat -u $unit | grep -c 'lets only localhost in') == $warnings ]]"

    # ------------------------------------------------------------ an address that comes later
    # The listen address is not on the machine yet (a lease not given yet):
    # the service starts, waits, and serves once the address is there 20 s
    # later, never failed, never restarted.
    ip addr del 192.168.1.1/24 dev veth-host
    settings 'Environment=LISTEN=192.168.1.1:8080' 'IPAddressAllow=192.168.1.0/24'
    restarts=$(prop NRestarts)
    systemctl restart "$unit"
    t0=$(uptime_s)
    states=""
    while awk -v a="$t0" -v b="$(uptime_s)" 'BEGIN { exit !(b - a < 20) }'; do
        states+="$(prop ActiveState) "
        sleep 1
    done
    ip addr add 192.168.1.1/24 dev veth-host
    t0=$(uptime_s)
    waitFor 60 lanGet
    figure late-address-served "$(since "$t0")"
    states+="$(prop ActiveState)"
    check late-address "served once the address came, 20 s after the start ($(($(prop NRestarts) - restarts)) restarts; states: $(tr ' ' '\n' <<<"$states" | sort | uniq -c | tr -s ' \n' ' '))" \
        bash -c "lanGet && [[ '$states' != *failed* && '$states' != *activating* && $(prop NRestarts) == $restarts ]]"

    # ------------------------------------------------------------ publishing to a broker
    # The owner's broker (the test's own mosquitto, logins from a password
    # file) set in the settings with its login handed to the service as the
    # credential "mqtt": the view connects and publishes; the login is
    # readable by the service alone, and the password is never in the journal.
    secret='pass word-42'
    mq=/run/system-test-mqtt
    mkdir -p -m 700 "$mq"
    mosquitto_passwd -c -b "$mq/passwd" board "$secret"
    printf 'listener 1884 127.0.0.1\nallow_anonymous false\npassword_file %s\npersistence false\nuser root\n' \
        "$mq/passwd" >"$mq/mosquitto.conf"
    mosquitto -c "$mq/mosquitto.conf" >"$mq/log" 2>&1 &
    brokerPid=$!
    # The broker listening before the view starts (a first attempt that
    # fails waits out the client's backoff).
    waitFor 30 bash -c "ss -ltn | grep -q '127.0.0.1:1884 '"
    install -d -m 700 /etc/mpu6050-monitor
    (umask 077 && printf 'board\n%s\n' "$secret" >/etc/mpu6050-monitor/mqtt-credentials)
    settings 'Environment=MQTT_URL=mqtt://127.0.0.1:1884' 'LoadCredential=mqtt:/etc/mpu6050-monitor/mqtt-credentials'
    url=http://127.0.0.1:8080  # the default again: these settings name no LISTEN
    systemctl restart "$unit"
    check mqtt-connected "the view logs in to the broker with the credential" \
        waitFor 60 bash -c "metrics | grep -qx 'mpu6050_view_mqtt_connected 1'"
    published=$(timeout 15 mosquitto_sub -h 127.0.0.1 -p 1884 -u board -P "$secret" -t mpu6050/guest/state -C 1 2>&1)
    check mqtt-state "a subscriber gets the state (${published:0:60}...)" grep -q '"temperature"' <<<"$published"
    # Another user of the machine (nobody) reads neither the owner's file nor
    # the service's copy of it.
    asNobody='setpriv --reuid=65534 --regid=65534 --clear-groups'
    credential=/run/credentials/$unit/mqtt
    check mqtt-credential "the login readable by the service alone ($(stat -c '%a %U' /etc/mpu6050-monitor/mqtt-credentials); the service's copy $(stat -c '%a' "$credential" 2>/dev/null))" \
        bash -c "[[ -e $credential ]] && ! $asNobody cat $credential && ! $asNobody cat /etc/mpu6050-monitor/mqtt-credentials" 2>/dev/null
    check mqtt-secret "the password never in the journal" bash -c "! journalctl -b --no-pager | grep -qF '$secret'"
    # ------------------------------------------------------------ upgrades from every release
    # An owner of each release before this one, its settings edited as that
    # release's README told, upgrades with apt and no terminal: the upgrade
    # asks nothing, the settings are in force after it (the address on the
    # network, the host name, the IP filter, the broker) and the service runs
    # the new binaries. The releases are built from their own commits.
    new=$(dpkg-deb -f "$disk/mpu6050-monitor.deb" Version)
    debArch=$(dpkg --print-architecture)
    releaseDeb() { echo "$disk/releases/mpu6050-monitor_$1_$debArch.deb"; }
    # The owner's address on the network, by the name the owner allowed
    # (any other name gets 421 Misdirected Request).
    lanUrl=http://192.168.1.1:8080
    lanHost() { ip netns exec lan curl -s --max-time "${2:-5}" -o /dev/null -w '%{http_code}' -H "Host: $1:8080" "$lanUrl/metrics"; }
    export -f lanHost
    export lanUrl
    connected() { curl -sf --max-time 5 http://127.0.0.1:8080/metrics | grep -qx 'mpu6050_view_mqtt_connected 1'; }
    export -f connected
    # The settings as the owner has them in force: the page to the network
    # by the allowed name and the broker logged in to.
    inForce() { waitFor 60 bash -c '[[ $(lanHost board.example) == 200 ]]' && waitFor 60 connected; }
    export -f inForce
    # upgradeCase NAME VERSION COMMAND...: the command with no terminal while
    # a client on the network asks for /metrics every 0.05 s; the figures:
    # its time, the longest time between two answers, and systemd's
    # "Stopping" to the new view's "Started" (ready) by the journal's clock.
    upgradeCase() {
        local name=$1 version=$2 pid rc t0 exe cursor
        shift 2
        pid=$(prop MainPID)
        cursor=$(journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
        (while :; do
            if [[ $(lanHost board.example 1) == 200 ]]; then echo "ok $(uptime_s)"; else echo "no $(uptime_s)"; fi
            sleep 0.05
        done) >"/tmp/poll-$name" 2>/dev/null &
        local poller=$!
        t0=$(uptime_s)
        DEBIAN_FRONTEND=noninteractive "$@" </dev/null >"/tmp/$name.log" 2>&1
        rc=$?
        figure "$name" "$(since "$t0")"
        waitFor 60 bash -c "[[ \$(systemctl show -p MainPID --value $unit) != $pid && \$(lanHost board.example 2) == 200 ]]"
        sleep 1
        kill "$poller"
        wait "$poller" 2>/dev/null
        figure "$name-downtime" "$(awk '$1 == "ok" { if (last != "" && $2 - last > gap) gap = $2 - last; last = $2 }
            END { printf "%.2f", gap }' "/tmp/poll-$name")"
        figure "$name-not-ready" "$(journalctl --after-cursor "$cursor" --no-pager -o short-monotonic -u "$unit" |
            awk '{ t = $0; sub(/^\[ */, "", t); sub(/\].*/, "", t) }
                 /Stopping mpu6050-monitor/ { s = t } /Started mpu6050-monitor/ && s != "" { printf "%.2f", t - s; exit }')"
        journalctl --after-cursor "$cursor" --no-pager -o short-monotonic -u "$unit" |
            grep -E 'Stopping|Started|view: http|carried' | sed "s/^/@@ info $name: /" | head -n 6
        check "$name" "$* </dev/null: exit $rc, version $(dpkg-query -W -f='${Version} ${Status}' mpu6050-monitor), no question" \
            bash -c "[[ $rc == 0 && \$(dpkg-query -W -f='\${Version} \${Status}' mpu6050-monitor) == '$version install ok installed' ]] &&
                     ! grep -Eqi 'What would you like to do|conffile prompt' /tmp/$name.log &&
                     [[ -z \$(find /etc -name '*mpu6050*.dpkg-*' ! -name '*.dpkg-bak') ]]"
        exe=$(readlink "/proc/$(prop MainPID)/exe")
        check "$name-restarted" "restarted on the new binaries (PID $pid -> $(prop MainPID), $exe)" \
            bash -c "[[ \$(systemctl show -p MainPID --value $unit) != $pid && '$exe' == /usr/bin/mpu6050-view ]]"
        check "$name-settings" "the owner's settings in force: board.example on the network gets $(lanHost board.example), another name $(lanHost other.example), MQTT connected" \
            bash -c 'inForce && [[ $(lanHost other.example) == 421 ]]'
        grep -v '^\(Selecting\|(Reading\|Preparing\|Unpacking\|Setting up\|Processing\)' "/tmp/$name.log" | sed "s/^/@@ info $name: /" | tail -n 8
    }
    # fromRelease VERSION: the release installed afresh, as its owner had it.
    fromRelease() {
        dpkg --purge mpu6050-monitor >/dev/null 2>&1
        rm -rf "/etc/systemd/system/$unit.d"
        systemctl daemon-reload
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(releaseDeb "$1")" \
            </dev/null >"/tmp/install-$1.log" 2>&1 && waitFor 60 active
    }

    # 0.1.0: the view's options in /etc/default/mpu6050-monitor, the IP
    # filter and the broker's login in `systemctl edit`'s drop-in.
    check release-0.1.0 "0.1.0 installed" fromRelease 0.1.0
    printf 'board\n%s\n' "$secret" | install -m 600 /dev/stdin /etc/mpu6050-monitor/mqtt
    sed -i 's|^VIEW_ARGS=.*|VIEW_ARGS="--listen 0.0.0.0:8080 --allow-host board.example --mqtt mqtt://127.0.0.1:1884 --mqtt-credentials mqtt"|' \
        /etc/default/mpu6050-monitor
    mkdir -p "/etc/systemd/system/$unit.d"
    printf '%s\n' '[Service]' 'IPAddressAllow=192.168.1.0/24' 'LoadCredential=mqtt:/etc/mpu6050-monitor/mqtt' \
        >"/etc/systemd/system/$unit.d/override.conf"
    systemctl daemon-reload
    systemctl restart "$unit"
    check release-0.1.0-settings "0.1.0 with its owner's settings: the network by the name board.example, the broker" inForce
    upgradeCase upgrade-from-0.1.0 "$new" apt install -y "$disk/mpu6050-monitor.deb"
    check upgrade-from-0.1.0-carried "the options file kept as .dpkg-bak, carried into settings.conf, one journal line ($(journalCount 'carried into'))" \
        bash -c "[[ ! -e /etc/default/mpu6050-monitor && -f /etc/default/mpu6050-monitor.dpkg-bak && -f $dropin ]] &&
                 (( \$(journalctl -b --no-pager -o cat -u $unit | grep -c 'carried into') == 1 ))"
    journalctl -b --no-pager -o cat -u "$unit" | grep -m1 'carried into' | sed 's/^/@@ info upgrade-from-0.1.0: /'
    sed 's/^/@@ info upgrade-from-0.1.0: settings.conf: /' "$dropin"

    # 0.2.0: the settings' drop-in, made from its template.
    check release-0.2.0 "0.2.0 installed" fromRelease 0.2.0
    (umask 077 && printf 'board\n%s\n' "$secret" >/etc/mpu6050-monitor/mqtt-credentials)
    settings 'Environment=LISTEN=0.0.0.0:8080' 'IPAddressAllow=192.168.1.0/24' 'Environment="ALLOW_HOSTS=board.example"' \
        'Environment=MQTT_URL=mqtt://127.0.0.1:1884' 'LoadCredential=mqtt:/etc/mpu6050-monitor/mqtt-credentials'
    systemctl restart "$unit"
    kept=$(sha256sum <"$dropin")
    check release-0.2.0-settings "0.2.0 with its owner's settings: the network by the name board.example, the broker" inForce
    upgradeCase upgrade-from-0.2.0 "$new" apt install -y "$disk/mpu6050-monitor.deb"
    check upgrade-from-0.2.0-kept "the drop-in byte for byte as it was" test "$(sha256sum <"$dropin")" = "$kept"
    # And back: the release before reads the same drop-in; dpkg -i up again.
    upgradeCase downgrade-to-0.2.0 0.2.0 apt install -y --allow-downgrades "$(releaseDeb 0.2.0)"
    upgradeCase upgrade-dpkg "$new" dpkg -i "$disk/mpu6050-monitor.deb"
    check upgrade-dpkg-kept "the drop-in byte for byte as it was" test "$(sha256sum <"$dropin")" = "$kept"

    kill "$brokerPid"
    wait "$brokerPid" 2>/dev/null
    # The owner's files go with the broker (the purge leaves what the owner
    # made outside the package's own places).
    rm -rf /etc/mpu6050-monitor "/etc/systemd/system/$unit.d/override.conf"

    # ------------------------------------------------------------ to the next boot
    # The owner's settings stay for the boot and the purge.
    settings 'Environment=LISTEN=127.0.0.1:8080' 'IPAddressAllow=192.168.1.0/24'
    url=http://127.0.0.1:8080
    # The bus at boot, as on a board: i2c-dev and the bus's driver loaded
    # early.
    printf '%s\n' i2c-dev $busDriver i2c-stub >/etc/modules-load.d/system-test.conf
    echo 'options i2c-stub chip_addr=0x68' >/etc/modprobe.d/system-test.conf
    echo 2 >"$state/phase"

    # ------------------------------------------------------------ a power cut
    # The owner switches the recording on; after a while the machine loses
    # its power: a hard reset, nothing synced but the test's own files. The
    # next boot finds every file whole and the rows up to a few seconds
    # before the cut (the recording syncs every 5 s).
    settings 'Environment=LISTEN=127.0.0.1:8080' 'IPAddressAllow=192.168.1.0/24' \
        'Environment=RECORD=/var/lib/mpu6050-monitor/record'
    # The upgrades just before started the unit up to 5 times within its
    # StartLimitIntervalSec= (60 s): this start is the test's, not a loop's.
    systemctl reset-failed "$unit"
    systemctl restart "$unit"
    check record-on "recording: the service active with its recording" \
        waitFor 30 bash -c "metrics | grep -q '^mpu6050_record_rows_total [1-9]'"
    sleep 20
    sync -- "$state/phase" "$dropin" /etc/modules-load.d/system-test.conf /etc/modprobe.d/system-test.conf
    date +%s.%N >"$state/cut"
    sync -- "$state/cut"
    info "a hard reset at $(cat "$state/cut")"
    echo b >/proc/sysrq-trigger
    sleep 60
    exit 0
fi

# A clean reboot into the next phase: the test unit does not power the
# guest off as it stops.
rebootInto() {
    echo "$1" >"$state/phase"
    touch /run/system-test-reboot
    sync
    systemctl reboot
    sleep 600
    exit 0
}
# Where a boot's time went, for the reader of the records.
bootInfo() {
    info "$1: $(systemd-analyze time 2>&1 | head -n 1)"
    systemd-analyze blame --no-pager 2>&1 | head -n 8 | sed "s/^/@@ info $1 blame: /"
    systemd-analyze critical-chain --no-pager "${2:-multi-user.target}" 2>&1 | tail -n +3 | head -n 12 |
        sed "s/^/@@ info $1 critical chain: /"
}

if [[ $phase == 2 ]]; then
# ---------------------------------------------------------------- boot 2
figure boot-2 "$booted"
bootInfo boot-2 "$unit"
journalctl -b --no-pager -o short-monotonic | grep -E 'i2c|mpu6050|chip-writer|modules|udev|Startup finished|Timed out|timeout' |
    head -n 40 | sed 's/^/@@ info boot-2 journal: /'
check boot-active "active after boot" waitFor 60 active
figure service-active-at-2 "$(awk -v u="$(prop ActiveEnterTimestampMonotonic)" 'BEGIN { printf "%.1f", u / 1e6 }')"
check boot-page "the page and /metrics answer after boot" waitFor 30 \
    bash -c 'curl -sf --compressed --max-time 5 http://127.0.0.1:8080/ | grep -qi "<html" && curl -sf --max-time 5 http://127.0.0.1:8080/metrics >/dev/null'
journalctl -b --no-pager -o short-monotonic -u "$unit" | sed 's/^/@@ info boot: /' | head -n 20
check boot-moving "the readings move after boot" waitFor 30 moving
# What an owner sees of the service after a boot.
systemctl status --no-pager -n 8 "$unit" 2>&1 | sed 's/^/@@ info status: /'
# The chip just woken reads zeros or holds still for a moment: the view says
# nothing of it in the first 2 s. (Later, the chip's writer, slowed by the
# emulation, may leave the readings still for half a second now and then: a
# frozen line then is the judgement's, and true.)
startTold=$(journalctl -b --no-pager -o short-monotonic -u "$unit" |
    awk '{ t = $0; sub(/^\[ */, "", t); sub(/\].*/, "", t) }
         /view: http:/ && s == "" { s = t }
         s != "" && t - s <= 2 && /view: sensor (failing|frozen)/ { n++ }
         END { print n + 0 }')
check start-quiet "no sensor failing or frozen told in the first 2 s of a healthy start ($startTold)" test "$startTold" -eq 0
journalctl -b --no-pager -o short-monotonic -u "$unit" | grep -m2 -E 'view: (http|sensor)' | sed 's/^/@@ info start: /'

# ---------------------------------------------------------------- after the power cut
# The files written before the cut (named by their start, before it), each
# whole once the view has started on them again; the last row's time
# against the moment of the cut.
cut=$(cat "$state/cut")
cutName=$(date -u -d "@${cut%.*}" +%Y%m%dT%H%M%SZ)
before=()
for f in /var/lib/mpu6050-monitor/record/*.csv.gz; do
    [[ -e $f && ${f##*/} < "$cutName" || ${f##*/} == "$cutName"* ]] && before+=("$f")
done
info "recordings before the cut: ${before[*]##*/}"
check cut-whole "every recording written before the cut passes gzip -t (${#before[@]} files)" \
    bash -c '(( $# > 0 )) && for f; do gzip -t "$f" || exit 1; done' - "${before[@]}"
lastRow=$(zcat "${before[@]}" 2>/dev/null | awk -F, -v cut="$cut" '$1 ~ /^[0-9.]+$/ && $1 < cut && $1 > last { last = $1 } END { printf "%.3f", last }')
lost=$(awk -v a="$lastRow" -v b="$cut" 'BEGIN { printf "%.2f", b - a }')
figure cut-lost "$lost"
check cut-rows "rows up to a few seconds before the cut are on disk (the last $lost s before it lost)" \
    awk -v l="$lost" 'BEGIN { exit !(l >= 0 && l <= 8) }'

# ---------------------------------------------------------------- boot 3
# A boot with the package and its chip, after a clean shutdown: its time
# against the same boot without the package (boot 4), in this same run.
rebootInto 3
fi

if [[ $phase == 3 ]]; then
figure boot-with-package "$booted"
figure boot-with-package-userspace "$userspace"
echo "$userspace" >"$state/boot-with"
check boot-3-active "active after a clean reboot" waitFor 60 active
active=$(awk -v u="$(prop ActiveEnterTimestampMonotonic)" 'BEGIN { printf "%.1f", u / 1e6 }')
echo "$active" >"$state/active-at"
figure service-active-at "$active"
bootInfo boot-with-package "$unit"
info "boot-with-package: $(systemctl show -p NRestarts -p InactiveExitTimestampMonotonic -p ActiveEnterTimestampMonotonic "$unit" | tr '\n' ' ')"
journalctl -b --no-pager -o short-monotonic | grep -E 'i2c|mpu6050|chip-writer|modules|udev|Startup finished' |
    head -n 40 | sed 's/^/@@ info boot-with-package journal: /'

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
rebootInto 4
fi

# ---------------------------------------------------------------- boot 4
# The same boot without the package: the chip's module loaded, its writer
# started. Their parts from systemd's start compared: a boot with the package
# may take longer under a loaded host, but not by much: half as long again
# and 10 s more is a gross regression.
figure boot-without-package "$booted"
figure boot-without-package-userspace "$userspace"
bootInfo boot-without-package
with=$(cat "$state/boot-with")
check boot-time "a boot with the package as quick as one without (from systemd's start: $with s with it, the service active at $(cat "$state/active-at") s after power-on; $userspace s without)" \
    awk -v w="$with" -v wo="$userspace" 'BEGIN { exit !(w <= 1.5 * wo + 10) }'

echo "@@ done"
