// The download record's text forms and defaults, on real files.
#include <gtest/gtest.h>

#include "app/download_record.h"
#include "platform/format_settings.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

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
    const std::vector<Case> cases = {
        {EncodeDateTime(2001, 3, 4, 5, 6, 7, 0), 23456, "Date=04/03/2001 05:06:07\r\nTaille=23456"},
        {EncodeDate(2001, 3, 4), 0, "Date=04/03/2001\r\nTaille=0"},  // midnight: no time part
        {EncodeDateTime(2001, 3, 4, 5, 6, 7, 999), 0x80000001LL, "Date=04/03/2001 05:06:07\r\nTaille=-2147483647"},
        {EncodeDateTime(2001, 3, 4, 0, 0, 1, 0), 0x100000005LL, "Date=04/03/2001 00:00:01\r\nTaille=5"},
    };
    for (const Case& c : cases) {
        std::remove(File.c_str());
        TDownloadRecord record(File);
        record.WriteDate("a.zip", c.Date);
        record.WriteSize("a.zip", c.Size);
        EXPECT_EQ(testkit::ReadFile(File), "[a.zip]\r\n" + c.Text + "\r\n");
        EXPECT_EQ(record.ReadSize("A.ZIP"), static_cast<int32_t>(static_cast<uint32_t>(c.Size)));
        // Whole seconds survive the text; fractions never reach it.
        EXPECT_NEAR(TDownloadRecord(File).ReadDate("a.zip"), c.Date, 1.0 / 86400) << c.Text;
        EXPECT_LE(TDownloadRecord(File).ReadDate("a.zip"), c.Date) << c.Text;
    }
}

TEST_F(DownloadRecordTest, UnreadableValuesGiveTheDefaults) {
    testkit::WriteFile(File,
                       "[empty.zip]\n"
                       "[bad.zip]\nDate=31/31/2001\nTaille=12a\n"
                       "[hex.zip]\nDate=01/02/2003\nTaille=0x10\n");
    const TDownloadRecord record(File);
    EXPECT_FALSE(record.HasArchive("empty.zip")) << "a section without keys counts as absent";
    EXPECT_FALSE(record.HasArchive("missing.zip"));
    EXPECT_TRUE(record.HasArchive("BAD.zip"));
    EXPECT_EQ(record.ReadDate("bad.zip"), TDownloadRecord::NeverFetched());
    EXPECT_EQ(record.ReadSize("bad.zip"), 0);
    EXPECT_EQ(record.ReadSize("hex.zip"), 16);
    EXPECT_EQ(record.ReadDate("hex.zip"), EncodeDate(2003, 2, 1));
    EXPECT_EQ(TDownloadRecord(Dir / "none.log").ReadDate("a.zip"), EncodeDate(1900, 1, 1));
}

// Written under day-month-year settings, read under month-day-year ones.
TEST_F(DownloadRecordTest, OtherRegionalSettingsReadAnotherDateOrTheDefault) {
    TDownloadRecord record(File);
    record.WriteDate("a.zip", EncodeDate(2001, 3, 4));
    record.WriteDate("b.zip", EncodeDate(2001, 3, 25));
    TFormatSettings american = FrenchFormatSettings();
    american.ShortDateFormat = "mm/dd/yyyy";
    ScopedFormatSettings us(american);
    EXPECT_EQ(record.ReadDate("a.zip"), EncodeDate(2001, 4, 3));
    EXPECT_EQ(record.ReadDate("b.zip"), TDownloadRecord::NeverFetched());
}

}  // namespace
}  // namespace vrln
