/*
 * Checks that SanitizeDosDateTime clamps each packed DOS date and time field into its range on its
 * own, without checking the day against the month.
 */
#include "zip/dos_date_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vrln {
namespace {

// The date goes in the high 16 bits (years since 1980 from bit 9, month from bit 5, then day) and
// the time in the low 16 (hour from bit 11, minute from bit 5, then seconds halved), so a seconds
// field of 31 means 62 seconds.
uint32_t Pack(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t twoSeconds) {
    return ((year - 1980) << 9 | month << 5 | day) << 16 | hour << 11 | minute << 5 | twoSeconds;
}

TEST(DosDateTime, SanitizeDosDateTimeClampsFieldByField) {
    struct Case {
        const char* What;
        uint32_t In, Out;
    } cases[] = {
        {"valid", Pack(2024, 6, 15, 13, 45, 29), Pack(2024, 6, 15, 13, 45, 29)},
        {"all zero but day and month", Pack(1980, 1, 1, 0, 0, 0), Pack(1980, 1, 1, 0, 0, 0)},
        {"february 30 passes", Pack(2023, 2, 30, 0, 0, 0), Pack(2023, 2, 30, 0, 0, 0)},
        {"hour 31", Pack(2020, 3, 4, 31, 10, 5), Pack(2020, 3, 4, 23, 10, 5)},
        {"minute 63", Pack(2020, 3, 4, 5, 63, 5), Pack(2020, 3, 4, 5, 59, 5)},
        {"second 60 stored as 29", Pack(2020, 3, 4, 5, 6, 30), Pack(2020, 3, 4, 5, 6, 29)},
        {"second 62", Pack(2020, 3, 4, 5, 6, 31), Pack(2020, 3, 4, 5, 6, 29)},
        {"month 0", Pack(2020, 0, 4, 5, 6, 7), Pack(2020, 1, 4, 5, 6, 7)},
        {"month 15", Pack(2020, 15, 4, 5, 6, 7), Pack(2020, 12, 4, 5, 6, 7)},
        {"day 0", Pack(2020, 7, 0, 5, 6, 7), Pack(2020, 7, 1, 5, 6, 7)},
        {"year 2107", Pack(2107, 7, 9, 5, 6, 7), Pack(2099, 7, 9, 5, 6, 7)},
        {"zero", 0, Pack(1980, 1, 1, 0, 0, 0)},
        {"everything", 0xFFFFFFFF, Pack(2099, 12, 31, 23, 59, 29)},
    };
    // 0xFFFFFFFF unpacks to year 2107, month 15, day 31, hour 31, minute 63 and seconds field 31,
    // and each field is clamped separately.
    for (const Case& c : cases) EXPECT_EQ(SanitizeDosDateTime(c.In), c.Out) << c.What;
}

}  // namespace
}  // namespace vrln
