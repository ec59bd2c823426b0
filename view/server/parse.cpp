#include "view/server/parse.hpp"

#include <charconv>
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

std::size_t digitsAt(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n])) {
        ++n;
    }
    return n;
}

// Takes one printed number from the front of rest: blanks that pad it to
// width, then "-"?, and either digits "." precision digits (no leading zero)
// or nan/inf. A number without padding may be wider than width, never
// narrower.
std::optional<Number> takeNumber(std::string_view& rest, std::size_t width, std::size_t precision) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') {
        ++i;
    }
    const std::size_t blanks = i;
    const bool negative = i < rest.size() && rest[i] == '-';
    i += negative ? 1 : 0;
    const std::string_view tail = rest.substr(i);
    double value = 0;
    if (tail.starts_with("nan") || tail.starts_with("inf")) {
        value = tail[0] == 'n' ? std::numeric_limits<double>::quiet_NaN()
                               : std::numeric_limits<double>::infinity();
        i += 3;
    } else {
        const std::size_t integer = digitsAt(rest, i);
        if (integer == 0 || integer > MaxIntegerDigits || (integer > 1 && rest[i] == '0')) {
            return std::nullopt;
        }
        const std::size_t point = i + integer;
        if (point >= rest.size() || rest[point] != '.' || digitsAt(rest, point + 1) != precision) {
            return std::nullopt;
        }
        if (integer + precision <= ExactDigits) {
            // The digits as one integer, then one division: both exact, so
            // the quotient is the double nearest the decimal, as from_chars
            // would give it.
            std::uint64_t m = 0;
            for (std::size_t k = i; k < point + 1 + precision; ++k) {
                if (k != point) {
                    m = m * 10 + static_cast<std::uint64_t>(rest[k] - '0');
                }
            }
            value = static_cast<double>(m) / PowersOfTen[precision];
        } else {
            const auto [end, ec] = std::from_chars(rest.data() + i, rest.data() + point + 1 + precision,
                                                   value, std::chars_format::fixed);
            if (ec != std::errc{}) {
                return std::nullopt;  // out of a double's range: not something the monitor prints
            }
        }
        i = point + 1 + precision;
    }
    if (blanks > 0 ? i != width : i < width) {
        return std::nullopt;
    }
    const Number n{.Text = rest.substr(blanks, i - blanks), .Value = negative ? -value : value};
    rest.remove_prefix(i);
    return n;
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
    for (const Format& f : Formats) {
        std::string_view rest = text;
        if (!takeText(rest, f.Texts[0])) {
            continue;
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
    return std::nullopt;
}

}  // namespace view
