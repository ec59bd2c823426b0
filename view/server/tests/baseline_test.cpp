#include "view/server/analyses/baseline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

view::TrendRow rowAt(std::int64_t time, double velocity) {
    view::TrendRow r;
    r.Time = time;
    for (std::size_t a = 0; a < 3; ++a) {
        r[view::TrendVelocity + a] = velocity * static_cast<double>(a + 1);
    }
    r[view::TrendIndex("groups")] = 60000;
    return r;
}

// The medians of the first `wanted` running intervals, from 30 on; counts
// have none, nor figures never measured.
TEST(Baseline, MediansOfTheFirstRunningIntervals) {
    std::vector<view::TrendRow> rows;
    rows.reserve(40);
    for (std::int64_t i = 0; i < 29; ++i) {
        rows.push_back(rowAt(i * 60, 0.001 * static_cast<double>(i + 1)));
    }
    EXPECT_FALSE(view::LearnBaseline(rows, 1440));
    rows.push_back(rowAt(std::int64_t{29} * 60, 0.030));
    const auto learned = view::LearnBaseline(rows, 1440);
    ASSERT_TRUE(learned.has_value());
    const view::BaselineFigures b = learned.value_or(view::BaselineFigures{});
    EXPECT_EQ(b.Intervals, 30U);
    EXPECT_EQ(b.First, 0);
    EXPECT_EQ(b.Last, std::int64_t{29} * 60);
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity], 0.0155);  // between the 15th and 16th
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity + 2], 3 * 0.0155);
    EXPECT_TRUE(std::isnan(b.Median[view::TrendIndex("groups")]));
    EXPECT_TRUE(std::isnan(b.Median[view::TrendRms]));
    // Later intervals beyond the hours wanted leave it as it was.
    for (std::int64_t i = 30; i < 40; ++i) {
        rows.push_back(rowAt(i * 60, 1.0));
    }
    EXPECT_DOUBLE_EQ(
        view::LearnBaseline(rows, 30).value_or(view::BaselineFigures{}).Median[view::TrendVelocity], 0.0155);
    EXPECT_GT(view::LearnBaseline(rows, 40).value_or(view::BaselineFigures{}).Median[view::TrendVelocity],
              0.0155);
    EXPECT_EQ(view::BaselineWanted({.Hours = 24, .Interval = 60}), 1440U);
    EXPECT_EQ(view::BaselineWanted({.Hours = 0.1, .Interval = 60}), view::BaselineMinIntervals);
}

TEST(Baseline, RunningIsAboveTheIdleVelocity) {
    const view::TrendRow r = rowAt(0, 0.0002);  // 0.2, 0.4 and 0.6 mm/s
    EXPECT_TRUE(view::IsRunning(r, std::nan("")));
    EXPECT_TRUE(view::IsRunning(r, 0.0005));
    EXPECT_FALSE(view::IsRunning(r, 0.00061));
    EXPECT_FALSE(view::IsRunning(view::TrendRow{}, 0.0001));  // no velocity measured
}

// The ratio: the last interval's velocity over the baseline's, NaN until
// there are both; in /metrics, the live stream and the MQTT state.
TEST(Baseline, RatioOfTheLastInterval) {
    view::TrendHandOver store;
    view::Trends trends;
    const view::BaselineRatio b{.Of = &trends};
    EXPECT_TRUE(std::isnan(view::RatioOf(b, 0)));
    trends.Store = &store;
    trends.Last = rowAt(600, 0.002);
    EXPECT_TRUE(std::isnan(view::RatioOf(b, 0)));  // no baseline yet
    for (std::size_t a = 0; a < 3; ++a) {
        store.Figures.Velocity[a].store(0.001);
    }
    store.Figures.Learned.store(45);
    EXPECT_DOUBLE_EQ(view::RatioOf(b, 0), 2);
    EXPECT_DOUBLE_EQ(view::RatioOf(b, 2), 6);

    const view::Status status{};
    const view::Moment m{.Now = 1, .Input = status, .Window = 10};
    std::string metrics;
    view::MetricsWriter mw{metrics};
    WriteMetrics(mw, b, m);
    EXPECT_NE(metrics.find("mpu6050_vibration_baseline_ratio{axis=\"y\"} 4\n"), std::string::npos) << metrics;
    std::string json = "{";
    view::JsonWriter jw{json};
    WriteFields(jw, b, m);
    WriteState(jw, b, m);
    EXPECT_EQ(
        json,
        R"({"baseline":{"ratio":[2,4,6],"learned":45,"complete":false},"baseline_ratio":{"x":2,"y":4,"z":6})");
}

}  // namespace
