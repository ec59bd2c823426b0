/*
 * Fans each group out to the sinks in turn, skipping an optional one whose pointer is null.
 */
#include "view/server/sinks.hpp"

namespace view {

void Feed(GroupSinks& sinks, const Group& g, const Arrival& at) {
    sinks.Recent.Add(g, at.Time);
    sinks.Plots.Add(g, at.Unix, at.Failed);
    sinks.Last.Set(g);
    sinks.Shake.Add(g, at.Time, at.Failed);
    if (sinks.Events != nullptr) {
        sinks.Events->Add(g, at.Time, at.Failed);
    }
    if (sinks.Record != nullptr) {
        sinks.Record->Offer(g, at.Unix);
    }
}

// Only Plots is flushed; the other sinks get no call here.
void End(GroupSinks& sinks) { sinks.Plots.Flush(); }

}  // namespace view
