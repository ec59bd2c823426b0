/*
 * Rounds Unix time to milliseconds once and takes both seconds and decimals from that count, so
 * that a carry reaches the seconds: 1.9996 gives 2000 and prints 2.000.
 */
#include "view/server/outputs/time_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace view {

std::uint64_t UnixMillis(double unix) {
    return static_cast<std::uint64_t>(std::llround(std::max(unix, 0.0) * 1000));
}

char* PutMillis(char* p, std::uint64_t ms) {
    const std::uint64_t frac = ms % 1000;
    *p++ = static_cast<char>('0' + frac / 100);
    *p++ = static_cast<char>('0' + frac / 10 % 10);
    *p++ = static_cast<char>('0' + frac % 10);
    return p;
}

std::size_t FormatTime(std::span<char, 24> out, double unix) {
    char* const begin = out.data();
    const std::uint64_t ms = UnixMillis(unix);
    // At most 17 digits, so the point and decimals still fit in 24.
    char* p = std::to_chars(begin, begin + out.size(), ms / 1000).ptr;
    *p++ = '.';
    return static_cast<std::size_t>(PutMillis(p, ms) - begin);
}

}  // namespace view
