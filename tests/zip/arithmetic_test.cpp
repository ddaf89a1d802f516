/*
 * Checks PercentOf and PercentOf64 against tables of total, done and expected percentage. Exact
 * halves round to the even neighbour, results above 100 are capped at 100, a total of zero or
 * below gives 0, and negative done values are returned without a lower cap.
 */
#include "zip/arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vrln {
namespace {

// Traced: 1 of 8 is 12.5 and gives 12, 7 of 8 is 87.5 and gives 88, -3 of 200 is -1.5 and gives
// -2, and -1 of 200 is -0.5 and gives 0.
TEST(Arithmetic, PercentOfRoundsHalvesToEvenAndCaps) {
    struct Case {
        int32_t Total, Done, Percent;
    } cases[] = {
        {8, 1, 12},
        {8, 3, 38},
        {8, 5, 62},
        {8, 7, 88},  // halves to even
        {1000, 995, 100},
        {1000, 994, 99},
        {3, 1, 33},
        {3, 2, 67},
        {0, 5, 0},
        {-4, 2, 0},
        {10, 50, 100},
        {10, 0, 0},
        {200, -1, 0},
        {200, -3, -2},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() / 2, 50},
        {1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentOf(c.Total, c.Done), c.Percent) << c.Total << ", " << c.Done;
}

// 2^62 minus one byte still rounds up to 100, while max/200 of the int64 maximum is just under
// half a percent and gives 0.
TEST(Arithmetic, PercentOf64CoversSizesBeyond32Bits) {
    constexpr int64_t gb = int64_t{1} << 30;
    struct Case {
        int64_t Total, Done, Percent;
    } cases[] = {
        {8 * gb, gb, 12},
        {8 * gb, 3 * gb, 38},
        {int64_t{1} << 62, (int64_t{1} << 62) - 1, 100},
        {6 * gb, 5 * gb, 83},
        {0, gb, 0},
        {gb, 4 * gb, 100},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() / 200, 0},
        {1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentOf64(c.Total, c.Done), c.Percent) << c.Total << ", " << c.Done;
}

}  // namespace
}  // namespace vrln
