/*
 * Feeds scripted groups of readings to view::Health and checks which reads it takes for failed,
 * which state it gives the sensor and how both are exported. Feed judges a group against what came
 * before it and returns a mask of the failed readings; At turns the history so far into a
 * judgement for a given moment. The tests pass the time in seconds themselves, so minutes of input
 * run without waiting. The last tests carry the mask into view::History and the judgement into the
 * metrics text and the live message.
 */
#include "view/server/input/health.hpp"

#include <gtest/gtest.h>

#include "view/server/outputs/frame.hpp"
#include "view/server/outputs/metrics.hpp"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using view::FailureMask;
using view::SensorState;

// One bit a reading, so that failures in the same group can be combined with |. The bits follow
// the order of Judgement's Total and LastMinute: bit 0 is index 0, temperature, then acceleration
// and rate.
constexpr FailureMask Temp = 1;
constexpr FailureMask Accel = 2;
constexpr FailureMask Rate = 4;

// A group from the ten values (temperature, acceleration, rate, attitude).
view::Group groupOf(const std::array<double, view::Channels>& v) {
    // Only the values are filled in; the tick and the texts keep their defaults, since these tests
    // judge numbers alone.
    view::Group g;
    g.Values = v;
    return g;
}

// Index 0 is the temperature, 1 to 3 the acceleration, 4 to 6 the rate and 7 to 9 the attitude. No
// value is zero, so a zero in a test is there because the test put it there.
constexpr std::array<double, view::Channels> Calm{25.5,   0.012, -0.034, 9.807, 0.001,
                                                  -0.002, 0.003, 1.5,    -0.25, 12.0};

// One group judged after another: what the second one's failures are.
struct FailureCase {
    const char* Name;
    std::array<double, view::Channels> Before;
    std::array<double, view::Channels> Now;
    FailureMask Want;
};

// Works on its own copy, so Calm and the other base arrays stay as they are and calls can be
// nested. The indices must be below view::Channels, as v[c] does not check them.
std::array<double, view::Channels> with(std::array<double, view::Channels> v,
                                        std::initializer_list<std::pair<std::size_t, double>> set) {
    for (const auto& [c, x] : set) {
        v[c] = x;
    }
    return v;
}

TEST(HealthFailures, EachReadingByTheMonitorsRule) {
    const auto accelZero = with(Calm, {{1, 0.0}, {2, 0.0}, {3, 0.0}});
    const auto rateZero = with(Calm, {{4, 0.0}, {5, 0.0}, {6, 0.0}});
    // A failed read shows as exact positive zeros, so -0.0 in one axis makes the rate a measured
    // value. Zero acceleration also needs an attitude equal to the group before: with channel 9
    // going from 12.0 to 12.01 it is no failure. A temperature of 0.00 is judged by its distance
    // from the last one: after 0.12 it is believed, after -0.6 it is not.
    const std::vector<FailureCase> cases{
        {"healthy", Calm, with(Calm, {{1, 0.013}}), 0},
        {"rate zeros", Calm, rateZero, Rate},
        {"rate: negative zero is a measured value", Calm, with(Calm, {{4, -0.0}, {5, 0.0}, {6, 0.0}}), 0},
        {"rate: two axes zero", Calm, with(Calm, {{4, 0.0}, {5, 0.0}}), 0},
        {"acceleration zeros, attitude repeated", Calm, accelZero, Accel},
        {"acceleration zeros but the attitude moved (free fall)", Calm, with(accelZero, {{9, 12.01}}), 0},
        {"temperature 0.00 after 25.5 °C", Calm, with(Calm, {{0, 0.0}}), Temp},
        {"temperature 0.00 after -0.6 °C", with(Calm, {{0, -0.6}}), with(Calm, {{0, 0.0}}), Temp},
        {"temperature 0.00 after 0.12 °C is a reading", with(Calm, {{0, 0.12}}), with(Calm, {{0, 0.0}}), 0},
        {"temperature -0.00 is a reading", Calm, with(Calm, {{0, -0.0}}), 0},
        {"every read failed", Calm, with(accelZero, {{0, 0.0}, {4, 0.0}, {5, 0.0}, {6, 0.0}}),
         Temp | Accel | Rate},
    };
    for (const FailureCase& c : cases) {
        // A new Health for each case, so that Before is all it remembers when Now is judged.
        // Before itself must pass without a failure, or the case would start from the wrong state.
        view::Health h(0);
        EXPECT_EQ(h.Feed(groupOf(c.Before), 0.001), 0) << c.Name;
        EXPECT_EQ(h.Feed(groupOf(c.Now), 0.002), c.Want) << c.Name;
    }
}

TEST(HealthFailures, ZeroTemperatureAtTheStartCountsAndAReadingNearZeroIsRemembered) {
    view::Health h(0);
    EXPECT_EQ(h.Feed(groupOf(with(Calm, {{0, 0.0}})), 0.001), Temp);  // nothing read before it
    // A failed read does not become "the last temperature": after 25.5 and a
    // failure, the next 0.00 is still a failure.
    EXPECT_EQ(h.Feed(groupOf(Calm), 0.002), 0);
    EXPECT_EQ(h.Feed(groupOf(with(Calm, {{0, 0.0}})), 0.003), Temp);
    EXPECT_EQ(h.Feed(groupOf(with(Calm, {{0, 0.0}})), 0.004), Temp);
    const view::Judgement j = h.At(0.005);
    // The groups at 0.001, 0.003 and 0.004 s failed; the one at 0.002 s was a good reading.
    EXPECT_EQ(j.Total[0], 3U);
    EXPECT_EQ(j.Total[1] + j.Total[2], 0U);
}

// A stream of groups at a rate for a while, each made by a function of its
// index and time (so noise and faults are easy to script), then the state at
// a moment.
struct StreamCase {
    const char* Name;
    double Rate;      // groups a second
    double Duration;  // s of groups
    // Called with the group's index, counted from 1, and its time, index / Rate.
    std::function<std::array<double, view::Channels>(int, double)> Make;
    double AskAfter;  // s after the last group
    // Whether End is called after the last group, before the state is asked for.
    bool Ended;
    SensorState Want;
    // A part of the reason's text that is enough to tell which rule decided.
    std::string_view ReasonHas;
};

// Noise in the last digits, as a powered sensor shows.
std::array<double, view::Channels> noisy(int i) {
    // The added noise runs through 0 to 6 thousandths and repeats, but channel 9 grows by 0.01
    // with each index, so two groups of different index always differ. The same index gives the
    // same group again, which is how the cases below script a sensor that stands still.
    const double d = 0.001 * (i % 7);
    return with(Calm, {{0, 25.5 + 0.01 * (i % 3)}, {1, 0.012 + d}, {4, 0.001 + d}, {9, 12.0 + 0.01 * i}});
}

std::array<double, view::Channels> rateFailed(int i) {
    // The other channels go on changing, so these groups are failed rate reads and not a frozen
    // sensor.
    return with(noisy(i), {{4, 0.0}, {5, 0.0}, {6, 0.0}});
}

TEST(HealthState, FromTheStreamAndTheTime) {
    // The cases stand on both sides of each limit. Each burst is the 19 groups from 2.901 to 2.919
    // s: asked at 6.01 s it is about 3 s old and still degrades the state, at 15.01 s it is about
    // 12 s old and no longer does. Values held from 2.4 s on have stood still for 0.61 s when
    // asked at 3.01 s and are frozen; held from 2.6 s on, for 0.41 s, they are not.
    const std::vector<StreamCase> cases{
        {"a noisy sensor", 1000, 3, [](int i, double) { return noisy(i); }, 0.01, false, SensorState::Ok,
         "change"},
        {"a burst of rate failures 3 s ago", 1000, 6,
         [](int i, double t) { return t > 2.9 && t < 2.92 ? rateFailed(i) : noisy(i); }, 0.01, false,
         SensorState::Degraded, "some reads failed"},
        {"a burst of rate failures 12 s ago is history", 1000, 15,
         [](int i, double t) { return t > 2.9 && t < 2.92 ? rateFailed(i) : noisy(i); }, 0.01, false,
         SensorState::Ok, "change"},
        {"every rate read failing", 1000, 3, [](int i, double) { return rateFailed(i); }, 0.01, false,
         SensorState::Failing, "rate"},
        {"every other acceleration read failing", 1000, 3,
         [](int i, double) {
             // The attitude stands still through a failed acceleration read.
             const int kept = i - i % 2;
             // Group 5 is built from index 4, so its attitude equals that of the group before and
             // its zero acceleration counts as failed. With noisy(5) the attitude would have moved
             // and the zeros would pass for free fall.
             auto v = noisy(kept);
             if (i % 2 == 1) {
                 v[1] = v[2] = v[3] = 0;
             }
             return v;
         },
         0.01, false, SensorState::Degraded, "some reads failed"},
        {"two in three acceleration reads failing", 1000, 3,
         [](int i, double) {
             // Groups 4 and 5 both repeat the attitude of group 3, so both of their zero
             // accelerations count. Two failures in three make the state Failing, where one in two
             // above is only Degraded.
             const int kept = i - i % 3;
             auto v = noisy(kept);
             if (i % 3 != 0) {
                 v[1] = v[2] = v[3] = 0;
             }
             return v;
         },
         0.01, false, SensorState::Failing, "acceleration"},
        {"unchanged for 0.6 s: frozen", 1000, 3,
         [](int i, double t) { return t < 2.4 ? noisy(i) : noisy(2400); }, 0.01, false, SensorState::Frozen,
         "lost power"},
        {"unchanged for 0.4 s is noise's chance", 1000, 3,
         [](int i, double t) { return t < 2.6 ? noisy(i) : noisy(2600); }, 0.01, false, SensorState::Ok,
         "change"},
        {"every read failing is no frozen sensor", 1000, 3,
         [](int, double) {
             // These groups are all alike for 3 s, but what repeats are failed reads, so the state
             // must be Failing and Frozen must stay false.
             return with(Calm, {{0, 0.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}, {5, 0.0}, {6, 0.0}});
         },
         0.01, false, SensorState::Failing, "most"},
        {"no group for 1.2 s: stalled", 1000, 3, [](int i, double) { return noisy(i); }, 1.2, false,
         SensorState::Stalled, "no complete group"},
        {"no group for 0.8 s", 1000, 3, [](int i, double) { return noisy(i); }, 0.8, false, SensorState::Ok,
         "change"},
        {"stalled and frozen: stalled", 1000, 3, [](int, double) { return noisy(1); }, 2, false,
         SensorState::Stalled, "no complete group"},
        {"ended", 1000, 3, [](int i, double) { return noisy(i); }, 5, true, SensorState::Ended, "ended"},
        {"50 groups a second: slow", 50, 10, [](int i, double) { return noisy(i); }, 0.01, false,
         SensorState::Degraded, "slow"},
        {"600 groups a second (a 400 kHz bus) is not slow", 600, 10, [](int i, double) { return noisy(i); },
         0.01, false, SensorState::Ok, "change"},
    };
    for (const StreamCase& c : cases) {
        view::Health h(0);
        // A rate of 1000 for 3 s gives 3000 groups, the first at 0.001 s and the last at 3 s.
        const int n = static_cast<int>(c.Rate * c.Duration);
        double t = 0;
        for (int i = 1; i <= n; ++i) {
            t = i / c.Rate;
            h.Feed(groupOf(c.Make(i, t)), t);
        }
        if (c.Ended) {
            // Comes after the last group and before the question. The ended case then waits 5 s,
            // which would otherwise read as stalled.
            h.End();
        }
        // The time moves on without new groups here. With changing groups, 0.8 s of silence is
        // still Ok and not frozen, and 1.2 s is stalled.
        const view::Judgement j = h.At(t + c.AskAfter);
        EXPECT_EQ(view::StateName(j.State), view::StateName(c.Want)) << c.Name << ": " << j.Reason;
        EXPECT_NE(j.Reason.find(c.ReasonHas), std::string_view::npos) << c.Name << ": " << j.Reason;
        if (c.Want != SensorState::Stalled) {  // groups that stopped unchanged are both
            EXPECT_EQ(j.Frozen, c.Want == SensorState::Frozen) << c.Name;
        }
    }
}

TEST(HealthState, GroupsThatBeginLateAreNotSlow) {
    // The input opens at 0 s but the first group comes at 10.001 s. A rate taken over the whole
    // time since the opening would be far too low, so the silent start must not count.
    view::Health h(0);
    for (int i = 1; i <= 3000; ++i) {  // from 10 s after the input opened, 1,000 a second
        const double t = 10 + i / 1000.0;
        h.Feed(groupOf(noisy(i)), t);
        // Asked after every group, because a wrong rate would show most in the first few, when
        // there is little to measure over.
        ASSERT_EQ(h.At(t).State, SensorState::Ok) << t;
    }
}

TEST(HealthState, NothingYet) {
    // The input opens at 10 s, and with no group yet the silence is measured from there: 0.5 s is
    // fine, 1.1 s is stalled. There is no reading whose age could be given, so Unchanged is NaN.
    view::Health h(10);
    EXPECT_EQ(h.At(10.5).State, SensorState::Ok);
    EXPECT_TRUE(std::isnan(h.At(10.5).Unchanged));
    EXPECT_EQ(h.At(11.1).State, SensorState::Stalled);
    EXPECT_NE(h.At(11.1).Reason.find("not started"), std::string_view::npos);
}

TEST(HealthCounts, TotalAndLastMinute) {
    view::Health h(0);
    // 100 groups a second for 90 s; a rate failure every second and a
    // temperature failure at 10 s.
    for (int i = 1; i <= 9000; ++i) {
        // Every hundredth group falls on a whole second, so the rate fails at 1, 2 and so on to 90
        // s, 90 times in all.
        const double t = i / 100.0;
        auto v = i % 100 == 0 ? rateFailed(i) : noisy(i);
        // Group 1000 is a multiple of 100 as well, so both its rate and its temperature fail, and
        // each is counted under its own reading. At 10 s it lies outside the last minute when the
        // counts are asked for at 90 s.
        if (i == 1000) {
            v[0] = 0;
        }
        h.Feed(groupOf(v), t);
    }
    const view::Judgement j = h.At(90.005);
    EXPECT_EQ(j.Total[2], 90U);
    EXPECT_EQ(j.Total[0], 1U);
    EXPECT_EQ(j.Total[1], 0U);
    // Seconds 31 to 90 (the current second, 90, has had its group).
    EXPECT_EQ(j.LastMinute[2], 60U);
    EXPECT_EQ(j.LastMinute[0], 0U);
    // The last group, at 90 s, differed from the one before, so the readings have been unchanged
    // only for the 0.005 s since then.
    EXPECT_NEAR(j.Unchanged, 0.005, 1e-9);
}

// What a client and a scraper get: the judgement's numbers in /metrics (one
// series a state, 1 for the current one), and in the live message with the
// buckets that hold failed reads marked.
TEST(HealthExport, MetricsAndTheLiveMessage) {
    view::Health h(0);
    view::History history;
    double t = 0;
    for (int i = 1; i <= 3000; ++i) {
        t = i / 1000.0;
        // Groups 1001 to 1004 fail their rate read. From 2.2 s on the same group repeats, so at 3
        // s the readings have stood still for 0.8 s and the sensor is frozen.
        const auto v = i >= 1001 && i <= 1004 ? rateFailed(i) : t < 2.2 ? noisy(i) : noisy(2200);
        // Health counts seconds from the opening of the input, while the history gets a time that
        // is 100 s ahead, the one clients see. Feed's mask goes into the history with its group,
        // which is how a bucket knows its failed reads.
        history.Add(groupOf(v), 100 + t, h.Feed(groupOf(v), t));
    }
    const view::Judgement j = h.At(t);
    ASSERT_EQ(j.State, SensorState::Frozen);

    std::string out;
    view::Status status;
    status.Time = 103;
    status.Sensor = j;
    const view::Analyses none;
    view::AppendMetrics(out, status, none, 3.0, view::ServerFigures{});
    // Returns the text after the series name, or "(missing)" so that a lost series shows up as
    // such in the failure. The space after the name keeps it from matching a longer name that
    // begins the same way.
    const auto value = [&](const std::string& series) {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(series + " ")) {
                return line.substr(series.size() + 1);
            }
        }
        return std::string("(missing)");
    };
    EXPECT_EQ(value(R"(mpu6050_read_failures_total{reading="rate"})"), "4");
    EXPECT_EQ(value(R"(mpu6050_read_failures_total{reading="temperature"})"), "0");
    EXPECT_EQ(value("mpu6050_sensor_frozen"), "1");
    EXPECT_EQ(value("mpu6050_readings_unchanged_seconds"), "0.8");
    EXPECT_EQ(value("mpu6050_view_input_stalled"), "0");
    // Every state has its series, and exactly the current one is 1; a state left out would give
    // "(missing)".
    for (std::size_t s = 0; s < view::SensorStates; ++s) {
        const auto state = static_cast<SensorState>(s);
        EXPECT_EQ(value(R"(mpu6050_sensor_state{state=")" + std::string(view::StateName(state)) + R"("})"),
                  state == SensorState::Frozen ? "1" : "0");
    }

    std::string msg;
    view::AppendMessage(msg, false, status, view::Latest{}, history, 0, history.Next());
    // The counts stand in the order temperature, acceleration, rate. The one mark is the bucket of
    // groups 1001 to 1010, stamped with the time of its last group, 100 + 1.010 s, and holding the
    // four failed rate reads.
    const std::string want =
        R"("health":{"state":"frozen","reason":")" + std::string(j.Reason) +
        R"(","total":[0,0,4],"minute":[0,0,4],"unchanged":0.8,"marks":[[101.010,0,0,4]]})";
    EXPECT_NE(msg.find(want), std::string::npos) << msg.substr(0, 400);
}

TEST(HealthNames, StatesAndReadings) {
    // These names are part of the output, in the state label of /metrics and in the live message,
    // so renaming one changes what clients read.
    EXPECT_EQ(view::StateName(SensorState::Ok), "ok");
    EXPECT_EQ(view::StateName(SensorState::Ended), "ended");
    EXPECT_EQ(view::ReadingName(view::SensorReading::Acceleration), "acceleration");
}

}  // namespace
