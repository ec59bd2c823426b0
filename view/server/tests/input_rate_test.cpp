#include "view/server/analyses/input_rate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

void groups(view::InputRate& r, int n) {
    for (int i = 0; i < n; ++i) {
        Take(r, view::Group{}, view::Arrival{});
    }
}

void period(view::InputRate& r, double now) {
    const view::Judgement j{};
    EveryPeriod(r, view::PeriodState{.Now = now, .Sensor = j});
}

// The rate: groups since the newest period a second old or more; in the
// first second, since the oldest.
TEST(InputRate, GroupsSinceTheNewestPeriodASecondOld) {
    view::InputRate r;
    EXPECT_EQ(view::RateAt(r, 1.0), 0);  // nothing yet
    period(r, 1.0);
    groups(r, 50);
    period(r, 1.5);
    EXPECT_DOUBLE_EQ(view::RateAt(r, 1.5), 100);  // the first half second, since 1.0
    EXPECT_EQ(view::RateAt(r, 1.05), 0);          // too soon to tell
    groups(r, 50);
    period(r, 2.0);
    EXPECT_DOUBLE_EQ(view::RateAt(r, 2.0), 100);  // since 1.0
    EXPECT_DOUBLE_EQ(view::RateAt(r, 2.5), 50);   // since 1.5
}

// The same figure in each output: /metrics, the live stream's "rate" and
// the MQTT state's "input_rate", a tenth of a group apart at most.
TEST(InputRate, EveryOutputCarriesTheRate) {
    view::InputRate r;
    period(r, 1.0);
    groups(r, 333);
    period(r, 2.0);
    const view::Status status{};
    const view::Moment m{.Now = 2.0, .Input = status, .Window = 1};
    std::string metrics;
    view::MetricsWriter mw{metrics};
    WriteMetrics(mw, r, m);
    EXPECT_NE(metrics.find("\nmpu6050_view_input_rate_groups_per_second 333\n"), std::string::npos)
        << metrics;
    std::string fields = "{";
    view::JsonWriter fw{fields};
    WriteFields(fw, r, m);
    WriteState(fw, r, m);
    EXPECT_EQ(fields, R"({"rate":333,"input_rate":333)");
}

}  // namespace
