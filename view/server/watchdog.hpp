// When the view tells the service manager that it is well. The manager's
// watchdog restarts the service when the pings stop; the view pings only
// while groups are arriving and the readings are alive, so a sensor that
// froze (it lost power and woke up asleep), an input that stalled or ended
// makes the manager restart the monitor, which wakes the sensor again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "view/server/health.hpp"

namespace view {

// Whether a sensor in this state keeps the service alive: ok and degraded
// (a read failing now and then) do; failing, frozen, stalled and ended
// do not.
bool KeepsAlive(SensorState state);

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

// Pings at half the manager's interval while the state keeps the service
// alive; reports each change of state once (never a line per group), as
// "sensor STATE" and the judgement's reason when it gives one.
WatchdogStep Step(Watchdog& w, SensorState state, std::string_view reason, double now);

}  // namespace view
