/*
 * Starts, finishes and reports event captures once a period, and serves two outlets with separate
 * cursors. EveryPeriod turns a change of the sensor's state into a trigger, formats the captures
 * that are due, gives them to the writer and collects the JSON of files already stored. WriteNews
 * walks that log of stored files, while WriteEvent reads the recognised events straight from the
 * capture, so it does not wait for a file. With no Capture, nothing is triggered or told, and the
 * metrics are zeros.
 */
#include "view/server/analyses/events_analysis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "view/server/files/recording_files.hpp"

namespace view {

namespace {

constexpr Family Events{
    "mpu6050_events_total", Counter,
    "Events captured (--events): shocks, the sensor failing, frozen or stalled, the input's end"};

constexpr std::array<Entity, 1> EventEntities{{
    {"event", "event", "Event", "", "", "", "", false, EventKindNames},
}};

double thousandths(double v) { return std::round(v * 1000) / 1000; }

}  // namespace

void EveryPeriod(EventsAnalysis& e, const PeriodState& p) {
    if (!e.Capture) {
        return;
    }
    // Triggering comes before TakeDue, so a capture begun in the period where p.Ended is set is
    // still handed over in this call.
    if (p.Changed) {
        const auto trigger = [&](EventKind kind) {
            e.Capture->Trigger(kind, p.Now, p.Now + p.ToUnix, p.Sensor.Reason);
        };
        switch (p.Sensor.State) {
            case SensorState::Failing: trigger(EventKind::Failing); break;
            case SensorState::Frozen: trigger(EventKind::Frozen); break;
            case SensorState::Stalled: trigger(EventKind::Stalled); break;
            case SensorState::Ended: trigger(EventKind::Ended); break;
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
    // TakeStored appends, so without this the moved-from strings would be logged again next
    // period.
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
        // An entry the log no longer gives is skipped, yet the cursor still moves past it.
        if (const std::string* json = e.Stored.At(seen)) {
            out += "event: stored\ndata: ";
            out += *json;
            out += "\n\n";
        }
    }
    return out.size() != before;
}

bool WriteEvent(std::string& out, std::uint64_t& seen, const EventsAnalysis& e, const Moment& m) {
    if (!e.Capture) {
        return false;
    }
    const EventCapture& c = *e.Capture;
    const std::uint64_t count = c.RecognisedCount();
    // With 40 recognised and 16 kept, a cursor at 10 jumps to 24; with 5 recognised the bound is 0
    // and the cursor stays.
    seen = std::max(seen, count - std::min<std::uint64_t>(count, EventCapture::KeptRecognised));
    const RecognisedEvent* r = c.Recognised(seen);
    if (r == nullptr) {
        return false;
    }
    const bool shock = r->Kind == EventKind::Shock;
    if (shock && m.Now < r->Moment + ShockPeakHold && !m.Input.Ended) {
        return false;  // and the events after it wait, in their order
    }
    // The cursor moves only when an event is told, one per call; a held-back shock is tried again
    // at the next call.
    ++seen;
    JsonWriter w{out};
    out += '{';
    Key(w, "event_type");
    Text(w, Name(r->Kind));
    Key(w, "time");
    Num(w, thousandths(r->Unix));
    if (shock) {
        Key(w, "peak");
        // The open upper end takes in the groups from the shock's start up to the newest.
        Num(w, thousandths(c.PeakOver(r->Tick, std::numeric_limits<std::uint64_t>::max())));
    } else {
        Key(w, "reason");
        Text(w, r->Reason);
    }
    out += '}';
    return true;
}

std::span<const Entity> EntitiesOf(const EventsAnalysis& e) {
    return e.Capture ? std::span<const Entity>(EventEntities) : std::span<const Entity>();
}

}  // namespace view
