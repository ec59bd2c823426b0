#include "view/server/input/intake.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double ToUnix = 1'000'000;  // the Unix time of monotonic 0

// The monitor's four lines with a temperature of its own, so that every
// group differs (a frozen sensor is not what these cases are about).
std::string group(int n, const char* gyro = "   0.017  Y=   0.000  Z=  -3.142") {
    std::array<char, 200> buf{};
    const int len = std::snprintf(buf.data(), buf.size(),
                                  "Temp :  %2d.%02d \u00b0C\n"
                                  "Accel: X=   0.000  Y=  -0.000  Z=   9.807\n"
                                  "Gyro : X=%s\n"
                                  "Roll:   1.00\u00b0, Pitch: -90.00\u00b0, Yaw: 180.00\u00b0\n",
                                  20 + n / 100, n % 100, gyro);
    return {buf.data(), static_cast<std::size_t>(len)};
}

std::string groups(int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) {
        out += group(n);
    }
    return out;
}

std::string csv(const view::Analyses& s) {
    const auto& rows = view::Get<view::RecentRows>(s);
    std::string out;
    rows.AppendCsv(out, rows.First(), rows.Last() + 1);
    return out;
}

// However the reads cut the bytes, every group reaches every analysis once,
// with its texts as printed.
TEST(Intake, EveryGroupReachesEveryAnalysis) {
    // And a group begun, never finished.
    const std::string stream = groups(0, 25) + group(99).substr(0, group(99).find("Gyro"));
    for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{173}}) {
        view::Analyses s;
        view::Intake in(ToUnix, s);
        in.Open(0);
        double now = 0;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            in.Feed(std::string_view(stream).substr(at, piece), now += 0.001);
        }
        in.End();
        EXPECT_EQ(in.StatusAt(now).Count.Groups, 25U) << piece;
        EXPECT_EQ(in.StatusAt(now).Count.Dropped, 1U) << piece;
        EXPECT_TRUE(in.Ended());
        ASSERT_EQ(view::Get<view::RecentRows>(s).Last(), 25U) << piece;
        EXPECT_TRUE(csv(s).starts_with("1,20.00,0.000,-0.000,9.807,0.017,0.000,-3.142,1.00,-90.00,180.00\n"));
        EXPECT_TRUE(
            csv(s).ends_with("\n25,20.24,0.000,-0.000,9.807,0.017,0.000,-3.142,1.00,-90.00,180.00\n"));
        EXPECT_EQ(view::Get<view::Latest>(s).Tick(), 25U);
        EXPECT_EQ(view::Get<view::Latest>(s).Text(0), "20.24");
        // Two full buckets of ten, and the last five flushed at the end.
        EXPECT_EQ(view::Get<view::History>(s).Next(), 3U) << piece;
        EXPECT_EQ(view::Get<view::History>(s).At(2).Count[0], 5U);
        EXPECT_FLOAT_EQ(view::Get<view::History>(s).At(2).Max[0], 20.24F);
    }
}

// A read's groups are spread over the time since the read before, at most
// 10 ms a group, the last at the read itself; the first read has nothing
// to spread over. The plots get Unix time.
TEST(Intake, ArrivalTimesAreSpreadOverTheTimeSinceTheLastRead) {
    struct Case {
        const char* Name;
        double Before;                 // the previous read (0: none)
        std::vector<double> Expected;  // the buckets' times (their last group's arrival)
    };
    const std::vector<Case> cases{
        {"first read", 0, {5.0, 5.0}},
        {"0.5 s since: 20 groups over 0.2 s", 4.5, {4.9, 5.0}},
        {"0.1 s since: 20 groups over 0.1 s", 4.9, {4.95, 5.0}},
    };
    for (const Case& c : cases) {
        view::Analyses s;
        view::Intake in(ToUnix, s);
        in.Open(0);
        if (c.Before > 0) {
            in.Feed("", c.Before);
        }
        in.Feed(groups(0, 20), 5.0);
        const auto& plots = view::Get<view::History>(s);
        ASSERT_EQ(plots.Next(), c.Expected.size()) << c.Name;
        for (std::size_t b = 0; b < c.Expected.size(); ++b) {
            EXPECT_NEAR(plots.At(b).Time, ToUnix + c.Expected[b], 1e-6) << c.Name << ", bucket " << b;
        }
    }
}

// The health's judgement of each group goes with it: a rate read that
// failed (its zeros) is marked in the plots' bucket and counted.
TEST(Intake, TheHealthJudgementReachesTheAnalyses) {
    view::Analyses s;
    view::Intake in(ToUnix, s);
    in.Open(0);
    in.Feed(groups(0, 4) + group(4, "   0.000  Y=   0.000  Z=   0.000") + groups(5, 5), 0.1);
    const view::Bucket& b = view::Get<view::History>(s).At(0);
    EXPECT_EQ(b.Failed[static_cast<std::size_t>(view::SensorReading::Rate)], 1U);
    EXPECT_EQ(b.Failed[static_cast<std::size_t>(view::SensorReading::Temperature)], 0U);
    EXPECT_EQ(in.SensorAt(0.1).Total[static_cast<std::size_t>(view::SensorReading::Rate)], 1U);
}

}  // namespace
