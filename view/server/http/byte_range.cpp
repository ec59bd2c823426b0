/*
 * Turns a Range value and a file's size into the bytes to send, with both ends inside the file.
 */
#include "view/server/http/byte_range.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "view/server/http/http.hpp"

namespace view {

namespace {

// Digits only: an empty text, a sign or a number beyond 64 bits gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

ByteRange ParseRange(std::string_view field, std::uint64_t size) {
    constexpr std::string_view unit = "bytes=";
    if (!field.starts_with(unit)) {
        return {};
    }
    const std::string_view wanted = TrimBlanks(field.substr(unit.size()));
    const std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos || wanted.find(',') != std::string_view::npos) {
        return {};
    }
    const auto first = number(TrimBlanks(wanted.substr(0, dash)));
    const auto last = number(TrimBlanks(wanted.substr(dash + 1)));
    if (!first) {  // "-N": the last N bytes
        if (!last || dash != 0) {
            return {};
        }
        if (*last == 0 || size == 0) {
            return {.Kind = RangeKind::Unsatisfiable};
        }
        // min keeps the subtraction from wrapping: of 1000 bytes, "-200" gives 800 to 999 and
        // "-5000" gives 0 to 999.
        return {.Kind = RangeKind::Part, .First = size - std::min(*last, size), .Last = size - 1};
    }
    // last is also empty when its text is no number; only a missing one, as in "5-", means up to
    // the end.
    if (!last && !TrimBlanks(wanted.substr(dash + 1)).empty()) {
        return {};
    }
    if (last && *last < *first) {
        return {};
    }
    // An empty file always ends here, so size - 1 below cannot wrap. Of 1000 bytes, "900-5000"
    // gives 900 to 999.
    if (*first >= size) {
        return {.Kind = RangeKind::Unsatisfiable};
    }
    return {.Kind = RangeKind::Part, .First = *first, .Last = last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace view
