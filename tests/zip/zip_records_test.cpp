/*
 * Unit tests for the ZIP record readers TZipHeaderInfo and TEndCentral, run against archives that
 * BuildArchive builds in memory and MemoryStream wraps. Most tests find a central record by adding
 * the fixed 30-byte local header, the member name and its data, then seek there before calling
 * ReadCentral. They check how stored names split into a backslash-separated directory and file
 * name, when OEM names are converted, which date/time fields are clamped, and that failed reads
 * restore the stream position. Another test finishes a central record that is split across two
 * streams through the callback. The end-of-central-directory search is tested at the edges of the
 * 65535-byte comment window.
 */
#include <gtest/gtest.h>

#include "kit/memory_stream.h"
#include "kit/zip_builder.h"
#include "platform/exception.h"
#include "zip/zip_records.h"

namespace vrln::ziptest {
namespace {

// Either separator becomes a backslash, and a drive-style "c:" prefix gains one. FileNameLength
// then counts the converted name: "c:x.txt" is 7 stored bytes but 3 + 5 = 8 after splitting.
TEST(ZipRecords, NamesSplitIntoDirectoryAndFileName) {
    struct Case {
        std::string Name, Directory, FileName;
    };
    const Case cases[] = {
        {"docs/readme.txt", "docs\\", "readme.txt"},
        {"docs/", "docs\\", ""},
        {"", "", ""},
        {"plain.txt", "", "plain.txt"},
        {"a/b\\c.txt", "a\\b\\", "c.txt"},
        {"c:x.txt", "c:\\", "x.txt"},
        {"/abs/y", "\\abs\\", "y"},
    };
    for (const Case& c : cases) {
        TZipHeaderInfo h;
        MemoryStream s(BuildArchive({ZipMember{.Name = c.Name, .Data = "x", .Host = 3}}));
        TStream* stream = &s;
        s.Seek(31 + c.Name.size(), soFromBeginning);  // the central record follows the one member
        ASSERT_TRUE(h.ReadCentral(stream, nullptr)) << c.Name;
        EXPECT_EQ(h.Directory(), c.Directory) << c.Name;
        EXPECT_EQ(h.FileName(), c.FileName) << c.Name;
        EXPECT_EQ(h.FileNameLength, c.Directory.size() + c.FileName.size()) << c.Name;
    }
}

TEST(ZipRecords, OemNamesConvertedForDosHostsAndLocalHeadersOnly) {
    // 0x82 is e-acute and 0x99 is O-diaeresis in code page 850.
    const std::string oem = "caf\x82/\x99.txt";
    // The local read converts the name for both host bytes. The central read converts it only for
    // host 0.
    for (uint8_t host : {0, 3}) {
        const std::string bytes = BuildArchive({ZipMember{.Name = oem, .Data = "data", .Host = host}});
        MemoryStream s(bytes);
        TZipHeaderInfo local;
        ASSERT_TRUE(local.ReadLocal(s));
        EXPECT_EQ(local.Directory() + local.FileName(), "caf\xC3\xA9\\\xC3\x96.txt");
        // A local header has no version-made-by field, so the value is 0 whatever host built the
        // archive.
        EXPECT_EQ(local.VersionMadeBy, 0);

        // The central record follows the 30-byte local header, the name and the four data bytes.
        s.Seek(30 + oem.size() + 4, soFromBeginning);
        TStream* stream = &s;
        TZipHeaderInfo central;
        ASSERT_TRUE(central.ReadCentral(stream, nullptr));
        if (host == 0) EXPECT_EQ(central.Directory() + central.FileName(), "caf\xC3\xA9\\\xC3\x96.txt");
        else EXPECT_EQ(central.Directory() + central.FileName(), "caf\x82\\\x99.txt");
    }
}

TEST(ZipRecords, ReadLocalStopsAfterTheNameAndFillsFields) {
    const ZipMember m{.Name = "dir/f.bin", .Data = "12345", .Method = 0, .Flags = 8, .DosDateTime = 0x5A2C6000};
    MemoryStream s(BuildArchive({m}));
    TZipHeaderInfo h;
    h.CentralExtraLength = 7;  // kept: a local header has no such field
    ASSERT_TRUE(h.ReadLocal(s));
    // The read ends just past the 9-byte name, at offset 39.
    EXPECT_EQ(s.Position(), 30 + 9);
    EXPECT_EQ(h.LocalHeaderOffset, 0u);
    EXPECT_EQ(h.CompressedSize, 5);
    EXPECT_EQ(h.UncompressedSize, 5);
    EXPECT_EQ(h.CRC32, CrcOf("12345"));
    // Flag value 8, which is bit 3, marks a data descriptor after the member data.
    EXPECT_TRUE(h.HasDataDescriptor());
    EXPECT_EQ(h.CentralExtraLength, 7);
    EXPECT_EQ(h.ExternalAttributes, 0);
}

TEST(ZipRecords, ShortOrForeignRecordsLeaveTheStreamWhereItWas) {
    const std::string archive = BuildArchive({ZipMember{.Name = "abc", .Data = "x"}});
    // Offset of the central record: the 30-byte local header, the 3-byte name and the 1 data byte.
    const int64_t central = 30 + 3 + 1;
    struct Case {
        std::string Bytes;
        int64_t Start;
    };
    // The cuts fall inside the 46-byte fixed part and one byte into the 3-byte name. An empty
    // stream and a local signature must also fail.
    const Case cases[] = {
        {archive, 0},                                    // a local header is no central record
        {archive.substr(0, central + 40), central},      // record cut
        {archive.substr(0, central + 46 + 1), central},  // name cut
        {std::string(), 0},                              // nothing at all
    };
    for (const Case& c : cases) {
        MemoryStream s(c.Bytes);
        s.Seek(c.Start, soFromBeginning);
        TStream* stream = &s;
        TZipHeaderInfo h;
        EXPECT_FALSE(h.ReadCentral(stream, nullptr));
        EXPECT_EQ(s.Position(), c.Start);
    }
    // Twenty bytes are fewer than the 30-byte fixed local header, so ReadLocal fails and leaves
    // the position at 0.
    MemoryStream s(archive.substr(0, 20));
    TZipHeaderInfo h;
    EXPECT_FALSE(h.ReadLocal(s));
    EXPECT_EQ(s.Position(), 0);
}

TEST(ZipRecords, CentralRecordCutByTheEndOfADiskContinuesOnTheNext) {
    const std::string archive = BuildArchive({ZipMember{.Name = "n.txt", .Data = "x", .Comment = "cc"}});
    const size_t central = 30 + 5 + 1;
    MemoryStream first(archive.substr(central, 20));
    MemoryStream second(archive.substr(central + 20));
    TStream* stream = &first;
    int calls = 0;
    TZipHeaderInfo h;
    // The first stream runs dry after 20 bytes. The callback receives the stream pointer by
    // reference and redirects it, which is how the caller's variable ends up pointing at second.
    ASSERT_TRUE(h.ReadCentral(stream, [&](TZipHeaderInfo&, TStream*& s) {
        ++calls;
        s = &second;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stream, &second);
    EXPECT_EQ(h.FileName(), "n.txt");
    EXPECT_EQ(h.FileCommentLength, 2);
    // The 46-byte fixed part splits as 20 and 26 bytes. The second stream then covers 26 fixed
    // bytes, the 5-byte name and the 2 comment bytes, giving 33.
    EXPECT_EQ(second.Position(), 26 + 5 + 2);  // name read, comment skipped
}

TEST(ZipRecords, DateTimesAreSanitisedOnRead) {
    struct Case {
        uint32_t Stored, Expected;
    };
    // DOS dates pack years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
    // Times pack the hour in bits 11-15, the minute in bits 5-10 and the seconds halved in bits
    // 0-4.
    const uint32_t date = (45u << 9) | (6u << 5) | 15u;  // 2025-06-15
    // Hour 24, minute 60 and 62 seconds clamp to 23:59:58. A valid time passes unchanged. Month 0
    // and day 0 become 1 and 1. Year 1980 + 125 = 2105 drops to 119, which is 2099.
    const Case cases[] = {
        {(date << 16) | (24u << 11) | (60u << 5) | 31u, (date << 16) | (23u << 11) | (59u << 5) | 29u},
        {(date << 16) | (10u << 11) | (30u << 5) | 5u, (date << 16) | (10u << 11) | (30u << 5) | 5u},
        {((45u << 9) << 16) | (1u << 11), ((45u << 9 | 1u << 5 | 1u) << 16) | (1u << 11)},
        {(((125u << 9) | (3u << 5) | 3u) << 16), (((119u << 9) | (3u << 5) | 3u) << 16)},
    };
    for (const Case& c : cases) {
        MemoryStream s(BuildArchive({ZipMember{.Name = "d", .Data = "", .DosDateTime = c.Stored}}));
        TZipHeaderInfo h;
        ASSERT_TRUE(h.ReadLocal(s));
        EXPECT_EQ(h.DateTime, c.Expected) << std::hex << c.Stored;
    }
}

TEST(ZipRecords, AssignCopiesEveryFieldAndTheComment) {
    TZipHeaderInfo a;
    MemoryStream s(BuildArchive({ZipMember{.Name = "x/y.z",
                                           .Data = "data",
                                           .Method = 0,
                                           .Host = 3,
                                           .ExternalAttributes = 0x81A40000,
                                           .Comment = "hello"}}));
    // 30 + 5-byte name + 4 data bytes = 39, which Assign must carry over as CentralHeaderOffset.
    s.Seek(30 + 5 + 4, soFromBeginning);
    TStream* stream = &s;
    ASSERT_TRUE(a.ReadCentral(stream, nullptr));
    a.SetFileComment(std::string("hello"));
    a.Selected = true;
    TZipHeaderInfo b;
    b.Assign(&a);
    EXPECT_EQ(b.Directory(), "x\\");
    EXPECT_EQ(b.FileName(), "y.z");
    EXPECT_EQ(b.ExternalAttributes, static_cast<int32_t>(0x81A40000));
    EXPECT_EQ(b.CentralHeaderOffset, 39u);
    EXPECT_EQ(b.FileComment().value_or(""), "hello");
    EXPECT_TRUE(b.Selected);
    TEndCentral other;
    // Assigning from a TEndCentral, which is not a header record, raises EConvertError.
    EXPECT_THROW(b.Assign(&other), EConvertError);
}

TEST(ZipEndRecord, FoundNearestTheEndWithinTheLargestComment) {
    const auto archiveWith = [](const std::string& comment) {
        return BuildArchive({ZipMember{.Name = "a", .Data = "1"}}, {.Comment = comment});
    };
    TEndCentral e;
    // An empty stream counts as found with zero entries. Streams of 1 or 21 bytes are shorter than
    // the 22-byte end record and fail.
    MemoryStream empty("");
    EXPECT_TRUE(e.FindInStream(empty));
    EXPECT_EQ(e.TotalEntries, 0);
    for (size_t n : {1, 21}) {
        MemoryStream tiny(std::string(n, 'P'));
        EXPECT_FALSE(e.FindInStream(tiny)) << n;
    }

    const std::string longest = archiveWith(std::string(65535, 'c'));
    MemoryStream s1(longest);
    ASSERT_TRUE(e.FindInStream(s1));
    EXPECT_EQ(e.TotalEntries, 1);
    EXPECT_EQ(e.CommentLength, 65535);
    // The comment starts right after the 22-byte record, 65535 bytes before the end.
    EXPECT_EQ(e.CommentPosition, static_cast<int32_t>(longest.size() - 65535));

    // One byte more of trailing data puts the record out of reach.
    MemoryStream s2(longest + "!");
    EXPECT_FALSE(e.FindInStream(s2));

    // A comment holding an end signature 22 bytes or more before the end wins.
    const std::string fake = std::string("PK\x05\x06", 4) + std::string(6, '\0') + "\x09" + std::string(11, '\0');
    const std::string tricky = archiveWith("abc" + fake);
    MemoryStream s3(tricky);
    ASSERT_TRUE(e.FindInStream(s3));
    EXPECT_EQ(e.TotalEntries, 9);
    // With the fake's zero comment length, the comment position equals the stream size.
    EXPECT_EQ(e.CommentPosition, static_cast<int32_t>(tricky.size()));
}

}  // namespace
}  // namespace vrln::ziptest
