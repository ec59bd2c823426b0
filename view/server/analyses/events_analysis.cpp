#include "view/server/analyses/events_analysis.hpp"

#include "view/server/files/recording_files.hpp"

namespace view {

namespace {

constexpr Family Events{
    "mpu6050_events_total", Counter,
    "Events captured (--events): shocks, the sensor failing, frozen or stalled, the input's end"};

}  // namespace

void EveryPeriod(EventsAnalysis& e, const PeriodState& p) {
    if (!e.Capture) {
        return;
    }
    if (p.Changed) {
        switch (p.Sensor.State) {
            case SensorState::Failing: e.Capture->Trigger(EventKind::Failing, p.Now); break;
            case SensorState::Frozen: e.Capture->Trigger(EventKind::Frozen, p.Now); break;
            case SensorState::Stalled: e.Capture->Trigger(EventKind::Stalled, p.Now); break;
            case SensorState::Ended: e.Capture->Trigger(EventKind::Ended, p.Now); break;
            default: break;
        }
    }
    e.Capture->TakeDue(p.Now, p.Ended, [&](const PendingEvent& pending) {
        double peak = 0;
        std::string text = FormatEvent(pending, *e.Rows, *e.Capture, p.ToUnix, peak);
        e.Writer.Store(e.Writer.Writer, {.Name = EventFileName(pending.Moment + p.ToUnix, pending.Kind),
                                         .Text = std::move(text),
                                         .Peak = peak});
    });
    e.Writer.TakeStored(e.Writer.Writer, e.Arrived);
    for (std::string& json : e.Arrived) {
        e.Stored.Add(std::move(json));
    }
    e.Arrived.clear();
}

void WriteMetrics(MetricsWriter& w, const EventsAnalysis& e, const Moment& /*m*/) {
    Announce(w, Events);
    for (std::size_t k = 0; k < EventKindNames.size(); ++k) {
        const std::string labels = "{kind=\"" + std::string(EventKindNames[k]) + "\"}";
        Sample(w, Events, labels, e.Capture ? static_cast<double>(e.Capture->Counts()[k]) : 0.0);
    }
}

bool WriteNews(std::string& out, std::uint64_t& seen, const EventsAnalysis& e, const Moment& /*m*/,
               bool first) {
    if (first) {
        seen = e.Stored.Count();
        return false;
    }
    const std::size_t before = out.size();
    for (; seen < e.Stored.Count(); ++seen) {
        if (const std::string* json = e.Stored.At(seen)) {
            out += "event: stored\ndata: ";
            out += *json;
            out += "\n\n";
        }
    }
    return out.size() != before;
}

}  // namespace view
