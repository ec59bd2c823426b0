// A number with a fixed count of decimals, as printf's "%.Nf" writes it (and
// std::to_chars with that precision): the decimals rounded from the double's
// exact value, half to even, "-" before a negative number, also one that
// rounds to zero. Ordinary values take a few integer steps; very large ones
// and nan or inf go through std::to_chars. No allocation.
#pragma once

namespace view {

// The most decimals PutFixedDecimals writes.
inline constexpr int MaxFixedDecimals = 3;

// Writes value with decimals (0 to MaxFixedDecimals) decimals at p; the end
// of it. p must have room for 320 characters.
char* PutFixedDecimals(char* p, double value, int decimals);

}  // namespace view
