// The download record's text forms and defaults, on real files.
#include <gtest/gtest.h>

#include "app/download_record.h"
#include "platform/format_settings.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

// Each test gets a fresh temporary folder, a log file path inside it, and French format settings
// (day/month/year dates) for the test's lifetime.
class DownloadRecordTest : public ::testing::Test {
protected:
    testkit::TempDir Dir;
    std::string File = Dir / "vrln.log";
    ScopedFormatSettings French{FrenchFormatSettings()};
};

TEST_F(DownloadRecordTest, WritesDateAndSizeAsTheRecordAlwaysHeldThem) {
    struct Case {
        TDateTime Date;
        int64_t Size;
        std::string Text;
    };
    // Sizes past 31 bits are written as their low 32 bits taken as signed: 0x80000001 becomes
    // -2147483647 and 0x100000005 becomes 5. Milliseconds are dropped.
    const std::vector<Case> cases = {
        {EncodeDateTime(2001, 3, 4, 5, 6, 7, 0), 23456, "Date=04/03/2001 05:06:07\r\nTaille=23456"},
        {EncodeDate(2001, 3, 4), 0, "Date=04/03/2001\r\nTaille=0"},  // midnight: no time part
        {EncodeDateTime(2001, 3, 4, 5, 6, 7, 999), 0x80000001LL, "Date=04/03/2001 05:06:07\r\nTaille=-2147483647"},
        {EncodeDateTime(2001, 3, 4, 0, 0, 1, 0), 0x100000005LL, "Date=04/03/2001 00:00:01\r\nTaille=5"},
    };
    for (const Case& c : cases) {
        // Each case starts with no file, so the expected text is the whole file.
        std::remove(File.c_str());
        TDownloadRecord record(File);
        record.WriteDate("a.zip", c.Date);
        record.WriteSize("a.zip", c.Size);
        EXPECT_EQ(testkit::ReadFile(File), "[a.zip]\r\n" + c.Text + "\r\n");
        const TRecordSnapshot read(File);
        // The upper-case name reaches the same section, and the size read back is the same low 32
        // bits taken as signed.
        EXPECT_EQ(read.ReadSize("A.ZIP"), static_cast<int32_t>(static_cast<uint32_t>(c.Size)));
        // Whole seconds survive the text; fractions never reach it.
        EXPECT_NEAR(read.ReadDate("a.zip"), c.Date, 1.0 / 86400) << c.Text;
        // Together with the check above, this means the read date is the written one cut down to a
        // whole second, never rounded up.
        EXPECT_LE(read.ReadDate("a.zip"), c.Date) << c.Text;
    }
}

TEST_F(DownloadRecordTest, UnreadableValuesGiveTheDefaults) {
    // Three sections: one with no keys, one with an impossible date and a non-numeric size, and
    // one whose size is hexadecimal.
    testkit::WriteFile(File,
                       "[empty.zip]\n"
                       "[bad.zip]\nDate=31/31/2001\nTaille=12a\n"
                       "[hex.zip]\nDate=01/02/2003\nTaille=0x10\n");
    const TRecordSnapshot record(File);
    EXPECT_FALSE(record.HasArchive("empty.zip")) << "a section without keys counts as absent";
    EXPECT_FALSE(record.HasArchive("missing.zip"));
    EXPECT_TRUE(record.HasArchive("BAD.zip"));
    EXPECT_EQ(record.ReadDate("bad.zip"), TDownloadRecord::NeverFetched());
    EXPECT_EQ(record.ReadSize("bad.zip"), 0);
    // 0x10 is accepted as hexadecimal, giving 16.
    EXPECT_EQ(record.ReadSize("hex.zip"), 16);
    EXPECT_EQ(record.ReadDate("hex.zip"), EncodeDate(2003, 2, 1));
    // A file that does not exist reads the default date, 1900-01-01.
    EXPECT_EQ(TRecordSnapshot(Dir / "none.log").ReadDate("a.zip"), EncodeDate(1900, 1, 1));
}

// The selection's verdict: the record holds only the low 32 bits of a size, as signed,
// so a remote size is compared by those bits; dates in whole seconds.
TEST_F(DownloadRecordTest, HoldsComparesWhatTheRecordStores) {
    testkit::WriteFile(File,
                       "[a.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=-2147483548\r\n"
                       "[b.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=100\r\n");
    const TDateTime recorded = EncodeDateTime(2001, 3, 4, 5, 6, 7, 0);
    struct Case {
        const char* Archive;
        TDateTime RemoteDate;
        uint64_t RemoteSize;
        bool Holds;
    };
    // The recorded -2147483548 is the low 32 bits of 0x80000064, so that size and 0x180000064
    // hold, while 100 or one byte more do not. An earlier remote date holds; a later second does
    // not; an archive with no section never holds.
    const std::vector<Case> cases = {
        {"a.zip", recorded, 0x80000064ull, true},  // 2 GiB + 100
        {"A.ZIP", recorded, 0x180000064ull, true},
        {"a.zip", recorded, 100, false},
        {"a.zip", recorded, 0x80000065ull, false},
        {"b.zip", recorded, 100, true},
        {"b.zip", recorded, 0x100000064ull, true},  // 4 GiB + 100
        {"b.zip", recorded - 1, 100, true},
        {"b.zip", EncodeDateTime(2001, 3, 4, 5, 6, 7, 400), 100, true},  // the record keeps whole seconds
        {"b.zip", EncodeDateTime(2001, 3, 4, 5, 6, 8, 0), 100, false},
        {"c.zip", recorded, 0, false},
    };
    const TRecordSnapshot record(File);
    for (const Case& c : cases)
        EXPECT_EQ(record.Holds(c.Archive, c.RemoteDate, c.RemoteSize), c.Holds) << c.Archive << " " << c.RemoteSize;
}

TEST(RecordNames, OnlyNamesASectionKeepsAsTheyAre) {
    // Accepted: plain names, inner spaces and UTF-8. Refused: brackets, leading or trailing
    // blanks, control characters such as CR, LF, NUL and DEL, and the empty name.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.zip", true},
        {"a b.zip", true},
        {"caf\xC3\xA9.zip", true},
        {"[c].zip", false},
        {"a]b.zip", false},
        {"a[b.zip", false},
        {" a.zip", false},
        {"a.zip ", false},
        {"\ta.zip", false},
        {"a.zip\t", false},
        {"a\r\n.zip", false},
        {"a\n.zip", false},
        {std::string("a\0.zip", 6), false},
        {"a\x01.zip", false},
        {"a\x7F.zip", false},
        {"", false},
    };
    for (const auto& [name, held] : cases) EXPECT_EQ(RecordCanHold(name), held) << name;
}

// Written under day-month-year settings, read under month-day-year ones.
TEST_F(DownloadRecordTest, OtherRegionalSettingsReadAnotherDateOrTheDefault) {
    TDownloadRecord record(File);
    record.WriteDate("a.zip", EncodeDate(2001, 3, 4));
    record.WriteDate("b.zip", EncodeDate(2001, 3, 25));
    TFormatSettings american = FrenchFormatSettings();
    american.ShortDateFormat = "mm/dd/yyyy";
    ScopedFormatSettings us(american);
    const TRecordSnapshot read(File);
    // 04/03/2001 read month first is April 3.
    EXPECT_EQ(read.ReadDate("a.zip"), EncodeDate(2001, 4, 3));
    // 25/03/2001 has no month 25, so the default comes back.
    EXPECT_EQ(read.ReadDate("b.zip"), TDownloadRecord::NeverFetched());
}

}  // namespace
}  // namespace vrln
