// What the view tells of the sensor's state, a period at a time: each change
// once, as the service's status and as a line on standard error (the journal
// under systemd), and, to a service manager that watches, that it is well.
// The manager's watchdog restarts the service when the pings stop; the view
// pings only while groups are arriving and the readings are alive, so a
// sensor that froze (it lost power and woke up asleep), an input that stalled
// or ended makes the manager restart the monitor, which wakes the sensor
// again.
#pragma once

#include <optional>
#include <string>

#include "view/server/input/health.hpp"

namespace view {

// Whether a sensor so judged keeps the service alive: groups have come,
// and the state is ok or degraded (a read failing now and then, a slow
// bus); failing, frozen, stalled and ended are not.
bool KeepsAlive(const Judgement& j);

// The one place the state last told is kept, and the watchdog's pings.
struct Watchdog {
    double Interval = 0;                   // s the manager waits for a ping; 0: no watchdog
    double LastPing = 0;                   // when the last ping went out
    bool Pinged = false;                   // a ping went out
    std::optional<SensorState> Announced;  // the state last told (nothing before the first period)
};

// What to tell at one moment.
struct WatchdogStep {
    bool Ping = false;                  // send WATCHDOG=1
    std::optional<std::string> Status;  // the state changed, or is told the first time: the text for STATUS=
    std::optional<std::string> Line;    // the state left the one before (ok at the start): ChangeLine(j)
};

// Pings at half the manager's interval while the sensor keeps the service
// alive; reports each change of state once (never a line per group): for
// the manager as "sensor STATE" and the judgement's reason when it gives
// one, on standard error as ChangeLine.
WatchdogStep Step(Watchdog& w, const Judgement& j, double now);

// The line written to standard error when the state changes:
// "view: sensor frozen: the readings have not changed ...\n".
std::string ChangeLine(const Judgement& j);

}  // namespace view
