#include "view/server/input/parse.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "report/report.hpp"

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Lines made by the monitor's own formatter come back with their exact texts
// and values, whatever the values.
TEST(ParseLine, ReadsBackWhatTheMonitorPrints) {
    const auto values = std::to_array<double>(
        {0, -0.0, 25.5, -0.0004, 9.80665, -156.9064, 180, -180, 1e300, -DBL_MAX, Nan, -Nan, Inf, -Inf});
    report::LineBuffer buf{};
    for (const double v : values) {
        const auto check = [&](std::string_view line, view::LineKind kind, std::size_t count, int precision) {
            const auto parsed = view::ParseLine(line.substr(0, line.size() - 1));  // without the line feed
            ASSERT_TRUE(parsed.has_value()) << line;
            EXPECT_EQ(parsed->Kind, kind) << line;
            ASSERT_EQ(parsed->Count, count) << line;
            std::array<char, 400> text{};
            const std::string want(text.data(), report::PutFixed(text.data(), v, 0, precision));
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(parsed->Numbers[k].Text, want) << line;
                const double got = parsed->Numbers[k].Value;
                if (std::isnan(v)) {
                    EXPECT_TRUE(std::isnan(got)) << line;
                } else {
                    EXPECT_EQ(got, std::stod(want)) << line;
                    EXPECT_EQ(std::signbit(got), std::signbit(std::stod(want))) << line;
                }
            }
        };
        check(report::TempLine(buf, v), view::LineKind::Temp, 1, 2);
        check(report::AccelLine(buf, {v, v, v}), view::LineKind::Accel, 3, 3);
        check(report::GyroLine(buf, {v, v, v}), view::LineKind::Gyro, 3, 3);
        check(report::AttitudeLine(buf, v, v, v), view::LineKind::Attitude, 3, 2);
    }
}

TEST(ParseLine, DifferentValuesLandInTheirPlaces) {
    const auto line = view::ParseLine("Accel: X=  -1.250  Y=   0.000  Z=1234567.125");
    const auto numbers = line.value_or(view::Line{}).Numbers;
    EXPECT_EQ(numbers[0].Text, "-1.250");
    EXPECT_EQ(numbers[1].Text, "0.000");
    EXPECT_EQ(numbers[2].Text, "1234567.125");
    EXPECT_EQ(numbers[2].Value, 1234567.125);
}

TEST(ParseLine, RejectsAnythingElse) {
    const std::string huge =
        "Temp : " + std::string(310, '9') + ".00 \u00b0C";  // more digits than a double has
    const auto lines = std::to_array<std::string_view>({
        "",
        "Temp :  25.50 \u00b0C\r",                                      // carriage return
        "Temp :  25.50 \u00b0C ",                                       // trailing blank
        "Temp : 25.50 \u00b0C",                                         // field narrower than 6
        "Temp :  25.5 \u00b0C",                                         // one decimal
        "Temp :  25.500 \u00b0C",                                       // three decimals
        "Temp :   25.50 \u00b0C",                                       // padded wider than 6
        "Temp :  025.50 \u00b0C",                                       // leading zero
        "Temp :  +25.50 \u00b0C",                                       // plus sign
        "Temp :  25.50 C",                                              // no degree sign
        "Temp :  25,50 \u00b0C",                                        // decimal comma
        "Temp :     nan \u00b0C",                                       // nan padded to 7
        "Temp :    .50 \u00b0C",                                        // no integer digit
        "Temp :\t25.50 \u00b0C",                                        // tab
        "Accel: X=   0.000  Y=   0.000",                                // truncated
        "Accel: X=   0.000  Y=   0.000  Z=   9.8",                      // truncated number
        "Accel: X=   0.000 Y=   0.000  Z=   9.807",                     // one blank
        "Gyro: X=   0.000  Y=   0.000  Z=   0.000",                     // no blank before the colon
        "Roll:   0.00\u00b0, Pitch:   0.00\u00b0, Yaw:   0.00",         // no final degree sign
        "Roll:   0.00\u00b0, Pitch:   0.00\u00b0, Yaw:   0.00\u00b0x",  // trailing text
        "roll:   0.00\u00b0, Pitch:   0.00\u00b0, Yaw:   0.00\u00b0",   // lower case
        "Temp :  25.50 \u00b0CTemp :  25.50 \u00b0C",                   // two lines run together
    });
    for (const std::string_view line : lines) {
        EXPECT_FALSE(view::ParseLine(line).has_value()) << "'" << line << "'";
    }
    EXPECT_FALSE(view::ParseLine(huge).has_value());
}

}  // namespace
