#include "view/server/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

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

// Takes one printed number from the front of rest, in one pass: blanks that
// pad it to width, then "-"?, and either digits "." precision digits (no
// leading zero) or nan/inf. A number without padding may be wider than
// width, never narrower.
std::optional<Number> takeNumber(std::string_view& rest, std::size_t width, std::size_t precision) {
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
            return std::nullopt;
        }
        value = word[0] == 'n' ? std::numeric_limits<double>::quiet_NaN()
                               : std::numeric_limits<double>::infinity();
        p += 3;
    } else {
        const char* const digits = p;
        std::uint64_t m = 0;
        p = takeDigits(p, end, m);
        const auto integer = static_cast<std::size_t>(p - digits);
        if (integer == 0 || integer > MaxIntegerDigits || (integer > 1 && *digits == '0') || p == end ||
            *p != '.') {
            return std::nullopt;
        }
        const char* const fraction = ++p;
        p = takeDigits(p, end, m);
        if (static_cast<std::size_t>(p - fraction) != precision) {
            return std::nullopt;
        }
        if (integer + precision <= ExactDigits) {
            // One integer, one division: both exact, so the quotient is the
            // double nearest the decimal, as from_chars would give it.
            value = static_cast<double>(m) / PowersOfTen[precision];
        } else if (std::from_chars(digits, p, value, std::chars_format::fixed).ec != std::errc{}) {
            return std::nullopt;  // out of a double's range: not something the monitor prints
        }
    }
    const auto used = static_cast<std::size_t>(p - start);
    if (text > start ? used != width : used < width) {  // padded: exactly width
        return std::nullopt;
    }
    rest.remove_prefix(used);
    return Number{.Text = std::string_view(text, static_cast<std::size_t>(p - text)),
                  .Value = negative ? -value : value};
}

bool takeText(std::string_view& rest, std::string_view text) {
    if (!rest.starts_with(text)) {
        return false;
    }
    rest.remove_prefix(text.size());
    return true;
}

}  // namespace

std::optional<Line> ParseLine(std::string_view text) {
    // The first letter tells which line it can be.
    std::size_t which = 0;
    switch (text.empty() ? '\0' : text[0]) {
        case 'T': which = 0; break;
        case 'A': which = 1; break;
        case 'G': which = 2; break;
        case 'R': which = 3; break;
        default: return std::nullopt;
    }
    const Format& f = Formats[which];
    std::string_view rest = text;
    if (!takeText(rest, f.Texts[0])) {
        return std::nullopt;
    }
    Line line{.Kind = f.Kind, .Count = f.Count};
    for (std::size_t k = 0; k < f.Count; ++k) {
        const auto n = takeNumber(rest, f.Width, f.Precision);
        if (!n || !takeText(rest, f.Texts[k + 1])) {
            return std::nullopt;
        }
        line.Numbers[k] = *n;
    }
    if (!rest.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace view
