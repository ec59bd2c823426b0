/*
 * Passes each judgement through the start grace, then the watchdog step, and sends out what that
 * step returns.
 */
#include "view/server/input/sensor_teller.hpp"

#include <unistd.h>

#include <chrono>

namespace view {

SensorTeller::SensorTeller(std::optional<Notifier> n) : Manager(std::move(n)) {
    // Without a manager Interval stays 0, so Step never asks for a ping.
    if (Manager) {
        Dog.Interval = std::chrono::duration<double>(Manager->Watchdog).count();
    }
}

Told Tell(SensorTeller& t, const Judgement& j, double now) {
    Told told{.Sensor = Graced(t.Grace, j, now)};
    // Step gets the graced state, so readings frozen within the grace still count as alive for
    // pings.
    const WatchdogStep step = Step(t.Dog, told.Sensor, now);
    // A first ok yields a Status but no Line, so it is not a change.
    told.Changed = step.Line.has_value();
    if (step.Line) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, step.Line->data(), step.Line->size());
    }
    if (t.Manager) {
        if (step.Status) {
            (void)Notify(*t.Manager, "STATUS=" + *step.Status);
        }
        if (step.Ping) {
            (void)Notify(*t.Manager, "WATCHDOG=1");
        }
    }
    return told;
}

}  // namespace view
