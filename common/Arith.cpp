#include "Arith.h"

#include <cmath>
#include <limits>

std::int64_t Round(double value) {
    // nearbyint honours the current rounding mode, which is round-to-nearest-even by default.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int64_t Trunc(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    std::int64_t q = product / c;
    const std::int64_t r = product % c;
    // Round half away from zero: compare twice the remainder with the divisor.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<std::int64_t>(c) : c))
        q += ((product < 0) != (c < 0)) ? -1 : 1;
    if (q > std::numeric_limits<std::int32_t>::max() || q < std::numeric_limits<std::int32_t>::min())
        return -1;
    return static_cast<std::int32_t>(q);
}
