// When the view tells the service manager that it is well. The manager's
// watchdog restarts the service when the pings stop; the view pings only
// while groups are arriving and the readings are alive, so a sensor that
// froze (it lost power and woke up asleep), an input that stalled or ended
// makes the manager restart the monitor, which wakes the sensor again.
#pragma once

#include <optional>
#include <string>

#include "view/server/health.hpp"

namespace view {

// Whether a sensor so judged keeps the service alive: groups have come,
// and the state is ok or degraded (a read failing now and then, a slow
// bus); failing, frozen, stalled and ended are not.
bool KeepsAlive(const Judgement& j);

// The view's side of the watchdog, a period at a time.
struct Watchdog {
    double Interval = 0;                   // s the manager waits for a ping; 0: no watchdog
    double LastPing = 0;                   // when the last ping went out
    bool Pinged = false;                   // a ping went out
    std::optional<SensorState> Announced;  // the state last reported
};

// What to send the manager at one moment.
struct WatchdogStep {
    bool Ping = false;                  // send WATCHDOG=1
    std::optional<std::string> Status;  // the state changed: its one-line text for STATUS= and the journal
};

// Pings at half the manager's interval while the sensor keeps the service
// alive; reports each change of state once (never a line per group), as
// "sensor STATE" and the judgement's reason when it gives one.
WatchdogStep Step(Watchdog& w, const Judgement& j, double now);

}  // namespace view
