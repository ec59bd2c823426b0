/*
 * Renders hand-built analyses as Prometheus text and reads single series back as strings, so the
 * number formatting is checked along with the figures. The first test gives 30 s of groups
 * straight to the history and the latest values, sets the recording's figures and the events by
 * hand, renders once and then walks the whole text for its family headers. The second skips the
 * analyses and writes a vibration summary directly. Both look figures up through the same line
 * search, which answers with a marker text when a series is absent.
 */
#include "view/server/outputs/metrics.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>
#include <string>

namespace {

// Derives the values from the texts, so the two can't disagree. The texts are views: the
// characters behind them must outlive the group, which string literals do.
view::Group groupOf(std::uint64_t tick, const std::array<std::string_view, view::Channels>& texts) {
    view::Group g{.Tick = tick, .Texts = texts};
    for (std::size_t c = 0; c < view::Channels; ++c) {
        // stod also reads "nan", "inf" and "-nan", which is how the last group gets its non-finite
        // values; text that is no number would throw.
        g.Values[c] = std::stod(std::string(texts[c]));
    }
    return g;
}

// The space added to the series ends the match at the full name and labels, so a longer name with
// the same beginning is not taken for it. Comment lines start with "#" and never match.
std::string value(const std::string& exposition, const std::string& series) {
    std::istringstream in(exposition);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(series + " ")) {
            return line.substr(series.size() + 1);
        }
    }
    return "(missing)";
}

TEST(Metrics, LatestValuesWindowExtremesAndCounters) {
    view::Analyses all;
    auto& history = view::Get<view::History>(all);
    auto& latest = view::Get<view::Latest>(all);
    const std::array<std::string_view, view::Channels> calm{"25.50", "0.000", "0.000", "9.807", "0.000",
                                                            "0.000", "0.000", "90.00", "0.00",  "-0.00"};
    auto spike = calm;
    spike[3] = "19.613";  // one tick's bump on z
    const std::array<std::string_view, view::Channels> odd{"nan",   "inf",   "-inf", "-nan", "0.000",
                                                           "0.000", "0.000", "0.00", "0.00", "0.00"};
    // 30 s at 1 kHz: the spike 5 s ago is in the window, an older one 20 s ago is not.
    for (std::uint64_t tick = 1; tick <= 30'000; ++tick) {
        auto texts = calm;
        if (tick == 25'000) {
            texts = spike;
        } else if (tick == 10'000) {
            // Tick 10'000 is at 1010.0, 20 s before the rendering at 1030.0. Were it still in the
            // window, the maximum on z would be 50 and not the 19.613 from 1025.0.
            texts[3] = "50.000";
        }
        // The last group alone is non-finite. The latest values must show it, while the window's
        // extremes must pass over it: x ends on +Inf, yet its maximum stays 0.
        const view::Group g = groupOf(tick, tick == 30'000 ? odd : texts);
        history.Add(g, 1000.0 + 0.001 * static_cast<double>(tick));
        latest.Set(g);
    }
    // The recording's writer's figures, and events begun.
    view::RecordFigures writer;
    writer.Rows = 5000;
    writer.Lost = 12;
    writer.Bytes = 123456;
    writer.Paused = true;
    // The analysis gets the address of a local, so the writer has to live until the metrics are
    // rendered.
    view::Get<view::RecordingAnalysis>(all).Figures = &writer;
    auto& events = view::Get<view::EventsAnalysis>(all);
    events.Capture = std::make_unique<view::EventCapture>();
    for (const view::EventKind kind :
         {view::EventKind::Shock, view::EventKind::Frozen, view::EventKind::Shock}) {
        // The two shocks have identical times and still count as two.
        events.Capture->Trigger(kind, 1.0, 1001.0);
    }
    std::string out;
    view::AppendMetrics(out, view::Status{.Time = 1030.0, .Count = {.Groups = 30'000, .Malformed = 2}}, all,
                        1030.0, view::ServerFigures{.Clients = 3, .Skipped = 0, .Process = {}});

    EXPECT_EQ(value(out, "mpu6050_temperature_celsius"), "NaN");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_meters_per_second_squared{axis="x"})"), "+Inf");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_meters_per_second_squared{axis="y"})"), "-Inf");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_meters_per_second_squared{axis="z"})"), "NaN");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_window_max_meters_per_second_squared{axis="z"})"), "19.613");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_window_min_meters_per_second_squared{axis="z"})"), "9.807");
    EXPECT_EQ(value(out, R"(mpu6050_acceleration_window_max_meters_per_second_squared{axis="x"})"), "0");
    // 90 degrees is pi/2, printed with the digits of a single-precision value.
    EXPECT_EQ(value(out, R"(mpu6050_attitude_window_max_radians{angle="roll"})"), "1.5707964");
    EXPECT_EQ(value(out, "mpu6050_view_groups_total"), "30000");
    EXPECT_EQ(value(out, "mpu6050_view_malformed_lines_total"), "2");
    EXPECT_EQ(value(out, "mpu6050_view_input_open"), "1");
    EXPECT_EQ(value(out, "mpu6050_view_clients"), "3");
    // The vibration analysis had no spectrum of its own (the groups were
    // given to the history and the latest alone).
    EXPECT_EQ(value(out, R"(mpu6050_vibration_rms_meters_per_second_squared{axis="z"})"), "NaN");
    EXPECT_EQ(value(out, "mpu6050_view_sample_rate_hertz"), "NaN");
    EXPECT_EQ(value(out, R"(mpu6050_events_total{kind="shock"})"), "2");
    EXPECT_EQ(value(out, R"(mpu6050_events_total{kind="frozen"})"), "1");
    EXPECT_EQ(value(out, R"(mpu6050_events_total{kind="ended"})"), "0");  // every kind, even at 0
    EXPECT_EQ(value(out, "mpu6050_record_rows_total"), "5000");
    EXPECT_EQ(value(out, "mpu6050_record_dropped_rows_total"), "12");
    EXPECT_EQ(value(out, "mpu6050_record_paused"), "1");
    EXPECT_EQ(value(out, "mpu6050_record_bytes"), "123456");

    // Every family is announced once, with HELP then TYPE, before its samples.
    std::istringstream in(out);
    std::set<std::string> announced;
    std::string pendingHelp;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# HELP ")) {
            pendingHelp = line.substr(7, line.find(' ', 7) - 7);
        } else if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            // The newest HELP must name the same family as this TYPE.
            EXPECT_EQ(name, pendingHelp);
            EXPECT_TRUE(announced.insert(name).second) << name;
        } else {
            // A sample's name ends at its labels or, without labels, at the space before the
            // value. It must equal an announced name exactly.
            const std::string name = line.substr(0, line.find_first_of("{ "));
            EXPECT_EQ(announced.count(name), 1U) << line;
        }
    }
    // 8 KiB before the vibration's six families (about 1.4 kB) and the
    // corrected attitude's three (about 0.9 kB) came.
    EXPECT_LT(out.size(), 11264U);
}

// The vibration's figures as /metrics has them: per axis, NaN where there
// is not enough data.
TEST(Metrics, VibrationFiguresPerAxis) {
    view::VibrationSummary shaking{.Rate = 998.5};
    // Only x gets figures; y and z keep the defaults, which have to come out as NaN and not as 0.
    shaking.Axes[0] = {.Rms = 0.25, .Peak = 0.75, .Crest = 3, .Dominant = 49.5, .Velocity = 0.001};
    std::string out;
    view::MetricsWriter w{out};
    view::WriteFigures(w, shaking);
    EXPECT_EQ(value(out, R"(mpu6050_vibration_rms_meters_per_second_squared{axis="x"})"), "0.25");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_peak_meters_per_second_squared{axis="x"})"), "0.75");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_crest_factor{axis="x"})"), "3");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_dominant_frequency_hertz{axis="x"})"), "49.5");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_velocity_rms_meters_per_second{axis="x"})"), "0.001");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_rms_meters_per_second_squared{axis="z"})"), "NaN");
    EXPECT_EQ(value(out, R"(mpu6050_vibration_dominant_frequency_hertz{axis="y"})"), "NaN");
    EXPECT_EQ(value(out, "mpu6050_view_sample_rate_hertz"), "998.5");
}

}  // namespace
