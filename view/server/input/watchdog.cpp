#include "view/server/input/watchdog.hpp"

#include <cmath>

namespace view {

bool KeepsAlive(const Judgement& j) {
    // Before the first group the readings' age is NaN, whatever the state.
    return !std::isnan(j.Unchanged) && (j.State == SensorState::Ok || j.State == SensorState::Degraded);
}

std::string ChangeLine(const Judgement& j) {
    std::string line = "view: sensor ";
    line += StateName(j.State);
    line += ": ";
    line += j.Reason;
    line += '\n';
    return line;
}

WatchdogStep Step(Watchdog& w, const Judgement& j, double now) {
    WatchdogStep step;
    if (w.Announced != j.State) {
        if (j.State != w.Announced.value_or(SensorState::Ok)) {
            step.Line = ChangeLine(j);
        }
        w.Announced = j.State;
        step.Status = "sensor " + std::string(StateName(j.State));
        if (!j.Reason.empty()) {
            *step.Status += ": " + std::string(j.Reason);
        }
    }
    // Twice per interval, so a late period or a busy machine does not
    // make the manager miss one.
    if (w.Interval > 0 && KeepsAlive(j) && (!w.Pinged || now - w.LastPing >= w.Interval / 2)) {
        step.Ping = true;
        w.Pinged = true;
        w.LastPing = now;
    }
    return step;
}

}  // namespace view
