#include "view/server/analyses/history.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "view/server/http/hostname.hpp"
#include "view/server/outputs/frame.hpp"

namespace {

view::Group groupWith(std::uint64_t tick, double v) {
    view::Group g{.Tick = tick};
    g.Values.fill(v);
    return g;
}

// A single tick's spike among ten survives as the bucket's maximum; a channel
// without a finite value is sent as null.
TEST(History, BucketsKeepTheEnvelopeOfTheirTenGroups) {
    view::History h;
    for (std::uint64_t tick = 1; tick <= 25; ++tick) {
        view::Group g = groupWith(tick, 1.0);
        if (tick == 7) {
            g.Values[1] = 50;  // a bump on accel x for one tick
        }
        g.Values[2] = std::numeric_limits<double>::quiet_NaN();
        g.Values[3] = tick == 15 ? -std::numeric_limits<double>::infinity() : 2.0;
        h.Add(g, 100.0 + 0.001 * static_cast<double>(tick));
    }
    ASSERT_EQ(h.Next(), 2U);  // the third bucket is still open
    EXPECT_EQ(h.At(0).Max[1], 50);
    EXPECT_EQ(h.At(0).Min[1], 1);
    EXPECT_EQ(h.At(1).Max[1], 1);
    EXPECT_TRUE(std::isnan(h.At(0).Min[2]) && std::isnan(h.At(0).Max[2]));
    EXPECT_EQ(h.At(1).Min[3], 2);  // the infinity is no plot point
    EXPECT_DOUBLE_EQ(h.At(1).Time, 100.020);

    h.Flush();  // the input ended
    ASSERT_EQ(h.Next(), 3U);
    EXPECT_DOUBLE_EQ(h.At(2).Time, 100.025);

    std::string msg;
    view::AppendMessage(msg, true, view::Status{.Time = 100.5, .Count = {.Groups = 25}, .Ended = true},
                        view::Latest{}, h, 0, 1);
    EXPECT_EQ(
        msg, "data: {\"reset\":true,\"host\":\"" + view::SafeMachineName() +
                 "\",\"t\":100.500,\"groups\":25,\"malformed\":0,\"dropped\":0,"
                 "\"ended\":true,\"health\":{\"state\":\"ok\",\"reason\":\"\",\"total\":[0,0,0],"
                 "\"minute\":[0,0,0],\"unchanged\":0,\"marks\":[]},\"latest\":null,\"bucket\":0,"
                 "\"b\":[[100.010,1,1,1,50,null,null,2,2,1,1,1,1,1,1,1,1,1,1,1,1,"
                 "[10,1,1,10,5.9,250.9,0,null,null,10,2,4,10,1,1,10,1,1,10,1,1,10,1,1,10,1,1,10,1,1]]]}\n\n");
}

// A bucket's envelope goes out with the decimals the monitor printed, at
// most three and no trailing zeros; a value too large for a count of
// thousandths as the shortest float.
TEST(History, MessagesCarryTheEnvelopeWithItsPrintedDecimals) {
    const std::array<double, view::Channels> values{-1.25, 0.005, -0.0004, 1234.5, 9.8,
                                                    -0.02, 100,   1e16,    0.1,    -7.125};
    view::History h;
    for (std::uint64_t tick = 1; tick <= view::History::GroupsPerBucket; ++tick) {
        view::Group g{.Tick = tick};
        g.Values = values;
        h.Add(g, 1.0);
    }
    std::string msg;
    view::AppendMessage(msg, false, view::Status{}, view::Latest{}, h, 0, 1);
    const std::string envelope =
        "-1.25,-1.25,0.005,0.005,0,0,1234.5,1234.5,9.8,9.8,-0.02,-0.02,100,100,1e+16,1e+16,0.1,0.1,-7.125,-7."
        "125,[";
    EXPECT_NE(msg.find("\"b\":[[1.000," + envelope), std::string::npos) << msg;
}

TEST(History, KeepsTheLastMinuteOfBuckets) {
    view::History h;
    const std::uint64_t groups = (view::History::Capacity + 5) * view::History::GroupsPerBucket;
    for (std::uint64_t tick = 1; tick <= groups; ++tick) {
        h.Add(groupWith(tick, static_cast<double>(tick)), static_cast<double>(tick));
    }
    EXPECT_EQ(h.Next(), view::History::Capacity + 5);
    EXPECT_EQ(h.Oldest(), 5U);
    EXPECT_EQ(h.At(h.Oldest()).Min[0], 51);  // bucket 5 holds ticks 51..60
}

// Mean and mean square over every finite value of a bucket, in double until
// the bucket closes: the mean of ten readings printed with three decimals to
// float precision, where float sums of squares would already lose digits.
TEST(History, BucketsKeepTheMeanAndMeanSquareOfTheirFiniteValues) {
    view::History h;
    const std::array<double, 10> accel{9.806, 9.807, 9.805, 9.81, 9.802, 9.809, 9.806, 9.807, 9.808, 9.804};
    for (std::size_t i = 0; i < accel.size(); ++i) {
        view::Group g = groupWith(i + 1, 0);
        g.Values[1] = accel.at(i);
        g.Values[2] = i < 4 ? std::numeric_limits<double>::quiet_NaN() : -0.5 * static_cast<double>(i);
        g.Values[3] = std::numeric_limits<double>::infinity();
        h.Add(g, 1.0);
    }
    for (std::uint64_t tick = 11; tick <= 13; ++tick) {  // a bucket cut short by the input's end
        h.Add(groupWith(tick, 2.0 * static_cast<double>(tick)), 2.0);
    }
    h.Flush();
    ASSERT_EQ(h.Next(), 2U);

    double sum = 0;
    double squares = 0;
    for (const double v : accel) {
        sum += v;
        squares += v * v;
    }
    const view::Bucket& b = h.At(0);
    EXPECT_EQ(b.Count[1], 10);
    EXPECT_EQ(b.Mean[1], static_cast<float>(sum / 10));
    EXPECT_EQ(b.MeanSquare[1], static_cast<float>(squares / 10));
    EXPECT_EQ(b.Count[2], 6);  // the four NaN left out: -2, -2.5 .. -4.5
    EXPECT_FLOAT_EQ(b.Mean[2], -3.25F);
    EXPECT_FLOAT_EQ(b.MeanSquare[2], (4 + 6.25F + 9 + 12.25F + 16 + 20.25F) / 6);
    EXPECT_EQ(b.Count[3], 0);
    EXPECT_TRUE(std::isnan(b.Mean[3]) && std::isnan(b.MeanSquare[3]));

    const view::Bucket& last = h.At(1);  // 22, 24, 26
    EXPECT_EQ(last.Count[0], 3);
    EXPECT_FLOAT_EQ(last.Mean[0], 24);
    EXPECT_FLOAT_EQ(last.MeanSquare[0], (484.0F + 576 + 676) / 3);
}

// The extremes of a window: the buckets at or after its start and the one
// being filled (the latest value is always inside the window published
// beside it), over the finite values only; a channel with none in the
// window is NaN.
TEST(History, ExtremesSinceTakeTheBucketsFromTheWindowsStartAndTheLatestGroups) {
    view::History h;
    for (std::uint64_t tick = 1; tick <= 35; ++tick) {  // buckets at 10, 20, 30 s, then five groups
        view::Group g = groupWith(tick, static_cast<double>(tick));
        g.Values[2] = tick <= 20 ? -static_cast<double>(tick) : std::numeric_limits<double>::quiet_NaN();
        h.Add(g, static_cast<double>(tick));
    }
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double From, Min0, Max0, Min2, Max2;
    };
    const std::array<Case, 5> cases{{
        {.From = 0, .Min0 = 1, .Max0 = 35, .Min2 = -20, .Max2 = -1},
        {.From = 20, .Min0 = 11, .Max0 = 35, .Min2 = -20, .Max2 = -11},  // a bucket at the start counts
        {.From = 20.5, .Min0 = 21, .Max0 = 35, .Min2 = none, .Max2 = none},
        {.From = 31, .Min0 = 31, .Max0 = 35, .Min2 = none, .Max2 = none},  // the groups not yet a bucket
        {.From = 36, .Min0 = none, .Max0 = none, .Min2 = none, .Max2 = none},
    }};
    for (const auto& c : cases) {
        const view::Extremes e = view::ExtremesSince(h, c.From);
        const auto same = [](double got, double want) {
            return std::isnan(want) ? std::isnan(got) : got == want;
        };
        EXPECT_TRUE(same(e.Min[0], c.Min0) && same(e.Max[0], c.Max0))
            << "from " << c.From << ": " << e.Min[0] << ".." << e.Max[0];
        EXPECT_TRUE(same(e.Min[2], c.Min2) && same(e.Max[2], c.Max2))
            << "from " << c.From << ": " << e.Min[2] << ".." << e.Max[2];
    }
}

TEST(HostName, KeepsWhatAFileNameCanHold) {
    const std::array<std::array<std::string_view, 2>, 5> cases{{
        {"raspberrypi", "raspberrypi"},
        {"board-7.lab_a", "board-7.lab_a"},
        {"a b/c\"\\", "a-b-c--"},
        {"\xc3\xa9t\xc3\xa9", "--t--"},
        {"", ""},
    }};
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(view::SafeHostName(name), want) << name;
    }
    EXPECT_FALSE(view::SafeMachineName().empty());
}

}  // namespace
