/*
 * Checks the calendar conversions: day serials counted from 1899-12-30 with the time of day as the
 * fraction, packed DOS date-times, 100 ns file times counted from 1601, and Unix seconds read in
 * the local zone. kKnownDays anchors EncodeDate and DecodeDate, and a walk over every day from
 * year 1 to 9999 checks both directions. Later tests use EncodeDate and EncodeDateTime as their
 * reference values. PackDos builds DOS words field by field, so the expected bits never come from
 * the code under test.
 */
#include "platform/datetime.h"

#include <array>
#include <gtest/gtest.h>

#include "scoped_timezone.h"

using namespace vrln;
using vrln::testkit::ScopedTimeZone;

namespace {

struct DayCase {
    int year, month, day;
    double serial;  // days since 1899-12-30, from Python's date arithmetic
};

// Anchors sit at the edges. Years 1 and 9999 bound the range. 1900 is a century year with no 29
// February, so 1900-01-01 is 2 (12-30 is 0, 12-31 is 1) and 1900-03-01 is 2 + 31 + 28 = 61.
constexpr DayCase kKnownDays[] = {
    {1, 1, 1, -693593},   {1601, 1, 1, -109205}, {1899, 12, 30, 0},       {1900, 1, 1, 2},
    {1900, 3, 1, 61},     {1970, 1, 1, 25569},   {2000, 1, 1, 36526},     {2000, 2, 29, 36585},
    {2024, 2, 29, 45351}, {2100, 3, 1, 73110},   {9999, 12, 31, 2958465},
};

// Years after 1980 go in bits 25 and up, the month at bit 21, the day at 16, the hour at 11 and
// the minute at 5, with halved seconds in the low five bits. For 2021-03-15 13:45:30 the year
// field is 41 and sec2 is 15. No field is checked, so tests can pack impossible dates on purpose.
uint32_t PackDos(int year, int month, int day, int hour, int min, int sec2) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(min) << 5) | static_cast<uint32_t>(sec2);
}

}  // namespace

TEST(EncodeDate, GivesDaysSince18991230AndDecodesBack) {
    for (const auto& c : kKnownDays) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        uint16_t y, m, d;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

TEST(EncodeDate, EveryDayOfTheRangeRoundTrips) {
    // Walks the calendar day by day so that every month length and leap rule is met.
    int year = 1, month = 1, day = 1;
    // Covers 693593 + 2958465 + 1 = 3652059 consecutive serials. Whole numbers are exact in a
    // double, so ++serial never drifts. ASSERT stops at the first mismatch instead of reporting
    // thousands.
    for (double serial = -693593; serial <= 2958465; ++serial) {
        uint16_t y, m, d;
        DecodeDate(serial, y, m, d);
        ASSERT_TRUE(y == year && m == month && d == day)
            << "serial " << serial << " gave " << y << "-" << m << "-" << d;
        ASSERT_EQ(EncodeDate(year, month, day), serial);
        if (++day > DaysInAMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(EncodeDate, RejectsFieldsOutsideTheCalendar) {
    // Each triple breaks one rule: 29 February of a common year and of the century year 1900, 31
    // April, month 13 or 0, day 0 or 32, and the years 0 and 10000, which lie outside 1..9999.
    const int bad[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},
                          {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {2024, 1, 32}};
    for (const auto& f : bad) {
        // 123 is a marker: a failed TryEncodeDate must leave its output untouched.
        TDateTime value = 123;
        EXPECT_FALSE(TryEncodeDate(f[0], f[1], f[2], value)) << f[0] << "-" << f[1] << "-" << f[2];
        EXPECT_EQ(value, 123);
        EXPECT_THROW(EncodeDate(f[0], f[1], f[2]), EConvertError);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(2100));
}

TEST(EncodeTime, ChecksRangesAndDecodesToTheMillisecond) {
    const int bad[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& f : bad) EXPECT_THROW(EncodeTime(f[0], f[1], f[2], f[3]), EConvertError);

    // 12 h / 24 h = 0.5 and 6 h / 24 h = 0.25 are exact in binary, so EXPECT_EQ can compare them
    // directly.
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    uint16_t h, n, s, z;
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, z);
    EXPECT_EQ((std::array<int, 4>{h, n, s, z}), (std::array<int, 4>{23, 59, 59, 999}));
}

TEST(DecodeDateTime, RoundsToTheNearestMillisecondAcrossMidnight) {
    const TDateTime midnight = EncodeDate(2000, 1, 1);
    uint16_t y, m, d, h, n, s, z;
    // 0.4 ms before midnight rounds to the nearest millisecond, which is midnight itself, so the
    // date must carry into 2000-01-01 instead of giving a 1000th millisecond.
    DecodeDateTime(midnight - 0.4 / MSecsPerDay, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, z}), (std::array<int, 7>{2000, 1, 1, 0, 0, 0, 0}));
    DecodeDateTime(midnight - 0.6 / MSecsPerDay, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, z}), (std::array<int, 7>{1999, 12, 31, 23, 59, 59, 999}));
}

TEST(DecodeDateTime, NegativeValuesCountTheTimeForwardFromMidnight) {
    // 1899-12-29 06:00 is -1.25, not -0.75.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    uint16_t y, m, d, h, n, s, z;
    DecodeDateTime(-1.25, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array<int, 5>{y, m, d, h, n}), (std::array<int, 5>{1899, 12, 29, 6, 0}));
    // DateOf truncates toward zero, giving -1, and TimeOf gives the size of the fraction, 0.25,
    // which is 06:00. Flooring would instead give day -2 at 18:00.
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
}

TEST(DosDateTime, ConvertsValidValuesBothWays) {
    const uint32_t packed = PackDos(2021, 3, 15, 13, 45, 15);  // 13:45:30
    EXPECT_EQ(DosDateTimeToDateTime(packed), EncodeDateTime(2021, 3, 15, 13, 45, 30, 0));
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(2021, 3, 15, 13, 45, 30, 0)), packed);
    // Odd seconds lose their last second; the format keeps two-second steps.
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(2021, 3, 15, 13, 45, 31, 900)), packed);
    // 2107 is the last year the seven-bit year field holds (1980 + 127); 58 seconds pack as 29.
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(2107, 12, 31, 23, 59, 58, 0)), PackDos(2107, 12, 31, 23, 59, 29));
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(1980, 1, 1, 0, 0, 0, 0)), PackDos(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTime, YearsTheFormatCannotHoldGiveZero) {
    // One second before 1980 and the first day of 2108 (year field 128, one past seven bits) both
    // give 0 rather than a wrapped word.
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime(1979, 12, 31, 23, 59, 59, 0)), 0u);
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDate(2108, 1, 1)), 0u);
}

TEST(DosDateTime, FieldsThatAreNoCalendarDateRaise) {
    // Every word fits the bit layout but names no real date or time. A seconds field of 30 means
    // 60 seconds, and the all-zero word has month 0 and day 0.
    const struct {
        const char* what;
        uint32_t value;
    } bad[] = {
        {"month 0", PackDos(2020, 0, 1, 0, 0, 0)},    {"month 13", PackDos(2020, 13, 1, 0, 0, 0)},
        {"day 0", PackDos(2020, 1, 0, 0, 0, 0)},      {"February 30", PackDos(2020, 2, 30, 0, 0, 0)},
        {"hour 24", PackDos(2020, 1, 1, 24, 0, 0)},   {"minute 60", PackDos(2020, 1, 1, 0, 60, 0)},
        {"second 60", PackDos(2020, 1, 1, 0, 0, 30)}, {"all zero", 0},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(DosDateTimeToDateTime(c.value), EConvertError);
        TDateTime value = 0;
        EXPECT_FALSE(TryDosDateTimeToDateTime(c.value, value));
    }
}

TEST(FileTime, IsPlainArithmeticFrom1601) {
    // A day holds 864000000000 ticks (86400 s × 10^7). 125911584000000000 is 145731 such days, and
    // -109205 + 145731 = 36526, the table's 2000-01-01.
    EXPECT_EQ(DateTimeFromFileTime(125911584000000000ULL), 36526.0);  // 2000-01-01 00:00
    EXPECT_EQ(DateTimeFromFileTime(0), -109205.0);
    EXPECT_EQ(DateTimeFromFileTime(125911584000000000ULL + 864000000000ULL / 2), 36526.5);
    EXPECT_EQ(DateTimeToFileTime(36526.0), 125911584000000000ULL);
    EXPECT_EQ(DateTimeToFileTime(-200000.0), 0u);

    // From 1601 to 1970 is 25569 - (-109205) = 134774 days, and 134774 × 864000000000 gives
    // 116444736000000000 ticks for Unix time 0.
    EXPECT_EQ(UnixToFileTime(0), 116444736000000000ULL);
    // 999999999 ns becomes 9999999 whole 100 ns ticks, added to 10^7 ticks for the one second.
    EXPECT_EQ(UnixToFileTime(1, 999999999), 116444736000000000ULL + 19999999);
    EXPECT_EQ(FileTimeToUnix(116444736000000000ULL + 19999999), 1);
    // Both routes from Unix time agree on the day number.
    EXPECT_EQ(DateTimeFromFileTime(UnixToFileTime(946684800)), 36526.0);
}

TEST(UnixTime, FollowsTheLocalTimeZone) {
    {
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(UnixToLocalDateTime(0), 25569.0);
        EXPECT_EQ(LocalDateTimeToUnix(25569.0), 0);
    }
    // In POSIX TZ form this is one hour ahead of UTC, with summer time from the last Sunday of
    // March until 03:00 on the last Sunday of October.
    ScopedTimeZone paris("CET-1CEST,M3.5.0,M10.5.0/3");  // Paris rules, no tz database needed
    // 2021-07-01 10:34:56 UTC is 12:34:56 in summer; 2021-01-15 07:00 UTC is 08:00.
    EXPECT_EQ(UnixToLocalDateTime(1625135696), EncodeDateTime(2021, 7, 1, 12, 34, 56, 0));
    EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(2021, 7, 1, 12, 34, 56, 0)), 1625135696);
    EXPECT_EQ(UnixToLocalDateTime(1610694000), EncodeDateTime(2021, 1, 15, 8, 0, 0, 0));
    EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(2021, 1, 15, 8, 0, 0, 0)), 1610694000);
}
