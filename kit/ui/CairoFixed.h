#pragma once

#include <cstdint>
#include <cstring>

namespace kit {

// A double in cairo's fixed point with `FractionBits` bits after the point (8 for the coordinates
// of its paths, 16 for the numbers it hands pixman), converted as cairo converts it: the low bits
// of the double after adding 1.5 * 2^(52 - FractionBits), which rounds to the nearest, ties to
// even. Whoever works out pixels as cairo would must start from the very same numbers.
template <int FractionBits>
std::int32_t cairoFixed(double d) {
    static_assert(FractionBits > 0 && FractionBits < 32);
    const double sum = d + 1.5 * static_cast<double>(std::int64_t{1} << (52 - FractionBits));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

}  // namespace kit
