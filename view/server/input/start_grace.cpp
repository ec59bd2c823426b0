#include "view/server/input/start_grace.hpp"

#include <cmath>

namespace view {

Judgement Graced(StartGrace& g, Judgement j, double now) {
    if (std::isnan(j.Unchanged)) {
        return j;  // no group yet: nothing of the readings to hold back
    }
    if (!g.FirstGroup) {
        g.FirstGroup = now;
    }
    const bool readingsState =
        j.State == SensorState::Degraded || j.State == SensorState::Failing || j.State == SensorState::Frozen;
    if (readingsState && now - *g.FirstGroup < StartGrace::Seconds) {
        j.State = SensorState::Ok;
        j.Reason = "starting: the first readings are settling";
    }
    return j;
}

}  // namespace view
