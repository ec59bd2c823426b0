// Events (--events): the moments worth keeping, each captured as the rows
// from EventBefore seconds before it to EventAfter seconds after, taken
// from the recent rows (recent_rows.hpp) once the after part has arrived,
// or with what there is when the input ends. A shock (shock.hpp) begins
// one; the server begins one when the sensor's state becomes failing,
// frozen, stalled or ended. The peak of an event is the largest departure
// of the acceleration from its recent mean over its window, in g: each
// group's departure is kept by tick for the last PeakTicks groups. The
// events recognised lately are kept as they were recognised too, for those
// that tell them at once rather than 5 s later with their file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "view/server/analyses/event_kind.hpp"
#include "view/server/analyses/recent_rows.hpp"
#include "view/server/analyses/shock.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"

namespace view {

inline constexpr double EventBefore = 5;  // s
inline constexpr double EventAfter = 5;   // s

// An event's file as it goes to the writer: its name, its text and its peak.
struct EventFile {
    std::string Name;
    std::string Text;
    double Peak = 0;
};

struct PendingEvent {
    EventKind Kind = EventKind::Shock;
    double Moment = 0;  // monotonic seconds
};

// An event as it was recognised.
struct RecognisedEvent {
    EventKind Kind = EventKind::Shock;
    double Moment = 0;        // monotonic seconds
    double Unix = 0;          // the same moment in Unix seconds
    std::uint64_t Tick = 0;   // the group a shock began with; the last group before a change of state
    std::string_view Reason;  // the sensor's state's reason (static text); empty for a shock
};

class EventCapture {
public:
    // More than 16 s of groups at 1,000 a second: a window and then some.
    static constexpr std::size_t PeakTicks = 16384;
    static constexpr std::size_t MaxPending = 16;      // captures under way at once; more are not taken
    static constexpr std::size_t KeptRecognised = 16;  // the events recognised lately, as they were

    explicit EventCapture(double shockG = DefaultShockG);

    // Each group, arrived at time (monotonic seconds; unix, the same in
    // Unix seconds), with the reads that failed in it.
    void Add(const Group& g, double time, double unix, FailureMask failed);

    // An event of kind at monotonic time now (unix in Unix seconds), with
    // the sensor's reason for a change of state: recognised, and captured.
    void Trigger(EventKind kind, double now, double unix, std::string_view reason = {});

    // Gives each capture whose window has passed by now (every one, when the
    // input has ended) to ready(const PendingEvent&), oldest first, and
    // forgets it.
    template <class Ready>
    void TakeDue(double now, bool ended, Ready&& ready);

    // The events begun, by kind.
    [[nodiscard]] const std::array<std::uint64_t, EventKindNames.size()>& Counts() const noexcept {
        return counts;
    }

    // The largest departure over ticks [first, last] (those still kept).
    [[nodiscard]] double PeakOver(std::uint64_t first, std::uint64_t last) const;

    // The events recognised since the start, numbered from 0.
    [[nodiscard]] std::uint64_t RecognisedCount() const noexcept { return recognisedCount; }
    // Event number n as it was recognised; nullptr once it is no longer
    // kept (or before it is).
    [[nodiscard]] const RecognisedEvent* Recognised(std::uint64_t n) const noexcept;

private:
    ShockDetector shock;
    std::unique_ptr<std::array<float, PeakTicks>> departures;  // by tick % PeakTicks
    std::uint64_t lastTick = 0;
    std::array<PendingEvent, MaxPending> pending{};
    std::size_t pendingCount = 0;
    std::array<std::uint64_t, EventKindNames.size()> counts{};
    std::array<RecognisedEvent, KeptRecognised> recognised{};  // by number % KeptRecognised
    std::uint64_t recognisedCount = 0;
};

template <class Ready>
void EventCapture::TakeDue(double now, bool ended, Ready&& ready) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingCount; ++i) {
        if (ended || now >= pending[i].Moment + EventAfter) {
            ready(pending[i]);
        } else {
            pending[kept++] = pending[i];
        }
    }
    pendingCount = kept;
}

// An event's file's text: the header, then the rows kept of its window (the
// times turned into Unix seconds by toUnix); peak is set to its peak.
std::string FormatEvent(const PendingEvent& e, const RecentRows& rows, const EventCapture& capture,
                        double toUnix, double& peak);

}  // namespace view
