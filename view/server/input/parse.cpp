#include "view/server/input/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace view {

namespace {

// The words around the numbers of one kind of line, and how each number is
// printed (printf's %<width>.<precision>f).
struct Format {
    LineKind Kind;
    std::size_t Count;
    std::array<std::string_view, 4> Texts;  // before the first number, between them, after the last
    std::size_t Width;
    std::size_t Precision;
};

constexpr std::array<Format, 4> Formats{{
    {LineKind::Temp, 1, {"Temp : ", " \u00b0C"}, 6, 2},
    {LineKind::Accel, 3, {"Accel: X=", "  Y=", "  Z=", ""}, 8, 3},
    {LineKind::Gyro, 3, {"Gyro : X=", "  Y=", "  Z=", ""}, 8, 3},
    {LineKind::Attitude, 3, {"Roll: ", "\u00b0, Pitch: ", "\u00b0, Yaw: ", "\u00b0"}, 6, 2},
}};

// The most integer digits a double has when printed in full.
constexpr std::size_t MaxIntegerDigits = 309;

// Numbers of up to 15 digits are integers below 2^53 once the point is
// dropped: exact in a double.
constexpr std::size_t ExactDigits = 15;
constexpr std::array<double, 4> PowersOfTen{1, 10, 100, 1000};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits from p on, appending them to m (which wraps past 19 digits;
// only numbers of at most ExactDigits use it).
const char* takeDigits(const char* p, const char* end, std::uint64_t& m) {
    while (p < end && isDigit(*p)) {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

// Takes one printed number from the front of rest into out, in one pass:
// blanks that pad it to Width, then "-"?, and either digits "." Precision
// digits (no leading zero) or nan/inf. A number without padding may be
// wider than Width, never narrower. Made for each line's format, so that
// the compiler knows the widths, and inlined (it runs ten times a group).
template <std::size_t Width, std::size_t Precision>
[[gnu::always_inline]] inline bool takeNumber(std::string_view& rest, Number& out) {
    const char* const start = rest.data();
    const char* const end = start + rest.size();
    const char* p = start;
    while (p < end && *p == ' ') {
        ++p;
    }
    const char* const text = p;
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    double value = 0;
    if (p < end && !isDigit(*p)) {
        const std::string_view word(p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 3)));
        if (word != "nan" && word != "inf") {
            return false;
        }
        value = word[0] == 'n' ? std::numeric_limits<double>::quiet_NaN()
                               : std::numeric_limits<double>::infinity();
        p += 3;
    } else {
        const char* const digits = p;
        std::uint64_t m = 0;
        p = takeDigits(p, end, m);
        const auto integer = static_cast<std::size_t>(p - digits);
        if (integer == 0 || integer > MaxIntegerDigits || (integer > 1 && *digits == '0') ||
            end - p < static_cast<std::ptrdiff_t>(Precision + 1) || *p != '.') {
            return false;
        }
        ++p;
        for (std::size_t k = 0; k < Precision; ++k, ++p) {
            if (!isDigit(*p)) {
                return false;
            }
            m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        if (p < end && isDigit(*p)) {
            return false;  // more decimals than the format prints
        }
        if (integer + Precision <= ExactDigits) {
            // One integer, one division: both exact, so the quotient is the
            // double nearest the decimal, as from_chars would give it.
            value = static_cast<double>(m) / PowersOfTen[Precision];
        } else if (std::from_chars(digits, p, value, std::chars_format::fixed).ec != std::errc{}) {
            return false;  // out of a double's range: not something the monitor prints
        }
    }
    const auto used = static_cast<std::size_t>(p - start);
    if (text > start ? used != Width : used < Width) {  // padded: exactly Width
        return false;
    }
    rest.remove_prefix(used);
    out = Number{.Text = std::string_view(text, static_cast<std::size_t>(p - text)),
                 .Value = negative ? -value : value};
    return true;
}

bool takeText(std::string_view& rest, std::string_view text) {
    if (!rest.starts_with(text)) {
        return false;
    }
    rest.remove_prefix(text.size());
    return true;
}

// The numbers of a line of kind K and the words after each.
template <std::size_t K, std::size_t... I>
bool takeNumbers(std::string_view& rest, Line& line, std::index_sequence<I...> /*numbers*/) {
    constexpr Format f = Formats[K];
    return ((takeNumber<f.Width, f.Precision>(rest, line.Numbers[I]) && takeText(rest, f.Texts[I + 1])) &&
            ...);
}

template <std::size_t K>
std::optional<Line> parseAs(std::string_view text) {
    constexpr Format f = Formats[K];
    std::string_view rest = text;
    Line line{.Kind = f.Kind, .Count = f.Count};
    if (!takeText(rest, f.Texts[0]) || !takeNumbers<K>(rest, line, std::make_index_sequence<f.Count>()) ||
        !rest.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

std::optional<Line> ParseLine(std::string_view text) {
    // The first letter tells which line it can be.
    switch (text.empty() ? '\0' : text[0]) {
        case 'T': return parseAs<0>(text);
        case 'A': return parseAs<1>(text);
        case 'G': return parseAs<2>(text);
        case 'R': return parseAs<3>(text);
        default: return std::nullopt;
    }
}

}  // namespace view
