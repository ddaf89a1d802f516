#include "zip/arithmetic.h"

#include <cmath>
#include <limits>

namespace vrln {

namespace {

// Rounds to the nearest integer, halves to the even neighbour, whatever the floating
// point environment's rounding mode.
long double RoundHalfEven(long double x) {
    const long double lower = std::floor(x);
    const long double diff = x - lower;
    if (diff > 0.5L) return lower + 1;
    if (diff < 0.5L) return lower;
    return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

int64_t Percent(int64_t total, int64_t done) {
    if (total <= 0) return 0;
    const long double rounded =
        RoundHalfEven(static_cast<long double>(done) * 100.0L / static_cast<long double>(total));
    // Only a negative Done can reach below the 64-bit range; the cap handles the top.
    if (rounded < static_cast<long double>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    if (rounded > 100.0L) return 100;
    return static_cast<int64_t>(rounded);
}

}  // namespace

int64_t Int64Min(int64_t A, int64_t B) { return A < B ? A : B; }

int64_t Int64Max(int64_t A, int64_t B) { return A > B ? A : B; }

int32_t PercentOf(int32_t Total, int32_t Done) {
    const int64_t p = Percent(Total, Done);
    return p < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(p);
}

int64_t PercentOf64(int64_t Total, int64_t Done) { return Percent(Total, Done); }

}  // namespace vrln
