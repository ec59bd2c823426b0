// Unix time as the view writes it everywhere (the live messages, the
// recorded rows, the events' files): seconds with three decimals, from a
// whole count of milliseconds, without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace view {

// unix (negative as 0) in whole milliseconds, to the nearest.
std::uint64_t UnixMillis(double unix);

// Writes the milliseconds of ms past its whole second as three digits at p;
// the end of them.
char* PutMillis(char* p, std::uint64_t ms);

// Formats unix as "seconds.mmm" (UnixMillis's) into out; its length.
std::size_t FormatTime(std::span<char, 24> out, double unix);

}  // namespace view
