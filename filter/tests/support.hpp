// Readable failure output and bit-exact comparison for the filter's values.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include "filter/madgwick.hpp"

namespace filter {

// Hex floats, so that a one-ulp difference shows.
inline void PrintTo(const Quaternion& q, std::ostream* os) {
    *os << std::hexfloat << "(W " << q.W << ", X " << q.X << ", Y " << q.Y << ", Z " << q.Z << ")"
        << std::defaultfloat;
}

inline void PrintTo(const Euler& e, std::ostream* os) {
    *os << std::hexfloat << "(roll " << e.Roll << ", pitch " << e.Pitch << ", yaw " << e.Yaw << ")"
        << std::defaultfloat;
}

}  // namespace filter

namespace filter_test {

// Same bits: tells +0 from -0 and matches a NaN with the same NaN.
inline bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool SameBits(const filter::Quaternion& a, const filter::Quaternion& b) {
    return SameBits(a.W, b.W) && SameBits(a.X, b.X) && SameBits(a.Y, b.Y) && SameBits(a.Z, b.Z);
}

}  // namespace filter_test
