// The Range field of a download (RFC 9110 14.2): one range of bytes, so
// that an interrupted download resumes (curl -C -). Anything else the field
// may say (other units, several ranges, nonsense) is ignored and the whole
// file sent, as the RFC allows.
#pragma once

#include <cstdint>
#include <string_view>

namespace view {

enum class RangeKind : std::uint8_t {
    Whole,          // 200 with the whole file
    Part,           // 206 with bytes [First, Last]
    Unsatisfiable,  // 416: the range begins beyond the file
};

struct ByteRange {
    RangeKind Kind = RangeKind::Whole;
    std::uint64_t First = 0;
    std::uint64_t Last = 0;  // inclusive
};

// What field (the Range value, empty when absent) asks of a file of size
// bytes.
ByteRange ParseRange(std::string_view field, std::uint64_t size);

}  // namespace view
