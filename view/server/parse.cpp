#include "view/server/parse.hpp"

#include <charconv>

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
    if (i < rest.size() && rest[i] == '-') {
        ++i;
    }
    const std::string_view tail = rest.substr(i);
    if (tail.starts_with("nan") || tail.starts_with("inf")) {
        i += 3;
    } else {
        const std::size_t integer = digitsAt(rest, i);
        if (integer == 0 || integer > MaxIntegerDigits || (integer > 1 && rest[i] == '0')) {
            return std::nullopt;
        }
        i += integer;
        if (i >= rest.size() || rest[i] != '.' || digitsAt(rest, i + 1) != precision) {
            return std::nullopt;
        }
        i += 1 + precision;
    }
    if (blanks > 0 ? i != width : i < width) {
        return std::nullopt;
    }
    Number n{.Text = rest.substr(blanks, i - blanks)};
    const char* first = n.Text.data();
    const char* last = first + n.Text.size();
    const auto [end, ec] = std::from_chars(first, last, n.Value, std::chars_format::fixed);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;  // out of a double's range: not something the monitor prints
    }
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
