/*
 * Holds the number formatter to printf's output and the report lines to literal text. The
 * formatter is run beside snprintf over hand-picked, systematic and random values in several
 * formats, and the two strings must be equal. The line tests then fix labels, spacing, units and
 * widening, and the last one fills the buffer with the longest finite numbers.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter/angles.hpp"

namespace {

std::string fixed(double v, int width, int precision) {
    // PutFixed needs room for 320 characters, and 400 leaves some to spare.
    std::array<char, 400> buf{};
    const char* end = report::PutFixed(buf.data(), v, width, precision);
    return {static_cast<const char*>(buf.data()), end};
}

std::string printfFixed(double v, int width, int precision) {
    std::array<char, 400> buf{};
    // snprintf returns the full length even when it cuts the text, so the buffer must hold the
    // longest value. -DBL_MAX with three decimals takes 314 characters.
    const int n = std::snprintf(buf.data(), buf.size(), "%*.*f", width, precision, v);
    return {buf.data(), static_cast<std::size_t>(n)};
}

// Values where a formatter most easily parts from printf: ties and near-ties
// at the last printed digit, negative zero and tiny negatives, field-width
// boundaries, huge values, non-finite values.
std::vector<double> awkwardValues() {
    std::vector<double> v{0.0,
                          -0.0,
                          0.005,
                          -0.005,
                          0.0005,
                          -0.0005,
                          0.125,
                          -0.125,
                          0.375,
                          2.675,
                          1.005,
                          1.0005,
                          -1.0005,
                          0.0049999,
                          -0.0004,
                          -0.004,
                          9.80665,
                          -9.80665,
                          25.5,
                          36.53,
                          999.995,
                          -99.995,
                          -99.9949,
                          999.9995,
                          -999.9995,
                          9999.9995,
                          1e15,
                          -1e15,
                          1e300,
                          DBL_MAX,
                          -DBL_MAX,
                          DBL_MIN,
                          -DBL_MIN,
                          5e-324,
                          -5e-324,
                          std::numbers::pi,
                          180.0,
                          -180.0,
                          90.0,
                          -90.0,
                          0.1,
                          0.7,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
    // Exact binary ties at two and three decimals: k/8 and k/1024 hit x.xx5 exactly for some k.
    for (int k = -2000; k <= 2000; ++k) {
        // 0.125 (k = 1) is an exact tie at two decimals and must round to even as printf does,
        // giving 0.12.
        v.push_back(k / 8.0);
        // k = 64 gives 0.0625, an exact tie at three decimals that must print as 0.062.
        v.push_back(k / 1024.0);
        // Most of these decimal halves have no exact double and lie slightly above or below the
        // tie, so rounding has to use the stored value.
        v.push_back(k / 1000.0 + 0.0005);
        // The closest doubles on either side of each multiple of 0.005. Around 0.005 itself, the
        // upper one must print as 0.01 and the lower one as 0.00.
        v.push_back(std::nextafter(k / 200.0, 1e9));
        v.push_back(std::nextafter(k / 200.0, -1e9));
    }
    // The fixed seed repeats the same values on each run with the same library, so a mismatch can
    // be reproduced.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> small(-200.0, 200.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        v.push_back(small(rng));
        // Scaling by 2^-30 to 2^30 spreads the magnitudes from tiny fractions to about 2.1e11.
        v.push_back(std::ldexp(small(rng), exponent(rng)));
    }
    return v;
}

TEST(PutFixed, MatchesPrintfDigitForDigit) {
    // The first two are the formats of the report lines. Width 0 never pads, and precision 0
    // prints no decimal point.
    const auto formats = std::to_array<std::pair<int, int>>({{6, 2}, {8, 3}, {0, 2}, {12, 0}});
    for (const double v : awkwardValues()) {
        for (const auto& [width, precision] : formats) {
            // ASSERT stops at the first mismatch, and the hexfloat output gives the exact value to
            // try again.
            ASSERT_EQ(fixed(v, width, precision), printfFixed(v, width, precision))
                << "value " << std::hexfloat << v << " as %" << width << "." << precision << "f";
        }
    }
}

TEST(Lines, TemperatureLine) {
    report::LineBuffer buf;
    // The literal is split before the C because a hex escape takes every hex digit that follows,
    // and \xB0C would be read as one character.
    EXPECT_EQ(report::TempLine(buf, 25.5),
              "Temp :  25.50 \xC2\xB0"
              "C\n");
    EXPECT_EQ(report::TempLine(buf, 0),
              "Temp :   0.00 \xC2\xB0"
              "C\n");
    EXPECT_EQ(report::TempLine(buf, -521 / 340.0 + 36.53),
              "Temp :  35.00 \xC2\xB0"
              "C\n");  // 34.9976
    EXPECT_EQ(report::TempLine(buf, -123456.0),
              "Temp : -123456.00 \xC2\xB0"
              "C\n");  // widened, never cut
}

TEST(Lines, AccelerationAndRateLines) {
    report::LineBuffer buf;
    // -0.0004 rounds to zero but keeps its minus sign, as in printf.
    EXPECT_EQ(report::AccelLine(buf, {0, -0.0004, 9.80665}), "Accel: X=   0.000  Y=  -0.000  Z=   9.807\n");
    EXPECT_EQ(report::AccelLine(buf, {-156.9064, 156.9064, 0}),
              "Accel: X=-156.906  Y= 156.906  Z=   0.000\n");
    // Numbers longer than the eight-character field push the rest of the line to the right and
    // lose no digits.
    EXPECT_EQ(report::AccelLine(buf, {123456.5, 0, -1234567.25}),
              "Accel: X=123456.500  Y=   0.000  Z=-1234567.250\n");
    // 180 degrees converted to radians is pi, hence 3.142.
    EXPECT_EQ(report::GyroLine(buf, {180 * filter::DegToRad, -180 * filter::DegToRad, 0}),
              "Gyro : X=   3.142  Y=  -3.142  Z=   0.000\n");
}

TEST(Lines, AttitudeLine) {
    report::LineBuffer buf;
    using filter::ToDegrees;
    const double pi = std::numbers::pi;
    EXPECT_EQ(report::AttitudeLine(buf, ToDegrees(pi / 2), ToDegrees(-pi / 2), ToDegrees(pi)),
              "Roll:  90.00\xC2\xB0, Pitch: -90.00\xC2\xB0, Yaw: 180.00\xC2\xB0\n");
    // -180.00 takes seven characters and widens its field of six. The pitch is already in degrees,
    // and -1.75 rad is about -100.268 degrees.
    EXPECT_EQ(report::AttitudeLine(buf, ToDegrees(-pi), -0.0001, ToDegrees(-1.75)),
              "Roll: -180.00\xC2\xB0, Pitch:  -0.00\xC2\xB0, Yaw: -100.27\xC2\xB0\n");
    EXPECT_EQ(report::AttitudeLine(buf, 0, 0, 0),
              "Roll:   0.00\xC2\xB0, Pitch:   0.00\xC2\xB0, Yaw:   0.00\xC2\xB0\n");
}

TEST(Lines, WorstCaseValuesFitTheBuffer) {
    report::LineBuffer buf;
    const double big = -DBL_MAX;
    const auto accel = report::AccelLine(buf, {big, big, big});
    // Seven for the label, three times "X=" plus 314 characters, two separators of two blanks and
    // the line feed: 960 of the 1024 available.
    EXPECT_EQ(accel.size(), 7 + 3 * (2 + 314) + 2 * 2 + 1);
    EXPECT_EQ(accel.back(), '\n');
    const auto att = report::AttitudeLine(buf, big, big, big);
    EXPECT_EQ(att.back(), '\n');
    // The degree signs take two bytes each in UTF-8. With 313 characters per number and 29 bytes
    // of text this line comes to 968.
    EXPECT_LE(att.size(), buf.size());
}

}  // namespace
