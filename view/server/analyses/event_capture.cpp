/*
 * Recognises shocks in the incoming groups, records these and other triggered events, and formats
 * the rows around an event as CSV. Add runs for each group and keeps its departure in a ring by
 * tick, while Trigger notes an event in a ring of recent ones and in a bounded pending list.
 * FormatEvent later joins stored rows with the peak from the departure ring.
 */
#include "view/server/analyses/event_capture.hpp"

#include <algorithm>
#include <span>

#include "view/server/files/record_feed.hpp"
#include "view/server/outputs/time_text.hpp"

namespace view {

// The ring starts out zeroed, so a tick that was not added counts as no departure.
EventCapture::EventCapture(double shockG)
    : shock(shockG), departures(std::make_unique<std::array<float, PeakTicks>>()) {}

void EventCapture::Add(const Group& g, double time, double unix, FailureMask failed) {
    float d = 0;
    if ((failed & (1U << static_cast<unsigned>(SensorReading::Acceleration))) == 0) {
        const ShockDetector::Step step =
            shock.Add({g.Values[FirstAccel], g.Values[FirstAccel + 1], g.Values[FirstAccel + 2]}, time);
        d = static_cast<float>(step.Departure);
        if (step.Began) {
            // Set ahead of Trigger, which stamps the event with lastTick; otherwise the shock
            // would carry the previous group's tick.
            lastTick = g.Tick;
            Trigger(EventKind::Shock, time, unix);
        }
    }
    (*departures)[g.Tick % PeakTicks] = d;
    lastTick = g.Tick;
}

void EventCapture::Trigger(EventKind kind, double now, double unix, std::string_view reason) {
    ++counts[static_cast<std::size_t>(kind)];
    recognised[recognisedCount % KeptRecognised] =
        RecognisedEvent{.Kind = kind, .Moment = now, .Unix = unix, .Tick = lastTick, .Reason = reason};
    ++recognisedCount;
    // When the pending list is full the event is still counted and kept as recognised; only its
    // capture is dropped.
    if (pendingCount < MaxPending) {
        pending[pendingCount++] = PendingEvent{.Kind = kind, .Moment = now};
    }
}

// n counts from 0 over all events. With 10 recognised and 4 kept, 6 to 9 are found and the rest
// give null. A later event reuses the slot, so do not hold on to the pointer.
const RecognisedEvent* EventCapture::Recognised(std::uint64_t n) const noexcept {
    if (n >= recognisedCount || recognisedCount - n > KeptRecognised) {
        return nullptr;
    }
    return &recognised[n % KeptRecognised];
}

double EventCapture::PeakOver(std::uint64_t first, std::uint64_t last) const {
    float peak = 0;
    // Clamped to ticks still in the ring: at tick 1,000 with 100 slots it starts no earlier than
    // 901, as older slots hold newer values.
    for (std::uint64_t t = std::max(first, lastTick >= PeakTicks ? lastTick - PeakTicks + 1 : 1);
         t <= last && t <= lastTick; ++t) {
        peak = std::max(peak, (*departures)[t % PeakTicks]);
    }
    return peak;
}

std::string FormatEvent(const PendingEvent& e, const RecentRows& rows, const EventCapture& capture,
                        double toUnix, double& peak) {
    std::string out(EventHeader);
    // Starts as an empty range, so that with no row in the window last stays below first and the
    // peak is 0.
    std::uint64_t first = rows.Last() + 1;
    std::uint64_t last = 0;
    std::array<char, 24> time{};
    for (std::uint64_t tick = rows.First(); tick <= rows.Last() && rows.Last() >= rows.First(); ++tick) {
        const double t = rows.TimeOf(tick);
        if (t < e.Moment - EventBefore) {
            continue;
        }
        if (t > e.Moment + EventAfter) {
            break;
        }
        first = std::min(first, tick);
        last = tick;
        out.append(time.data(), FormatTime(time, t + toUnix));
        out += ',';
        rows.AppendCsv(out, tick, tick + 1);
    }
    peak = last >= first ? capture.PeakOver(first, last) : 0;
    return out;
}

}  // namespace view
