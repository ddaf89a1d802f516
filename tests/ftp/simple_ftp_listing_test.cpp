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

std::vector<std::string> Names(TSimpleFTP& Ftp) {
    std::vector<std::string> Result;
    for (int I = 0; I < Ftp.FileList().Count(); ++I) Result.push_back(Ftp.FileList().Strings(I));
    return Result;
}

class SimpleFTPListing : public ftptest::SharedServerSuite {
protected:
    ftptest::ServedTree Tree;
};

TEST_F(SimpleFTPListing, EntriesKeepTheServersOrderDuplicatesAndFolders) {
    // A listing sent as is, whatever folder is asked for: out of order, one name twice.
    testkit::TempDir Scratch;
    testkit::WriteFile(Scratch / "mlsd.txt",
                       "type=file;size=30;modify=20000101000000; zeta.zip\r\n"
                       "type=file;size=4294967306;modify=20240229123000; alpha.zip\r\n"
                       "type=dir;modify=20000101000000; folder.zip\r\n"
                       "type=file;size=50;modify=20000102000000; notes.txt\r\n"
                       "type=file;size=70;modify=20010101000000; zeta.zip\r\n");
    FtpServer Server(Tree.Root(), ftptest::With([&](auto& O) { O.MlsdText = Scratch / "mlsd.txt"; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect()) << Server.Log();
    Ftp.ChangeDir("/pub");
    std::vector<std::string> Found;
    Ftp.OnFindItem = [&](TSimpleFTP*, const WIN32_FIND_DATAA& Data) { Found.push_back(Data.cFileName); };

    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4);
    const std::vector<std::string> Expected = {"zeta.zip", "alpha.zip", "folder.zip", "zeta.zip"};
    EXPECT_EQ(Names(Ftp), Expected);
    EXPECT_EQ(Found, Expected);

    WIN32_FIND_DATAA Data{};
    Ftp.GetFindData(3, Data);
    EXPECT_EQ(Data.nFileSizeLow, 70u) << "each duplicate keeps its own record";
    Ftp.GetFindData(1, Data);
    EXPECT_EQ(Data.nFileSizeHigh, 1u);
    EXPECT_EQ(Data.nFileSizeLow, 10u);
    EXPECT_NEAR(FileTimeToDateTime(Data.ftLastWriteTime), EncodeDate(2024, 2, 29) + 12.5 / 24, 1e-9);
    Ftp.GetFindData(2, Data);
    EXPECT_TRUE(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SimpleFTPListing, MaskWithAFolderPrefixesTheNamesOnlyWhenAsked) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    auto Sorted = [](std::vector<std::string> V) {
        std::sort(V.begin(), V.end());
        return V;
    };
    ASSERT_EQ(Ftp.ListFiles("/pub/*.zip", true), 4);
    EXPECT_EQ(Sorted(Names(Ftp)),
              (std::vector<std::string>{"/pub/a.zip", "/pub/b.zip", "/pub/empty.zip", "/pub/folder.zip"}));
    ASSERT_EQ(Ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_EQ(Sorted(Names(Ftp)), (std::vector<std::string>{"a.zip", "b.zip", "empty.zip", "folder.zip"}));

    // Without a folder in the mask the current folder is the prefix.
    Ftp.ChangeDir("/pub/");
    ASSERT_EQ(Ftp.ListFiles("*.txt", true), 1);
    EXPECT_EQ(Ftp.FileList().Strings(0), "/pub/readme.txt");
    WIN32_FIND_DATAA Data{};
    Ftp.GetFindData(0, Data);
    EXPECT_EQ(Data.nFileSizeLow, 15u);
}

TEST_F(SimpleFTPListing, NothingFoundGivesAnEmptyListAndReplacesTheLastOne) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.SilentExceptions = false;
    ASSERT_TRUE(Ftp.Connect());
    Ftp.ChangeDir("/pub");
    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4);
    EXPECT_EQ(Ftp.ListFiles("*.rar", false), 0);
    EXPECT_EQ(Ftp.FileList().Count(), 0) << "no record of the earlier listing survives";
    Ftp.ChangeDir("/empty");
    EXPECT_EQ(Ftp.ListFiles("*", false), 0);
    EXPECT_EQ(Ftp.ListFiles("/missing/*.zip", false), 0);

    // The listing outlives the connection, so the owner may read it after logging out.
    ASSERT_EQ(Ftp.ListFiles("/pub/a.zip", false), 1);
    Ftp.Disconnect();
    ASSERT_EQ(Ftp.FileList().Count(), 1);
    WIN32_FIND_DATAA Data{};
    Ftp.GetFindData(0, Data);
    EXPECT_EQ(Data.nFileSizeLow, 1000u);
}

TEST_F(SimpleFTPListing, ListingIntoAnotherListOrNoneLeavesFileListAlone) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    ASSERT_EQ(Ftp.ListFiles("/pub/a.zip", false), 1);
    TFindList Other;
    Other.Add("stale");
    EXPECT_EQ(Ftp.ListFilesTo("/pub/*.zip", &Other, false), 4);
    EXPECT_EQ(Other.Count(), 4);
    int Events = 0;
    Ftp.OnFindItem = [&](TSimpleFTP*, const WIN32_FIND_DATAA&) { ++Events; };
    EXPECT_EQ(Ftp.ListFilesTo("/pub/*.zip", nullptr, false), 4);
    EXPECT_EQ(Events, 4);
    EXPECT_EQ(Names(Ftp), std::vector<std::string>{"a.zip"});
}

TEST_F(SimpleFTPListing, AnExceptionFromTheItemHandlerClosesTheListing) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    Ftp.OnFindItem = [](TSimpleFTP*, const WIN32_FIND_DATAA&) { throw Exception("stop"); };
    EXPECT_THROW(Ftp.ListFiles("/pub/*.zip", false), Exception);
    Ftp.OnFindItem = nullptr;
    // The connection is still usable: the find handle was closed.
    EXPECT_EQ(Ftp.ListFiles("/pub/*.zip", false), 4);
}

TEST_F(SimpleFTPListing, ListingPastItsLimitFailsInsteadOfGrowing) {
    testkit::TempDir Scratch;
    for (size_t Entries : {MaxListingEntries, MaxListingEntries + 1}) {
        SCOPED_TRACE(Entries);
        std::string Data;
        for (size_t I = 0; I < Entries; ++I) Data += "type=file;size=1; p" + std::to_string(I) + ".zip\r\n";
        testkit::WriteFile(Scratch / "mlsd.txt", Data);
        FtpServer Server(Tree.Root(), ftptest::With([&](auto& O) { O.MlsdText = Scratch / "mlsd.txt"; }));
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        ASSERT_TRUE(Ftp.Connect());
        const int Found = Ftp.ListFiles("/pub/*.zip", false);
        if (Entries == MaxListingEntries) {
            EXPECT_EQ(Found, static_cast<int>(Entries));
            EXPECT_EQ(Ftp.LastError(), 0u);
        } else {
            EXPECT_EQ(Found, 0);
            EXPECT_EQ(Ftp.FileList().Count(), 0);
            EXPECT_EQ(Ftp.LastError(), ERROR_NOT_ENOUGH_MEMORY) << Ftp.LastErrorText();
        }
    }
}

}  // namespace
}  // namespace vrln
