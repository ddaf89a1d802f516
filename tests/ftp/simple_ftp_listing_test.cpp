// Remote listing against real servers: order, duplicates, folders, prefixes, empty
// results and the records kept for each entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ftp/ftp_listing.h"
#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

// Copies the entry strings of FileList in the order the list holds them.
std::vector<std::string> Names(TSimpleFTP& ftp) {
    std::vector<std::string> result;
    for (int i = 0; i < ftp.FileList().Count(); ++i) result.push_back(ftp.FileList().Strings(i));
    return result;
}

// Tests that read the shared server use SharedServer(); those that replace the MLSD text start
// their own server on Tree.
class SimpleFTPListing : public ftptest::SharedServerSuite {
protected:
    ftptest::ServedTree Tree;
};

TEST_F(SimpleFTPListing, EntriesKeepTheServersOrderDuplicatesAndFolders) {
    // A listing sent as is, whatever folder is asked for: out of order, one name twice.
    testkit::TempDir scratch;
    // Five entries, out of order, with zeta.zip twice, a folder and one name that *.zip does not
    // match.
    testkit::WriteFile(scratch / "mlsd.txt",
                       "type=file;size=30;modify=20000101000000; zeta.zip\r\n"
                       "type=file;size=4294967306;modify=20240229123000; alpha.zip\r\n"
                       "type=dir;modify=20000101000000; folder.zip\r\n"
                       "type=file;size=50;modify=20000102000000; notes.txt\r\n"
                       "type=file;size=70;modify=20010101000000; zeta.zip\r\n");
    // MlsdText makes the server answer every listing with this file's text.
    FtpServer server(Tree.Root(), ftptest::With([&](auto& o) { o.MlsdText = scratch / "mlsd.txt"; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect()) << server.Log();
    ftp.ChangeDir("/pub");
    std::vector<std::string> found;
    ftp.OnFindItem = [&](TSimpleFTP*, const WIN32_FIND_DATAA& data) { found.push_back(data.cFileName); };

    // Four of the five match: notes.txt is left out, while the folder and both copies of zeta.zip
    // stay.
    ASSERT_EQ(ftp.ListFiles("*.zip", false), 4);
    const std::vector<std::string> expected = {"zeta.zip", "alpha.zip", "folder.zip", "zeta.zip"};
    EXPECT_EQ(Names(ftp), expected);
    // The item event sees the entries in the same order as FileList.
    EXPECT_EQ(found, expected);

    WIN32_FIND_DATAA data{};
    ftp.GetFindData(3, data);
    // Index 3 is the second zeta.zip, with size 70, not the first copy's 30.
    EXPECT_EQ(data.nFileSizeLow, 70u) << "each duplicate keeps its own record";
    ftp.GetFindData(1, data);
    // 4294967306 is 2^32 + 10, so the size splits into a high part of 1 and a low part of 10.
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 10u);
    // 12:30 is 12.5/24 of a day, on a leap day.
    EXPECT_NEAR(FileTimeToDateTime(data.ftLastWriteTime), EncodeDate(2024, 2, 29) + 12.5 / 24, 1e-9);
    ftp.GetFindData(2, data);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SimpleFTPListing, MaskWithAFolderPrefixesTheNamesOnlyWhenAsked) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Sorted before comparing because the shared server's order is not what is tested here.
    ASSERT_EQ(ftp.ListFiles("/pub/*.zip", true), 4);
    EXPECT_EQ(sorted(Names(ftp)),
              (std::vector<std::string>{"/pub/a.zip", "/pub/b.zip", "/pub/empty.zip", "/pub/folder.zip"}));
    ASSERT_EQ(ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_EQ(sorted(Names(ftp)), (std::vector<std::string>{"a.zip", "b.zip", "empty.zip", "folder.zip"}));

    // Without a folder in the mask the current folder is the prefix.
    ftp.ChangeDir("/pub/");
    ASSERT_EQ(ftp.ListFiles("*.txt", true), 1);
    EXPECT_EQ(ftp.FileList().Strings(0), "/pub/readme.txt");
    WIN32_FIND_DATAA data{};
    ftp.GetFindData(0, data);
    // "not an archive\n" is 14 characters plus the newline, 15 bytes.
    EXPECT_EQ(data.nFileSizeLow, 15u);
}

TEST_F(SimpleFTPListing, NothingFoundGivesAnEmptyListAndReplacesTheLastOne) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    // Exceptions are on, so the empty and missing cases below must return 0 without throwing.
    ftp.SilentExceptions = false;
    ASSERT_TRUE(ftp.Connect());
    ftp.ChangeDir("/pub");
    ASSERT_EQ(ftp.ListFiles("*.zip", false), 4);
    EXPECT_EQ(ftp.ListFiles("*.rar", false), 0);
    EXPECT_EQ(ftp.FileList().Count(), 0) << "no record of the earlier listing survives";
    ftp.ChangeDir("/empty");
    EXPECT_EQ(ftp.ListFiles("*", false), 0);
    // A folder that does not exist gives 0 like an empty one.
    EXPECT_EQ(ftp.ListFiles("/missing/*.zip", false), 0);

    // The listing outlives the connection, so the owner may read it after logging out.
    ASSERT_EQ(ftp.ListFiles("/pub/a.zip", false), 1);
    // The records stay readable after logging out.
    ftp.Disconnect();
    ASSERT_EQ(ftp.FileList().Count(), 1);
    WIN32_FIND_DATAA data{};
    ftp.GetFindData(0, data);
    EXPECT_EQ(data.nFileSizeLow, 1000u);
}

TEST_F(SimpleFTPListing, ListingIntoAnotherListOrNoneLeavesFileListAlone) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    ASSERT_EQ(ftp.ListFiles("/pub/a.zip", false), 1);
    TFindList other;
    other.Add("stale");
    EXPECT_EQ(ftp.ListFilesTo("/pub/*.zip", &other, false), 4);
    // The target list is replaced, not appended to: 4 entries, with "stale" gone.
    EXPECT_EQ(other.Count(), 4);
    int events = 0;
    ftp.OnFindItem = [&](TSimpleFTP*, const WIN32_FIND_DATAA&) { ++events; };
    // With no list, only the item event sees the entries, and the count is still returned.
    EXPECT_EQ(ftp.ListFilesTo("/pub/*.zip", nullptr, false), 4);
    EXPECT_EQ(events, 4);
    // FileList keeps the result of the earlier ListFiles.
    EXPECT_EQ(Names(ftp), std::vector<std::string>{"a.zip"});
}

TEST_F(SimpleFTPListing, AnExceptionFromTheItemHandlerClosesTheListing) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    // The handler's exception propagates out of ListFiles.
    ftp.OnFindItem = [](TSimpleFTP*, const WIN32_FIND_DATAA&) { throw Exception("stop"); };
    EXPECT_THROW(ftp.ListFiles("/pub/*.zip", false), Exception);
    ftp.OnFindItem = nullptr;
    // The connection is still usable: the find handle was closed.
    EXPECT_EQ(ftp.ListFiles("/pub/*.zip", false), 4);
}

TEST_F(SimpleFTPListing, ListingPastItsLimitFailsInsteadOfGrowing) {
    testkit::TempDir scratch;
    // The limit itself is accepted; one entry more is refused.
    for (size_t entries : {MaxListingEntries, MaxListingEntries + 1}) {
        SCOPED_TRACE(entries);
        std::string data;
        for (size_t i = 0; i < entries; ++i) data += "type=file;size=1; p" + std::to_string(i) + ".zip\r\n";
        testkit::WriteFile(scratch / "mlsd.txt", data);
        FtpServer server(Tree.Root(), ftptest::With([&](auto& o) { o.MlsdText = scratch / "mlsd.txt"; }));
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ASSERT_TRUE(ftp.Connect());
        const int found = ftp.ListFiles("/pub/*.zip", false);
        if (entries == MaxListingEntries) {
            EXPECT_EQ(found, static_cast<int>(entries));
            EXPECT_EQ(ftp.LastError(), 0u);
        } else {
            // An overlong listing yields 0, an empty FileList and ERROR_NOT_ENOUGH_MEMORY.
            EXPECT_EQ(found, 0);
            EXPECT_EQ(ftp.FileList().Count(), 0);
            EXPECT_EQ(ftp.LastError(), ERROR_NOT_ENOUGH_MEMORY) << ftp.LastErrorText();
        }
    }
}

}  // namespace
}  // namespace vrln
