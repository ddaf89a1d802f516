/*
 * Tests for the shared helpers, one table of input and expected output per helper: rounded
 * percentages in 32 and 64 bits, UTF-8 aware left and right cuts, DOS date clamping,
 * zero-terminated text conversions, and drive queries inside a Wine prefix. The drive tests change
 * process-wide state, the current folder and a drive override, and restore it before they end.
 */
#include "zip/shared_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/drives.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

// Halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38. Totals of
// zero or below give 0, and Done beyond Total caps at 100. Negative Done is not floored: 200 and
// -3 is -1.5 and gives -2. The last row expects INT32_MIN back unchanged.
TEST(SharedFunctions, PercentOfRoundsHalvesToEvenAndCaps) {
    struct Case {
        int32_t Total, Done, Percent;
    } cases[] = {
        {8, 1, 12},     {8, 3, 38},       {8, 5, 62},      {8, 7, 88},  // halves to even
        {1000, 995, 100}, {1000, 994, 99}, {3, 1, 33},     {3, 2, 67},
        {0, 5, 0},      {-4, 2, 0},       {10, 50, 100},   {10, 0, 0},
        {200, -1, 0},   {200, -3, -2},    {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() / 2, 50},
        {1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentOf(c.Total, c.Done), c.Percent) << c.Total << ", " << c.Done;
}

// max/200 out of max is 0.5 percent, which rounds to the even 0. 2^62 - 1 out of 2^62 rounds up to
// 100.
TEST(SharedFunctions, PercentOf64CoversSizesBeyond32Bits) {
    constexpr int64_t GB = int64_t{1} << 30;
    struct Case {
        int64_t Total, Done, Percent;
    } cases[] = {
        {8 * GB, GB, 12},   {8 * GB, 3 * GB, 38}, {int64_t{1} << 62, (int64_t{1} << 62) - 1, 100},
        {6 * GB, 5 * GB, 83}, {0, GB, 0},          {GB, 4 * GB, 100},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() / 200, 0},
        {1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentOf64(c.Total, c.Done), c.Percent) << c.Total << ", " << c.Done;
}

// Counts are UTF-8 characters. "été.zip" cut to 2 gives "ét", three bytes. A count of zero or less
// gives "", and one past the length gives the whole string.
TEST(SharedFunctions, LeftAndRightCountCharactersNotBytes) {
    struct Case {
        const char* S;
        int64_t Count;
        const char* Left;
        const char* Right;
    } cases[] = {
        {"abc", 5, "abc", "abc"},       {"abcdef", 2, "ab", "ef"},  {"abcdef", 0, "", ""},
        {"abcdef", -3, "", ""},         {"", 4, "", ""},            {"abcdef", 6, "abcdef", "abcdef"},
        {"été.zip", 2, "ét", "ip"},     {"vidéo", 2, "vi", "éo"},   {"€uro€", 1, "€", "€"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LeftChars(c.S, c.Count), c.Left) << c.S << ' ' << c.Count;
        EXPECT_EQ(RightChars(c.S, c.Count), c.Right) << c.S << ' ' << c.Count;
    }
}

// Date in the high half: year minus 1980 in 7 bits, month in 4, day in 5. Time in the low half:
// hour in 5, minute in 6, and seconds halved in 5.
uint32_t Pack(uint32_t Year, uint32_t Month, uint32_t Day, uint32_t Hour, uint32_t Minute, uint32_t TwoSeconds) {
    return ((Year - 1980) << 9 | Month << 5 | Day) << 16 | Hour << 11 | Minute << 5 | TwoSeconds;
}

// Each field is clamped on its own, with no calendar check, so February 30 passes. The year is
// capped at 2099, so stored 127 (2107) becomes 2099. An all-ones value becomes 2099-12-31
// 23:59:29, since day 31 fits.
TEST(SharedFunctions, SanitizeDosDateTimeClampsFieldByField) {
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
    for (const Case& c : cases) EXPECT_EQ(SanitizeDosDateTime(c.In), c.Out) << c.What;
}

TEST(SharedFunctions, ZeroTerminatedTextHelpers) {
    // Converted in place; the return value is the same pointer.
    char path[] = "dir/sub/file.txt";
    EXPECT_EQ(SlashesToBackslashes(path), path);
    EXPECT_STREQ(path, "dir\\sub\\file.txt");
    EXPECT_EQ(SlashesToBackslashes(nullptr), nullptr);

    EXPECT_EQ(PCharToStr(nullptr), "");
    EXPECT_EQ(PCharToStr("abc"), "abc");

    // An empty string gives no buffer at all.
    EXPECT_EQ(StrToNewPChar(""), nullptr);
    std::string source = "copy me";
    std::unique_ptr<char[]> copy = StrToNewPChar(source);
    // Changing the source after the call leaves the copy untouched, so the buffer is its own.
    source[0] = 'X';
    EXPECT_STREQ(copy.get(), "copy me");

    const std::string empty;
    EXPECT_STREQ(StrAsPChar(empty), "");
    // A non-empty string yields a pointer into its own storage.
    EXPECT_EQ(StrAsPChar(source), source.data());
}

TEST(SharedFunctions, DriveCurrentDirFollowsTheProcessFolder) {
    testkit::ScopedPrefix prefix;
    std::filesystem::create_directories(prefix.DriveC() + "/work/here");
    testkit::ScopedCurrentDir cd(prefix.DriveC() + "/work/here");
    // Drive numbers 0 and 3 both give the current folder, mapped to C: inside the prefix.
    EXPECT_EQ(DriveCurrentDir(0), "C:\\work\\here");
    EXPECT_EQ(DriveCurrentDir(3), "C:\\work\\here");
    EXPECT_EQ(DriveCurrentDir(4), "D:\\");
    // 27 is past Z and yields an empty string.
    EXPECT_EQ(DriveCurrentDir(27), "");
}

TEST(SharedFunctions, DriveVolumeLabelIsCutTo13Characters) {
    struct Case {
        const char* Label;
        const char* Expected;
    } cases[] = {{"VRLN_DISK001", "VRLN_DISK001"}, {"PHOTOS_2024_SET_002", "PHOTOS_2024_S"}, {"", ""},
                 {"Été_é_é_é_é_é_é", "Été_é_é_é_é_é"}};
    for (const Case& c : cases) {
        // The override for A is looked up through a lowercase root, so drive letters match in
        // either case.
        SetDriveOverride('A', TDriveOverride{DRIVE_REMOVABLE, c.Label});
        EXPECT_EQ(DriveVolumeLabel("a:\\"), c.Expected) << c.Label;
    }
    // Other tests must not see drive A's override.
    ClearDriveOverrides();
}

}  // namespace
}  // namespace vrln
