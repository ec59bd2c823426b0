// Events (--events) as one analysis (analysis.hpp): each group goes to the
// shock detection and the peaks (event_capture.hpp); at a change of the
// sensor's state to failing, frozen, stalled or ended a capture begins;
// once a capture's window has passed, its seconds are taken from the minute
// of rows and its file handed to the writer's thread; the files the writer
// has stored are announced on the live stream ("event: stored") and counted
// in /metrics. Each event is also told as soon as it is recognised, to the
// MQTT event entity: a shock once it has lasted ShockPeakHold (its peak
// taken over that time), a change of the sensor's state at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/event_capture.hpp"
#include "view/server/analyses/recent_rows.hpp"
#include "view/server/files/stored_log.hpp"

namespace view {

// The writer that stores the events' files on a thread of its own
// (recorder.hpp): Store hands it a file, TakeStored appends the JSON of the
// files it has stored since the last call.
struct EventWriter {
    void* Writer = nullptr;
    void (*Store)(void* writer, EventFile file) = nullptr;
    void (*TakeStored)(void* writer, std::vector<std::string>& into) = nullptr;
};

struct EventsAnalysis {
    std::unique_ptr<EventCapture> Capture;  // with --events
    EventWriter Writer;
    const RecentRows* Rows = nullptr;  // where an event's seconds are taken from
    StoredLog Stored;                  // the files stored lately
    std::vector<std::string> Arrived;  // ... as the writer hands them over
};

// s a shock is watched before it is told to the event entity: a knock's
// peak comes within milliseconds of its start.
inline constexpr double ShockPeakHold = 0.25;

inline void Take(EventsAnalysis& e, const Group& g, const Arrival& at) {
    if (e.Capture) {
        e.Capture->Add(g, at.Time, at.Unix, at.Failed);
    }
}
void EveryPeriod(EventsAnalysis& e, const PeriodState& p);
// mpu6050_events_total by kind, every kind (0 when the events are off).
void WriteMetrics(MetricsWriter& w, const EventsAnalysis& e, const Moment& m);
// "event: stored" with its JSON as in /events.json, for each file stored
// since seen; a client's first message counts those before it as seen.
bool WriteNews(std::string& out, std::uint64_t& seen, const EventsAnalysis& e, const Moment& m, bool first);
// The next event recognised after seen, once it may be told, as the event
// entity's JSON: {"event_type": kind, "time": Unix s, then "peak": g for a
// shock or "reason": the sensor's for a change of state}. A cursor left
// behind the events kept goes on from the oldest kept.
bool WriteEvent(std::string& out, std::uint64_t& seen, const EventsAnalysis& e, const Moment& m);
// The event entity, with --events.
std::span<const Entity> EntitiesOf(const EventsAnalysis& e);

}  // namespace view
