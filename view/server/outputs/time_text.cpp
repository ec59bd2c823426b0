#include "view/server/outputs/time_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace view {

std::size_t FormatTime(std::span<char, 24> out, double unix) {
    char* const begin = out.data();
    const auto ms = static_cast<std::uint64_t>(std::llround(std::max(unix, 0.0) * 1000));
    char* p = std::to_chars(begin, begin + out.size(), ms / 1000).ptr;
    *p++ = '.';
    const std::uint64_t frac = ms % 1000;
    *p++ = static_cast<char>('0' + frac / 100);
    *p++ = static_cast<char>('0' + frac / 10 % 10);
    *p++ = static_cast<char>('0' + frac % 10);
    return static_cast<std::size_t>(p - begin);
}

}  // namespace view
