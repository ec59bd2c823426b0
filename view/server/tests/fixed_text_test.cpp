// Numbers with a fixed count of decimals: printf's digits, sign and rounding
// of the exact value, checked against std::to_chars.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "view/server/outputs/fixed_text.hpp"

namespace {

std::string fixed(double v, int decimals) {
    std::array<char, 320> buf{};
    return {buf.data(), view::PutFixedDecimals(buf.data(), v, decimals)};
}

std::string reference(double v, int decimals) {
    std::array<char, 320> buf{};
    return {buf.data(),
            std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals).ptr};
}

TEST(FixedText, WritesPrintfsDigits) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double Value;
        int Decimals;
        std::string_view Text;
    };
    const auto cases = std::to_array<Case>({
        {0.0, 2, "0.00"},
        {-0.0, 2, "-0.00"},
        {-0.004, 2, "-0.00"},  // a negative number that rounds to zero keeps its sign
        {0.125, 2, "0.12"},    // exactly half: to even
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.005, 2, "0.01"},  // the double lies just above 0.005
        {0.015, 2, "0.01"},  // and this one just below 0.015
        {179.995, 2, "180.00"},
        {-7.1, 2, "-7.10"},
        {9.683, 3, "9.683"},
        {1e-320, 3, "0.000"},                  // subnormal
        {1e20, 1, "100000000000000000000.0"},  // past the integer path
        {std::nan(""), 2, "nan"},
        {-inf, 2, "-inf"},
    });
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.Value, c.Decimals), c.Text) << c.Value;
    }
}

// Doubles of every kind, those near a tie above all: as to_chars writes them.
TEST(FixedText, MatchesToCharsOnManyValues) {
    std::mt19937_64 rng(7);
    for (int decimals = 0; decimals <= view::MaxFixedDecimals; ++decimals) {
        for (int i = 0; i < 100'000; ++i) {
            double v = 0;
            switch (i % 3) {
                case 0: v = std::bit_cast<double>(rng()); break;
                case 1:  // a multiple of half the last decimal, or one step beside it
                    v = static_cast<double>(static_cast<std::int64_t>(rng() % 4'000'001) - 2'000'000) /
                        (2 * std::pow(10.0, decimals));
                    v = i % 2 == 0 ? v : std::nextafter(v, (i % 4 == 1) ? 1e9 : -1e9);
                    break;
                default:
                    v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 70));
                    break;
            }
            ASSERT_EQ(fixed(v, decimals), reference(v, decimals)) << v << " " << decimals;
        }
    }
}

}  // namespace
