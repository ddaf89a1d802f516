// Listing lines on their own: the year of Unix lines that show a time, DOS hours, and
// lines that must not be taken for entries.
#include "ftp/ftp_listing.h"

#include "ftp/internet_failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vrln {
namespace {

// Expected is in Unix seconds and is turned into a file time with FileTimeOfUnix before it is
// compared.
struct LineCase {
    const char* Line;
    std::int64_t Expected;  // Unix seconds of the entry's time
};

TEST(ListLine, YearOfLinesThatShowATime) {
    // The clock is 2026-01-10 12:00. A yearless Unix date 23 hours ahead of it (Jan 11 11:00)
    // stays in 2026, and one 25 hours ahead (Jan 11 13:00) falls back to 2025. Dec 30 and Jul 01
    // are far ahead, so they also fall back to 2025.
    const std::int64_t now = UnixSeconds(2026, 1, 10, 12, 0, 0);
    // The DOS lines read month-day-year. A two-digit year gives 03 → 2003 and 98 → 1998. 12:15AM
    // is 00:15, 12:15PM is 12:15, and a 24-hour time with no suffix is also accepted.
    const LineCase cases[] = {
        {"-rw-r--r-- 1 u g 5 Dec 30 10:00 a", UnixSeconds(2025, 12, 30, 10, 0, 0)},
        {"-rw-r--r-- 1 u g 5 Jan 10 11:00 a", UnixSeconds(2026, 1, 10, 11, 0, 0)},
        // A little ahead of our clock is still this year (clocks and zones differ).
        {"-rw-r--r-- 1 u g 5 Jan 11 11:00 a", UnixSeconds(2026, 1, 11, 11, 0, 0)},
        {"-rw-r--r-- 1 u g 5 Jan 11 13:00 a", UnixSeconds(2025, 1, 11, 13, 0, 0)},
        {"-rw-r--r-- 1 u g 5 Jul 01 00:00 a", UnixSeconds(2025, 7, 1, 0, 0, 0)},
        {"-rw-r--r-- 1 u g 5 Mar  4  2021 a", UnixSeconds(2021, 3, 4, 0, 0, 0)},
        {"01-02-03  12:15AM  5 a", UnixSeconds(2003, 1, 2, 0, 15, 0)},
        {"01-02-98  12:15PM  5 a", UnixSeconds(1998, 1, 2, 12, 15, 0)},
        {"01-02-2003  11:59PM  5 a", UnixSeconds(2003, 1, 2, 23, 59, 0)},
        {"01-02-2003  23:59  5 a", UnixSeconds(2003, 1, 2, 23, 59, 0)},
    };
    for (const auto& c : cases) {
        auto entry = ParseListLine(c.Line, now);
        ASSERT_TRUE(entry) << c.Line;
        EXPECT_EQ(entry->Name, "a") << c.Line;
        EXPECT_EQ(entry->Size, 5u) << c.Line;
        EXPECT_EQ(entry->Modified, FileTimeOfUnix(c.Expected)) << c.Line;
    }
}

TEST(ListLine, NamesKeepTheirSpacesAndLinksLoseTheirTarget) {
    // Exactly one space after the year field is taken as the separator, so the leading space of "
    // two  spaces " and its trailing space survive. For a link, " -> b" is cut off. A DOS <DIR>
    // line sets IsFolder and keeps the inner spaces of the name.
    auto spaced = ParseListLine("-rw-r--r-- 1 u g 5 Mar  4  2021  two  spaces ", 0);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->Name, " two  spaces ");
    auto link = ParseListLine("lrwxrwxrwx 1 u g 5 Mar  4  2021 a -> b", 0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Name, "a");
    auto dos = ParseListLine("03-04-21  05:06PM       <DIR>          a  b", 0);
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos->Name, "a  b");
    EXPECT_TRUE(dos->IsFolder);
}

TEST(ListLine, LinesThatAreNoEntries) {
    // Refused: the "total" line, a blank line, an unknown month, day 32, hour 25, a missing name,
    // month 13, a suffix other than AM/PM, a size that is not a number, and an unknown type
    // character.
    for (const char* line :
         {"total 42", "", "-rw-r--r-- 1 u g 5 Foo 12 10:00 a", "-rw-r--r-- 1 u g 5 Jan 32 10:00 a",
          "-rw-r--r-- 1 u g 5 Jan 12 25:00 a", "-rw-r--r-- 1 u g 5 Jan 12 10:00", "13-01-21  10:00AM  5 a",
          "01-01-21  10:00XM  5 a", "01-01-21  10:00AM  five a", "xrw-r--r-- 1 u g 5 Jan 12 10:00 a"})
        EXPECT_FALSE(ParseListLine(line, 0)) << line;
}

TEST(Listing, NamesWithAFolderAreRefusedUnlessTheyNameTheFileAskedFor) {
    const char* data = "-rw-r--r-- 1 u g 5 Mar  4  2021 /pub/a.zip\r\n-rw-r--r-- 1 u g 5 Mar  4  2021 b.zip\n";
    // Both CRLF and a bare LF end a line. With the fourth argument true (a single file asked for),
    // the line naming /pub/a.zip is kept and reduced to its last part.
    auto listed = ParseListing(data, false, 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Name, "b.zip");
    auto single = ParseListing(data, false, 0, true);
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0].Name, "a.zip");
}

TEST(FactLine, StampsAndFacts) {
    // Unix second 0 is this file time. The 1.5-second stamp adds 15,000,000, so one unit is a
    // tenth of a microsecond. A stamp that is too short or has month 13 gives 0.
    EXPECT_EQ(FileTimeOfUnix(0), 116444736000000000u);
    EXPECT_EQ(FileTimeOfStamp("19700101000000"), 116444736000000000u);
    EXPECT_EQ(FileTimeOfStamp("19700101000001.5"), 116444736000000000u + 15000000);
    EXPECT_EQ(FileTimeOfStamp("2021"), 0u);
    EXPECT_EQ(FileTimeOfStamp("20211301000000"), 0u);

    // size wins over sizd even when sizd comes first. A fact line with no "; name" part and the
    // pdir entry are refused. The last argument decides whether a folder in the name is stripped
    // ("a.zip") or kept ("pub/a.zip").
    auto entry = ParseFactLine("sizd=10;size=20;type=file; a", false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Size, 20u);  // the size of the file wins over the folder size
    EXPECT_FALSE(ParseFactLine("type=file;size=1;", false));
    EXPECT_FALSE(ParseFactLine("type=pdir; ..", false));
    EXPECT_EQ(ParseFactLine("type=file; /pub/a.zip", true)->Name, "a.zip");
    EXPECT_EQ(ParseFactLine("type=file; pub/a.zip", false)->Name, "pub/a.zip");
}

TEST(FindRecord, FilledFromAnEntry) {
    FtpEntry entry{"name.zip", false, 0x100000002ull, 0x0123456789ABCDEFull};
    WIN32_FIND_DATAA data;
    // Every byte is preset to 0x55, so the checks prove that FillFindData writes each field and
    // clears the short name itself. The size 0x100000002 splits into high 1 and low 2.
    std::memset(&data, 0x55, sizeof data);
    FillFindData(entry, data);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_STREQ(data.cFileName, "name.zip");
    EXPECT_EQ(data.cAlternateFileName[0], '\0');
    entry.IsFolder = true;
    FillFindData(entry, data);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
}

std::string FactLines(size_t count) {
    std::string data;
    // Each line is a valid fact entry "type=file;size=1; fN.zip" with a CRLF ending, so count
    // lines give count entries.
    for (size_t i = 0; i < count; ++i) data += "type=file;size=1; f" + std::to_string(i) + ".zip\r\n";
    return data;
}

// Gives the code of the InternetFailure thrown by run, or ERROR_SUCCESS when nothing is thrown.
// Other exceptions pass through.
DWORD FailureCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const InternetFailure& e) {
        return e.Code();
    }
    return ERROR_SUCCESS;
}

TEST(ListingLimits, EntriesAndLinesAreBounded) {
    // Exactly MaxListingEntries entries are allowed, and one more fails the whole listing instead
    // of cutting it short.
    EXPECT_EQ(ParseListing(FactLines(MaxListingEntries), true, 0).size(), MaxListingEntries);
    EXPECT_EQ(FailureCode([] { ParseListing(FactLines(MaxListingEntries + 1), true, 0); }), ERROR_NOT_ENOUGH_MEMORY);
    // Lines that are no entry do not count.
    EXPECT_EQ(ParseListing(FactLines(10) + std::string(MaxListingEntries, '\n'), true, 0).size(), 10u);

    // The prefix "type=file;size=1; " is 18 characters, so this line is exactly MaxListingLine
    // long without its line end. One extra 'x' goes over the limit.
    const std::string longest = "type=file;size=1; " + std::string(MaxListingLine - 18, 'x');
    EXPECT_EQ(FailureCode([&] { ParseListing(longest + "\r\n", true, 0); }), ERROR_SUCCESS);
    EXPECT_EQ(FailureCode([&] { ParseListing(longest + "x\n", true, 0); }), ERROR_INTERNET_INTERNAL_ERROR);
    // A line that never ends is refused as it grows, not at the end of the data.
    ListingReader endless(true, 0);
    // 100 blocks of 1000 bytes with no line end must fail inside Add, before Finish is ever
    // called.
    EXPECT_EQ(FailureCode([&] {
                  for (int i = 0; i < 100; ++i) endless.Add(std::string(1000, 'x'));
              }),
              ERROR_INTERNET_INTERNAL_ERROR);
}

TEST(ListingLimits, LinesSplitAcrossBlocksAreJoined) {
    const std::string data = FactLines(50);
    // Block sizes 1, 7 and 64 split lines, and CR from LF, at many offsets. Size 1 puts every CR
    // and LF in blocks of their own.
    for (size_t block : {1, 7, 64}) {
        ListingReader reader(true, 0);
        for (size_t at = 0; at < data.size(); at += block) reader.Add(std::string_view(data).substr(at, block));
        auto entries = reader.Finish();
        ASSERT_EQ(entries.size(), 50u) << block;
        EXPECT_EQ(entries[49].Name, "f49.zip");
    }
    // The last line counts without its line end.
    EXPECT_EQ(ParseListing("type=file;size=1; a\r\ntype=file;size=2; b", true, 0).size(), 2u);
}

}  // namespace
}  // namespace vrln
