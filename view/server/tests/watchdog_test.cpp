#include "view/server/input/watchdog.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using view::SensorState;

// A judgement in this state, groups having come (readings changed 0.1 s ago).
view::Judgement judged(SensorState state, std::string_view reason = "") {
    view::Judgement j;
    j.State = state;
    j.Reason = reason;
    j.Unchanged = 0.1;
    return j;
}

TEST(Watchdog, OnlyALiveSensorKeepsTheServiceAlive) {
    struct Case {
        SensorState State;
        bool Alive;
    };
    const std::vector<Case> cases{
        {SensorState::Ok, true},      {SensorState::Degraded, true}, {SensorState::Failing, false},
        {SensorState::Frozen, false}, {SensorState::Stalled, false}, {SensorState::Ended, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view::KeepsAlive(judged(c.State)), c.Alive) << view::StateName(c.State);
        // The first period with a watchdog: a ping exactly when alive.
        view::Watchdog w;
        w.Interval = 10;
        EXPECT_EQ(view::Step(w, judged(c.State), 100).Ping, c.Alive) << view::StateName(c.State);
    }
}

TEST(Watchdog, NoPingBeforeTheFirstGroup) {
    // The judgement starts out ok; the readings' age is NaN until a group came.
    view::Judgement j = judged(SensorState::Ok);
    j.Unchanged = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(view::KeepsAlive(j));
    view::Watchdog w;
    w.Interval = 10;
    EXPECT_FALSE(view::Step(w, j, 1).Ping);
    EXPECT_TRUE(view::Step(w, judged(SensorState::Ok), 1.03).Ping);
}

TEST(Watchdog, PingsAtHalfTheIntervalWhileAlive) {
    // (time, state, ping wanted): interval 10 s, so at most one ping every 5 s.
    struct Case {
        double Now;
        SensorState State;
        bool Ping;
    };
    const std::vector<Case> cases{
        {1.0, SensorState::Ok, true},
        {1.03, SensorState::Ok, false},
        {5.99, SensorState::Ok, false},
        {6.0, SensorState::Degraded, true},
        {11.5, SensorState::Frozen, false},
        {14.0, SensorState::Frozen, false},  // the manager's time runs out
        {14.03, SensorState::Ok, true},
        {14.06, SensorState::Ok, false},
        {19.1, SensorState::Stalled, false},
        {19.2, SensorState::Ok, true},
    };
    view::Watchdog w;
    w.Interval = 10;
    for (const Case& c : cases) {
        EXPECT_EQ(view::Step(w, judged(c.State), c.Now).Ping, c.Ping) << "at " << c.Now;
    }
}

TEST(Watchdog, NoManagerWatchingNoPing) {
    view::Watchdog w;
    for (const double now : {0.0, 5.0, 100.0}) {
        EXPECT_FALSE(view::Step(w, judged(SensorState::Ok), now).Ping);
    }
}

TEST(Watchdog, EachChangeOfStateReportedOnce) {
    view::Watchdog w;
    struct Case {
        SensorState State;
        const char* Reason;
        const char* Want;  // nullptr: nothing to report
    };
    const std::vector<Case> cases{
        {SensorState::Stalled, "", "sensor stalled"},
        {SensorState::Ok, "readings arrive and change", "sensor ok: readings arrive and change"},
        {SensorState::Ok, "readings arrive and change", nullptr},
        {SensorState::Ok, "readings arrive and change", nullptr},
        {SensorState::Frozen, "unchanged", "sensor frozen: unchanged"},
        {SensorState::Frozen, "unchanged", nullptr},
        {SensorState::Ok, "", "sensor ok"},
    };
    double now = 0;
    for (const Case& c : cases) {
        const auto step = view::Step(w, judged(c.State, c.Reason), now += 0.03);
        if (c.Want == nullptr) {
            EXPECT_FALSE(step.Status.has_value()) << step.Status.value_or("");
        } else {
            EXPECT_EQ(step.Status.value_or("(none)"), c.Want);
        }
    }
}

// The same changes on standard error: a line each time the state leaves the
// one before, the first period told only when the sensor is not ok.
TEST(Watchdog, StandardErrorGetsALineForEachChange) {
    struct Case {
        std::vector<SensorState> States;
        std::vector<std::string> Want;
    };
    const std::vector<Case> cases{
        {{SensorState::Ok, SensorState::Ok}, {}},
        {{SensorState::Stalled, SensorState::Stalled, SensorState::Ok},
         {"view: sensor stalled: why\n", "view: sensor ok: why\n"}},
        {{SensorState::Ok, SensorState::Frozen, SensorState::Frozen, SensorState::Degraded, SensorState::Ok},
         {"view: sensor frozen: why\n", "view: sensor degraded: why\n", "view: sensor ok: why\n"}},
    };
    for (const Case& c : cases) {
        view::Watchdog w;
        std::vector<std::string> got;
        double now = 0;
        for (const SensorState s : c.States) {
            if (const auto line = view::Step(w, judged(s, "why"), now += 0.03).Line) {
                got.push_back(*line);
            }
        }
        EXPECT_EQ(got, c.Want) << c.States.size() << " states";
    }
}

}  // namespace
