#include "view/server/watchdog.hpp"

namespace view {

bool KeepsAlive(SensorState state) { return state == SensorState::Ok || state == SensorState::Degraded; }

WatchdogStep Step(Watchdog& w, SensorState state, std::string_view reason, double now) {
    WatchdogStep step;
    if (w.Announced != state) {
        w.Announced = state;
        step.Status = "sensor " + std::string(StateName(state));
        if (!reason.empty()) {
            *step.Status += ": " + std::string(reason);
        }
    }
    // Twice per interval, so a late period or a busy machine does not
    // make the manager miss one.
    if (w.Interval > 0 && KeepsAlive(state) && (!w.Pinged || now - w.LastPing >= w.Interval / 2)) {
        step.Ping = true;
        w.Pinged = true;
        w.LastPing = now;
    }
    return step;
}

}  // namespace view
