#include "view/server/history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/server/frame.hpp"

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
    view::AppendMessage(msg, true,
                        view::Status{.Time = 100.5, .Count = {.Groups = 25}, .Rate = 999.96, .Ended = true},
                        view::Latest{}, h, 0, 1);
    EXPECT_EQ(msg,
              "data: {\"reset\":true,\"t\":100.500,\"groups\":25,\"malformed\":0,\"dropped\":0,\"rate\":1000,"
              "\"ended\":true,\"health\":{\"state\":\"ok\",\"reason\":\"\",\"total\":[0,0,0],"
              "\"minute\":[0,0,0],\"unchanged\":0,\"marks\":[]},\"latest\":null,\"bucket\":0,"
              "\"b\":[[100.010,1,1,1,50,null,null,2,2,1,1,1,1,1,1,1,1,1,1,1,1]]}\n\n");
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

}  // namespace
