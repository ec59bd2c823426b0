#include "view/server/outputs/fixed_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

namespace view {

namespace {

constexpr std::array<std::uint64_t, MaxFixedDecimals + 1> Scale{1, 10, 100, 1000};

// Magnitudes below 2^40 take the integer path: their 53-bit significand
// times 1000 stays below 2^63, and their exponent is negative.
constexpr int FastExponentLimit = 40;

// n / 10^Decimals with Decimals decimals at p; the end of it.
template <int Decimals>
char* putScaled(char* p, std::uint64_t n) {
    constexpr std::uint64_t scale = Scale[Decimals];
    std::uint64_t whole = n / scale;
    if (whole < 1000) {  // the usual: at most three digits before the point
        if (whole >= 100) {
            *p++ = static_cast<char>('0' + whole / 100);
        }
        if (whole >= 10) {
            *p++ = static_cast<char>('0' + whole / 10 % 10);
        }
        *p++ = static_cast<char>('0' + whole % 10);
    } else {
        p = std::to_chars(p, p + 24, whole).ptr;
    }
    if constexpr (Decimals > 0) {
        *p++ = '.';
        std::uint64_t rest = n % scale;
        for (int k = Decimals - 1; k >= 0; --k, rest /= 10) {
            p[k] = static_cast<char>('0' + rest % 10);
        }
        p += Decimals;
    }
    return p;
}

}  // namespace

char* PutFixedDecimals(char* p, double value, int decimals) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    // value = significand * 2^exponent, exactly.
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    if (biased == 0x7FF || exponent + 53 > FastExponentLimit) {
        return std::to_chars(p, p + 320, value, std::chars_format::fixed, decimals).ptr;
    }
    const std::uint64_t significand =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (biased == 0 ? 0 : std::uint64_t{1} << 52);
    const std::uint64_t scale = Scale[static_cast<std::size_t>(decimals)];
    // The magnitude times 10^decimals is significand * scale * 2^exponent:
    // rounded to an integer, half to even.
    const std::uint64_t scaled = significand * scale;
    std::uint64_t n = 0;
    if (exponent > -64) {
        const int shift = -exponent;
        n = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (n & 1) != 0)) {
            ++n;
        }
    }  // else below half a unit of the last decimal: 0
    if ((bits >> 63) != 0) {
        *p++ = '-';
    }
    switch (decimals) {
        case 0: return putScaled<0>(p, n);
        case 1: return putScaled<1>(p, n);
        case 2: return putScaled<2>(p, n);
        default: return putScaled<3>(p, n);
    }
}

}  // namespace view
