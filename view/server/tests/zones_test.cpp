/*
 * Checks how a vibration velocity in m/s becomes a zone from 1 to 4, with 0 standing for no zone,
 * and how the zones are written out. The first test goes through a table of class edges and the
 * parsing of class names. The second runs the three writers on a vibration without figures, once
 * with no class and once with class II.
 */
#include "view/server/analyses/zones.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Each class's zone boundaries (mm/s): just below and on each edge.
TEST(Zones, EachClassByItsEdges) {
    struct Case {
        view::MachineClass Class;
        std::array<double, 3> Edges;
    };
    const std::vector<Case> cases{
        {view::MachineClass::I, {0.71, 1.8, 4.5}},
        {view::MachineClass::II, {1.12, 2.8, 7.1}},
        {view::MachineClass::III, {1.8, 4.5, 11.2}},
        {view::MachineClass::IV, {2.8, 7.1, 18}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view::ZoneOf(c.Class, 0), 1);
        for (std::size_t e = 0; e < 3; ++e) {
            // The table is in mm/s but ZoneOf takes m/s. An edge belongs to the zone above it: for
            // class II, 1.12 becomes 0.00112, which gives zone 2, while 0.999 of it still gives
            // zone 1.
            const double edge = c.Edges[e] / 1000;  // m/s
            EXPECT_EQ(view::ZoneOf(c.Class, edge * 0.999), static_cast<int>(e) + 1) << c.Edges[e];
            EXPECT_EQ(view::ZoneOf(c.Class, edge), static_cast<int>(e) + 2) << c.Edges[e];
        }
        EXPECT_EQ(view::ZoneOf(c.Class, 1.0), 4);
        EXPECT_EQ(view::ZoneOf(c.Class, std::nan("")), 0);
        EXPECT_EQ(view::ParseMachineClass(view::ClassName(c.Class)), c.Class);
    }
    EXPECT_EQ(view::ZoneOf(view::MachineClass::None, 0.001), 0);
    // Names must match whole and in case, so a trailing space or a digit is refused.
    for (const char* bad : {"", "V", "i", "2", "II "}) {
        EXPECT_FALSE(view::ParseMachineClass(bad)) << bad;
    }
}

// /metrics has the family with a class (NaN without figures), and so has
// the live stream's member; the MQTT state's is always there.
TEST(Zones, Outputs) {
    // Each z below only points to v, so v has to outlive them.
    view::Vibration v;
    const view::Status status{};
    const view::Moment m{.Now = 100, .Input = status, .Window = 10};
    for (const auto c : {view::MachineClass::None, view::MachineClass::II}) {
        const view::Zones z{.Class = c, .Of = &v};
        std::string metrics;
        view::MetricsWriter mw{metrics};
        WriteMetrics(mw, z, m);
        EXPECT_EQ(metrics.find("mpu6050_vibration_zone{axis=\"x\"} NaN\n") != std::string::npos,
                  c != view::MachineClass::None)
            << metrics;
        // Both writers share one object, left unclosed, so the comma between their members is
        // checked too.
        std::string json = "{";
        view::JsonWriter jw{json};
        WriteFields(jw, z, m);
        WriteState(jw, z, m);
        const std::string state = R"("vibration_zone":{"x":null,"y":null,"z":null})";
        EXPECT_EQ(json, c == view::MachineClass::None
                            ? "{" + state
                            : R"({"zone":{"class":"II","x":null,"y":null,"z":null},)" + state);
    }
}

}  // namespace
