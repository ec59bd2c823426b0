/*
 * Holds view::ParseLine to being the exact inverse of the monitor's formatters in report: it must
 * accept what they print, with the same texts and values, and refuse everything else. The first
 * test sends extreme values through the formatters and back, and two more use lines written by
 * hand. The last changes printed lines at random and lets the formatter itself decide whether each
 * result is legal. The formatters write into a shared buffer and return a view of it, so a line
 * must be used or copied before the next one is printed.
 */
#include "view/server/input/parse.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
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
        // The line is a view into buf, so each check has to finish before the next formatter call
        // refills it. A failed ASSERT leaves only this lambda, and the remaining kinds are still
        // checked.
        const auto check = [&](std::string_view line, view::LineKind kind, std::size_t count, int precision) {
            const auto parsed = view::ParseLine(line.substr(0, line.size() - 1));  // without the line feed
            ASSERT_TRUE(parsed.has_value()) << line;
            EXPECT_EQ(parsed->Kind, kind) << line;
            ASSERT_EQ(parsed->Count, count) << line;
            // The longest text is that of -DBL_MAX: a sign, 309 digits, a point and three decimals
            // make 314 characters.
            std::array<char, 400> text{};
            // Both arguments are evaluated before the string is built, so PutFixed has filled the
            // buffer by the time it is read. The result has no padding, as the parsed Text must
            // have none either.
            const std::string want(text.data(), report::PutFixed(text.data(), v, 0, precision));
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(parsed->Numbers[k].Text, want) << line;
                const double got = parsed->Numbers[k].Value;
                // NaN compares unequal to itself, so it needs its own branch.
                if (std::isnan(v)) {
                    EXPECT_TRUE(std::isnan(got)) << line;
                } else {
                    // The expected value is that of the printed text, not v: -156.9064 is printed
                    // with three decimals as -156.906, and that is all a reader can recover.
                    EXPECT_EQ(got, std::stod(want)) << line;
                    // 0.0 and -0.0 compare equal, so the sign needs a check of its own. It matters
                    // for -0.0 and for -0.0004, which rounds to zero.
                    EXPECT_EQ(std::signbit(got), std::signbit(std::stod(want))) << line;
                }
            }
        };
        // The last two arguments are how many numbers the line holds and how many decimals each
        // has: two for temperature and attitude, three for acceleration and rate.
        check(report::TempLine(buf, v), view::LineKind::Temp, 1, 2);
        check(report::AccelLine(buf, {v, v, v}), view::LineKind::Accel, 3, 3);
        check(report::GyroLine(buf, {v, v, v}), view::LineKind::Gyro, 3, 3);
        check(report::AttitudeLine(buf, v, v, v), view::LineKind::Attitude, 3, 2);
    }
}

TEST(ParseLine, DifferentValuesLandInTheirPlaces) {
    // The third number has 11 characters and so outgrows its field of 8, which is legal: the width
    // is a minimum. Its fraction, .125, is exact in binary, so the value can be compared with ==.
    const auto line = view::ParseLine("Accel: X=  -1.250  Y=   0.000  Z=1234567.125");
    // If parsing fails, this falls back to an empty Line and the comparisons below report it, with
    // no access to a missing value.
    const auto numbers = line.value_or(view::Line{}).Numbers;
    EXPECT_EQ(numbers[0].Text, "-1.250");
    EXPECT_EQ(numbers[1].Text, "0.000");
    EXPECT_EQ(numbers[2].Text, "1234567.125");
    EXPECT_EQ(numbers[2].Value, 1234567.125);
}

TEST(ParseLine, RejectsAnythingElse) {
    // The form is valid, so only the size can refuse it: 310 nines exceed the largest double,
    // about 1.8e308.
    const std::string huge =
        "Temp : " + std::string(310, '9') + ".00 \u00b0C";  // more digits than a double has
    // These are near misses, most of them one small departure from a line the monitor prints, so a
    // parser that is lenient about blanks, signs or decimals fails here.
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

// Lines of the usual length, each number exactly as wide as its field, with
// one character changed: read when, and only when, the line is what the
// monitor prints for the numbers in its fields, and then with those numbers.
TEST(ParseLine, ReadsAChangedLineOnlyIfTheMonitorCouldPrintIt) {
    struct Kind {
        // The lambdas in the table capture nothing, so they convert to this plain function pointer
        // and give the four formatters one common signature.
        std::string_view (*Print)(report::LineBuffer&, const std::array<double, 3>&);
        // Offsets count bytes, and the degree sign takes two in UTF-8. For attitude, the first
        // field ends at 12, the sign at 14, and ", Pitch: " adds nine, which gives 23.
        std::array<std::size_t, 3> Fields;  // where each number's field starts
        std::size_t Count;
        std::size_t Width;
    };
    const auto kinds = std::to_array<Kind>({
        {[](report::LineBuffer& b, const std::array<double, 3>& v) { return report::TempLine(b, v[0]); },
         {7, 0, 0},
         1,
         6},
        {[](report::LineBuffer& b, const std::array<double, 3>& v) {
             return report::AccelLine(b, {v[0], v[1], v[2]});
         },
         {9, 21, 33},
         3,
         8},
        {[](report::LineBuffer& b, const std::array<double, 3>& v) {
             return report::GyroLine(b, {v[0], v[1], v[2]});
         },
         {9, 21, 33},
         3,
         8},
        {[](report::LineBuffer& b, const std::array<double, 3>& v) {
             return report::AttitudeLine(b, v[0], v[1], v[2]);
         },
         {6, 23, 38},
         3,
         6},
    });
    // Mostly characters that occur in numbers, padding, "nan" and "inf", so that many changes give
    // lines that are still legal or nearly so. 'x' and '+' belong in no printed number.
    constexpr std::string_view alphabet = " -.0123456789nafix+";
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    report::LineBuffer buf{};
    for (const Kind& kind : kinds) {
        const std::string_view printed = kind.Print(buf, {-1.5, 12.25, 0.125});
        // A copy is needed because printed points into buf, which the reprint in the loop below
        // overwrites.
        const std::string usual(printed.substr(0, printed.size() - 1));
        for (int i = 0; i < 5000; ++i) {
            std::string line = usual;
            // The new character may equal the old one. The line is then unchanged and must still
            // be accepted.
            line[rng() % line.size()] = alphabet[rng() % alphabet.size()];
            // What the fields hold, and the line the monitor would print for it.
            std::array<double, 3> values{};
            std::array<std::string_view, 3> texts{};
            bool numbers = true;
            for (std::size_t k = 0; k < kind.Count; ++k) {
                std::string_view field = std::string_view(line).substr(kind.Fields[k], kind.Width);
                // find_first_not_of gives npos for a field of blanks, and removing more than the
                // view holds is undefined; min limits it to the whole field.
                field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
                const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), values[k],
                                                       std::chars_format::fixed);
                // Reading must also stop exactly at the field's end. from_chars is content with a
                // valid beginning, so "12.2x" would otherwise pass as 12.2.
                numbers = numbers && ec == std::errc{} && end == field.data() + field.size();
                texts[k] = field;
            }
            const std::string_view again = kind.Print(buf, values);
            // Reprinting catches what from_chars tolerates. If " 12.25" becomes "012.25", it still
            // reads as 12.25 but is printed with a blank, so the lines differ and ParseLine must
            // refuse it. If it becomes " 12.35", the reprint matches and it must be accepted.
            const bool printable = numbers && again.substr(0, again.size() - 1) == line;
            const auto parsed = view::ParseLine(line);
            ASSERT_EQ(parsed.has_value(), printable) << "'" << line << "'";
            // A line that was rightly refused has no numbers to compare, so the condition on
            // parsed skips the loop.
            for (std::size_t k = 0; parsed && k < kind.Count; ++k) {
                EXPECT_EQ(parsed->Numbers[k].Text, texts[k]) << line;
                EXPECT_EQ(std::isnan(parsed->Numbers[k].Value), std::isnan(values[k])) << line;
                if (!std::isnan(values[k])) {
                    EXPECT_EQ(parsed->Numbers[k].Value, values[k]) << line;
                    EXPECT_EQ(std::signbit(parsed->Numbers[k].Value), std::signbit(values[k])) << line;
                }
            }
        }
    }
}

}  // namespace
