#include "view/server/analyses/trends.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double Gravity = 9.807;
constexpr double Rate = 1000;          // groups a second
constexpr double Start = 1.8e9;        // Unix seconds, on a whole minute
constexpr std::int64_t Interval = 10;  // s
constexpr auto AccelFailed = static_cast<view::FailureMask>(1U << 1U);

struct Signal {
    double Hz = 80;
    double Amplitude = 2;  // m/s² on x
    double Noise = 0.02;   // m/s² rms on each axis
    double Seconds = 25;
    double FailEvery = 0;  // s between failed acceleration reads; 0: none
    double KnockAt = -1;   // s: a 3 g knock on z for a tick
};

struct Feed {
    view::Vibration V;
    view::TrendHandOver Store;
    view::Trends T;
    Feed() {
        T.Interval = Interval;
        T.Store = &Store;
        T.Spectra = &V;
    }
    // The signal as the monitor prints it (three decimals; zeros for a failed
    // read), each group arriving at its time, with a temperature rising by
    // 0.1 °C a second.
    void Run(const Signal& s) {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0, s.Noise);
        const auto groups = static_cast<std::size_t>(s.Seconds * Rate);
        for (std::size_t i = 0; i < groups; ++i) {
            const double t = static_cast<double>(i) / Rate;
            const bool failed = s.FailEvery > 0 && i % static_cast<std::size_t>(s.FailEvery * Rate) == 7;
            view::Group g;
            g.Tick = i + 1;
            g.Values[0] = std::round((20 + 0.1 * t) * 100) / 100;
            std::array<double, 3> a{s.Amplitude * std::sin(2 * std::numbers::pi * s.Hz * t), 0, Gravity};
            if (s.KnockAt >= 0 && std::fabs(t - s.KnockAt) < 0.5 / Rate) {
                a[2] += 3 * Gravity;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                g.Values[1 + k] = failed ? 0 : std::round((a[k] + noise(random)) * 1000) / 1000;
            }
            const view::Arrival at{
                .Time = t, .Unix = Start + t, .Failed = failed ? AccelFailed : view::FailureMask{0}};
            Give(g, at);
        }
    }
    void Give(const view::Group& g, const view::Arrival& at) {
        V.Add(g, at);
        Take(T, g, at);
    }
    std::vector<view::TrendSlot> Rows() {
        std::vector<view::TrendSlot> rows;
        while (const view::TrendSlot* s = Store.Front()) {
            rows.push_back(*s);
            Store.Pop();
        }
        return rows;
    }
};

double at(const view::TrendRow& r, std::string_view column) {
    for (std::size_t c = 0; c < view::TrendColumnCount; ++c) {
        if (view::TrendColumns[c].Name == column) {
            return r[c];
        }
    }
    return std::nan("");
}

// The corrected attitude's mean over an interval, roll's as a direction: a
// board upside down, its roll wavering either side of ±180°, reads 180°, not
// the 0° of a plain mean. Without the corrected attitude, NULL.
TEST(Trends, TheCorrectedAttitudeIsTheIntervalsMean) {
    constexpr double deg = std::numbers::pi / 180;
    const double roll = 180 * deg;
    const double pitch = 10 * deg;
    for (const bool attached : {true, false}) {
        auto f = std::make_unique<Feed>();
        view::CorrectedAttitude attitude;
        f->T.Attitude = attached ? &attitude : nullptr;
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0, 0.02);
        for (std::size_t i = 0; i < static_cast<std::size_t>(25 * Rate); ++i) {
            const double t = static_cast<double>(i) / Rate;
            view::Group g;
            g.Tick = i + 1;
            g.Values[0] = 25;
            const std::array<double, 3> a{-std::sin(pitch), std::cos(pitch) * std::sin(roll),
                                          std::cos(pitch) * std::cos(roll)};
            for (std::size_t k = 0; k < 3; ++k) {
                g.Values[1 + k] = std::round((a[k] * Gravity + noise(random)) * 1000) / 1000;
            }
            const view::Arrival arrival{.Time = t, .Unix = Start + t, .Failed = 0};
            view::Take(attitude, g, arrival);
            f->Give(g, arrival);
        }
        const auto rows = f->Rows();
        ASSERT_EQ(rows.size(), 2U);
        for (const view::TrendSlot& r : rows) {
            const double gotRoll = at(r.Row, "roll_corrected");
            const double gotPitch = at(r.Row, "pitch_corrected");
            if (!attached) {
                EXPECT_TRUE(std::isnan(gotRoll) && std::isnan(gotPitch));
                continue;
            }
            EXPECT_LT(std::fabs(std::remainder(gotRoll - roll, 2 * std::numbers::pi)), 0.5 * deg) << gotRoll;
            EXPECT_NEAR(gotPitch, pitch, 0.5 * deg);
        }
    }
}

// An interval's figures are those of the sine, within the vibration
// analysis' accuracy: RMS and peak about the mean, velocity in the band,
// dominant frequency; the temperature's mean and extremes; the spectrum on
// the grid peaks at the sine.
TEST(Trends, AnIntervalsFiguresAreThoseOfTheSine) {
    struct Case {
        double Hz;
        double Amplitude;
    };
    for (const Case c : {Case{80, 2}, Case{31, 0.5}, Case{250, 4}}) {
        auto f = std::make_unique<Feed>();
        f->Run({.Hz = c.Hz, .Amplitude = c.Amplitude});
        const auto rows = f->Rows();
        ASSERT_EQ(rows.size(), 2U);  // [0, 10) and [10, 20); [20, 25) is open
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const view::TrendRow& r = rows[i].Row;
            EXPECT_EQ(r.Time, static_cast<std::int64_t>(Start) + Interval * static_cast<std::int64_t>(i));
            EXPECT_EQ(at(r, "groups"), Interval * Rate);
            EXPECT_EQ(at(r, "failed_reads"), 0);
            EXPECT_EQ(at(r, "shocks"), 0);
            const double rms = std::sqrt(c.Amplitude * c.Amplitude / 2 + 0.02 * 0.02);
            EXPECT_NEAR(r[view::TrendRms], rms, 0.02 * rms);
            EXPECT_NEAR(r[view::TrendRms + 2], 0.02, 0.002);
            EXPECT_GT(r[view::TrendPeak], c.Amplitude);
            EXPECT_LT(r[view::TrendPeak], c.Amplitude + 6 * 0.02);
            const double velocity = c.Amplitude / (2 * std::numbers::pi * c.Hz) / std::sqrt(2.0);
            EXPECT_NEAR(r[view::TrendVelocity], velocity, 0.1 * velocity);
            EXPECT_NEAR(r[view::TrendDominant], c.Hz, 0.5);
            EXPECT_NEAR(at(r, "rate"), Rate, 2);
            const double t0 = static_cast<double>(Interval) * static_cast<double>(i);
            EXPECT_NEAR(at(r, "temp_min"), 20 + 0.1 * t0, 0.01);
            EXPECT_NEAR(at(r, "temp_max"), 20 + 0.1 * (t0 + 10), 0.01);
            EXPECT_NEAR(at(r, "temp_mean"), 20 + 0.1 * (t0 + 5), 0.01);
            EXPECT_TRUE(std::isnan(at(r, "roll_corrected")));
            const view::TrendSpectrum& sp = rows[i].Spectrum;
            ASSERT_GE(sp.Bins, 500U);  // 0 Hz to half the rate
            ASSERT_LE(sp.Bins, 501U);
            const auto peak =
                std::max_element(sp.Psd[0].begin(), sp.Psd[0].begin() + 501) - sp.Psd[0].begin();
            EXPECT_NEAR(static_cast<double>(peak), c.Hz, 1.5);
        }
        ASSERT_TRUE(f->T.Last);
        EXPECT_EQ(f->T.Last->Time, rows.back().Row.Time);
    }
}

// Failed reads are counted and left out of the acceleration's figures; a
// knock is a shock of its interval.
TEST(Trends, FailedReadsAndShocks) {
    auto f = std::make_unique<Feed>();
    f->Run({.Seconds = 21, .FailEvery = 0.5, .KnockAt = 14.2});
    const auto rows = f->Rows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(at(rows[0].Row, "failed_reads"), 20);
    EXPECT_EQ(at(rows[0].Row, "shocks"), 0);
    EXPECT_EQ(at(rows[1].Row, "shocks"), 1);
    EXPECT_NEAR(rows[0].Row[view::TrendRms], std::sqrt(2.0), 0.03);  // no zeros in it
    EXPECT_LT(rows[0].Row[view::TrendPeak + 2], 0.2);
}

// An interval closes at its end when no group comes (a period past the
// grace) and when the input ends; when the queue is full, rows are lost and
// counted, the newest still kept as the last.
TEST(Trends, ClosingAndAFullQueue) {
    auto f = std::make_unique<Feed>();
    f->Run({.Seconds = 5});
    const view::Judgement j{};
    const auto period = [&](double unix) {
        EveryPeriod(f->T, view::PeriodState{.Now = unix - Start, .Sensor = j, .ToUnix = Start});
    };
    period(Start + 11);
    EXPECT_EQ(f->Rows().size(), 0U);  // within the grace
    period(Start + 12.5);
    EXPECT_EQ(f->Rows().size(), 1U);

    auto g = std::make_unique<Feed>();
    g->Run({.Seconds = 75});  // seven intervals closed, four slots
    EXPECT_EQ(g->T.Lost, 3U);
    ASSERT_TRUE(g->T.Last.has_value());
    EXPECT_EQ(g->T.Last.value_or(view::TrendRow{}).Time, static_cast<std::int64_t>(Start) + 60);
    EXPECT_EQ(g->Rows().size(), view::TrendHandOver::QueueSlots);
    Finish(g->T);
    const auto last = g->Rows();
    ASSERT_EQ(last.size(), 1U);
    EXPECT_EQ(at(last[0].Row, "groups"), 5 * Rate);  // the open one, partial
}

}  // namespace
