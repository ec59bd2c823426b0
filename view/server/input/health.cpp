/*
 * Judges the sensor from the groups it is fed. Feed marks the readings that look failed and
 * tallies them in a ring of one-second buckets, along with the times of the last group and the
 * last change. At changes nothing: it sums the ring over several windows, compares those times
 * with now and picks one state. Both must be given times of the same clock.
 */
#include "view/server/input/health.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace view {

namespace {

constexpr std::array<std::string_view, SensorStates> StateNames{"ok",     "degraded", "failing",
                                                                "frozen", "stalled",  "ended"};
constexpr std::array<std::string_view, SensorReadings> ReadingNames{"temperature", "acceleration", "rate"};

// Channels of the group (see parse.hpp): temperature, acceleration x y z,
// rate x y z, then the attitude.
constexpr std::size_t TempChannel = 0;
constexpr std::size_t AccelChannel = 1;
constexpr std::size_t RateChannel = 4;
constexpr std::size_t AttitudeChannel = 7;
constexpr std::size_t Measured = 7;  // the channels the sensor itself reads

// The monitor prints a failed read as positive zero; "-0.000" is a value.
bool zero(double v) { return std::bit_cast<std::uint64_t>(v) == 0; }

constexpr std::uint8_t bit(SensorReading r) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(r));
}

}  // namespace

std::string_view StateName(SensorState state) { return StateNames[static_cast<std::size_t>(state)]; }

std::string_view ReadingName(SensorReading reading) {
    return ReadingNames[static_cast<std::size_t>(reading)];
}

// Finds the bucket for now by its whole second modulo the ring's size, and clears it if it still
// holds another second. In a ring of 60, for example, second 65 takes over the bucket of second 5.
Health::Second& Health::second(double now) {
    const auto whole = static_cast<std::int64_t>(std::floor(now));
    Second& s = ring[static_cast<std::size_t>(whole) % Seconds];
    if (s.At != whole) {
        s = Second{.At = whole};
    }
    return s;
}

FailureMask Health::Feed(const Group& g, double now) {
    FailureMask mask = 0;
    const auto& v = g.Values;
    std::array<std::uint64_t, 3> att{};
    for (std::size_t k = 0; k < att.size(); ++k) {
        att[k] = std::bit_cast<std::uint64_t>(v[AttitudeChannel + k]);
    }
    if (zero(v[RateChannel]) && zero(v[RateChannel + 1]) && zero(v[RateChannel + 2])) {
        mask |= bit(SensorReading::Rate);
    }
    // Three zeros alone are not enough: the attitude must also equal the previous group's bit for
    // bit. The first group has nothing to compare with, so it is never marked here.
    if (any && zero(v[AccelChannel]) && zero(v[AccelChannel + 1]) && zero(v[AccelChannel + 2]) &&
        att == attitude) {
        mask |= bit(SensorReading::Acceleration);
    }
    // A temperature can really pass through zero, so a zero is a failure only if no temperature
    // was accepted yet or the last one was not near zero. After 21.5, with a limit below that,
    // 0.00 is marked and lastTemp stays 21.5, so the zeros that follow are marked too.
    if (zero(v[TempChannel]) && (!haveTemp || std::fabs(lastTemp) >= HealthLimits::TempNearZero)) {
        mask |= bit(SensorReading::Temperature);
    } else {
        lastTemp = v[TempChannel];
        haveTemp = true;
    }
    // Stored only now, as the acceleration test above needs the previous group's attitude.
    attitude = att;

    // Comparing bits instead of doubles makes a step from 0.0 to -0.0 count as a change, and a
    // repeated NaN count as none.
    std::array<std::uint64_t, Measured> now7{};
    for (std::size_t c = 0; c < Measured; ++c) {
        now7[c] = std::bit_cast<std::uint64_t>(v[c]);
    }
    if (!any) {
        firstGroup = now;
    }
    if (!any || now7 != previous) {
        lastChange = now;
        previous = now7;
    }
    any = true;
    lastGroup = now;
    lastMask = mask;

    Second& s = second(now);
    ++s.Groups;
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        if ((mask & (1U << r)) != 0) {
            ++s.Failed[r];
            ++total[r];
        }
    }
    return mask;
}

Judgement Health::At(double now) const {
    Judgement j;
    j.Total = total;
    j.Unchanged = any ? now - lastChange : std::numeric_limits<double>::quiet_NaN();

    // The recent windows, from the ring of seconds.
    const auto current = static_cast<std::int64_t>(std::floor(now));
    FailureCounts recent{};
    FailureCounts failing{};
    std::uint64_t failingGroups = 0;
    std::uint64_t slowGroups = 0;
    for (const Second& s : ring) {
        const std::int64_t age = current - s.At;
        // A bucket is cleared only when its place is used again, so old seconds can still lie in
        // the ring and are passed over by age. A negative At marks a bucket without a second.
        if (s.At < 0 || age < 0 || age >= static_cast<std::int64_t>(HealthLimits::MinuteWindow)) {
            continue;
        }
        for (std::size_t r = 0; r < SensorReadings; ++r) {
            j.LastMinute[r] += s.Failed[r];
            if (age < static_cast<std::int64_t>(HealthLimits::RecentWindow)) {
                recent[r] += s.Failed[r];
            }
            if (age < static_cast<std::int64_t>(HealthLimits::FailingWindow)) {
                failing[r] += s.Failed[r];
            }
        }
        if (age < static_cast<std::int64_t>(HealthLimits::FailingWindow)) {
            failingGroups += s.Groups;
        }
        // Whole seconds only: the current one is still filling.
        if (age >= 1 && age <= static_cast<std::int64_t>(HealthLimits::SlowWindow)) {
            slowGroups += s.Groups;
        }
    }

    // Does not ask for any, so it can hold before the first group too; the reason below tells the
    // two cases apart.
    j.Stalled = !ended && now - lastGroup >= HealthLimits::StalledAfter;
    // With three readings the full mask is 7. Failed reads repeat the same zeros and would pass
    // for a frozen sensor, so a last group with all bits set is not called frozen.
    const bool allFailed = lastMask == (1U << SensorReadings) - 1;
    // Measured up to the last group, not to now, so a pause in the input does not count as
    // unchanged readings.
    j.Frozen = any && !allFailed && lastGroup - lastChange >= HealthLimits::FrozenAfter;
    // Judged once groups have come for the whole window (the view may have
    // been started long before the monitor).
    j.Slow = any && now - firstGroup >= HealthLimits::SlowWindow + 1 &&
             static_cast<double>(slowGroups) < HealthLimits::SlowRate * HealthLimits::SlowWindow;

    std::size_t worst = SensorReadings;  // the reading failing most, if most of its reads fail
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        // Needs more than half: of 100 groups, 51 failures qualify and 50 do not. On a tie the
        // earlier reading is kept.
        if (failingGroups > 0 && 2 * failing[r] > failingGroups &&
            (worst == SensorReadings || failing[r] > failing[worst])) {
            worst = r;
        }
    }
    const bool someRecent = recent[0] + recent[1] + recent[2] > 0;

    static constexpr std::array<std::string_view, SensorReadings> failingReasons{
        "most temperature reads are failing: the line reads 0.00",
        "most acceleration reads are failing: the line reads zeros and the attitude stands still",
        "most rate reads are failing: the line reads zeros"};
    // Several conditions can hold at once and the first match gives the state, so the order ranks
    // them. Stalled, Frozen and Slow stay set in the judgement even when another state is
    // reported.
    if (ended) {
        j.State = SensorState::Ended;
        j.Reason = "the monitor's output ended: the monitor stopped";
    } else if (j.Stalled) {
        j.State = SensorState::Stalled;
        j.Reason = any ? "no complete group for 1 s or more: the monitor or its bus hangs"
                       : "no complete group yet: the monitor has not started printing";
    } else if (j.Frozen) {
        j.State = SensorState::Frozen;
        j.Reason =
            "the readings have not changed for 0.5 s or more: the sensor has probably lost power and "
            "fallen asleep; restarting the monitor wakes it again";
    } else if (worst < SensorReadings) {
        j.State = SensorState::Failing;
        j.Reason = failingReasons[worst];
    } else if (someRecent) {
        // Reached when no reading failed in more than half of the groups of the failing window,
        // yet the recent window has a failure.
        j.State = SensorState::Degraded;
        j.Reason = "some reads failed in the last 10 s";
    } else if (j.Slow) {
        j.State = SensorState::Degraded;
        j.Reason = "slow input: fewer than 100 groups a second over 5 s (a slow or failing bus)";
    } else {
        j.State = SensorState::Ok;
        j.Reason = "readings arrive and change";
    }
    return j;
}

}  // namespace view
