// The sensor's state as the view tells it, in one place: held quiet for the
// first readings after the start (start_grace.hpp), each change once as a
// line on standard error (the journal, under systemd) and, under a service
// manager, as the service's status, with the manager's watchdog pinged
// while the sensor is alive (watchdog.hpp). A notification that cannot be
// sent is dropped: the manager's own timeout then tells.
#pragma once

#include <optional>

#include "view/server/input/health.hpp"
#include "view/server/input/start_grace.hpp"
#include "view/server/input/watchdog.hpp"
#include "view/server/loop/notify.hpp"

namespace view {

struct SensorTeller {
    explicit SensorTeller(std::optional<Notifier> n);

    Watchdog Dog;  // the state last told, and the manager's pings
    StartGrace Grace;
    std::optional<Notifier> Manager;
};

struct Told {
    Judgement Sensor;      // as told: the judgement, held quiet at the start
    bool Changed = false;  // it left the state told before (ok at the start)
};

// The judgement at monotonic time now, told.
Told Tell(SensorTeller& t, const Judgement& j, double now);

}  // namespace view
