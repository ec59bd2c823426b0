// Unix time as the view writes it everywhere (the live messages, the
// recorded rows, the events' files): seconds with three decimals, from a
// whole count of milliseconds, without allocating.
#pragma once

#include <cstddef>
#include <span>

namespace view {

// Formats unix (negative as 0) as "seconds.mmm" into out; its length.
std::size_t FormatTime(std::span<char, 24> out, double unix);

}  // namespace view
