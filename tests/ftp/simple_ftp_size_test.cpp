// A download counts as complete only at the size the server gave for the file: an
// opening reply that announces fewer bytes cannot pass a cut file off as whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

struct SizeCase {
    const char* What;
    testkit::PyFtpdOptions Options;
    bool ListFirst;
    const char* Name;
    bool Whole;  // the file must arrive; otherwise the download must fail
};

TEST(SimpleFTPSizeTruth, FileMustMatchTheSizeTheServerGave) {
    ftptest::ServedTree tree;
    std::filesystem::create_symlink("a.zip", tree.Root() + "/pub/link.zip");
    testkit::TempDir scratch;
    // A listing that shows a link with the link's own size, as "ls -l" does.
    testkit::WriteFile(scratch / "list.txt",
                       "lrwxrwxrwx 1 owner group 5 Jan 01 2020 link.zip -> a.zip\r\n"
                       "-rw-r--r-- 1 owner group 2500 Jan 01 2020 b.zip\r\n");
    const SizeCase cases[] = {
        {"cut file announced at its cut size, after a listing", ftptest::With([](auto& o) {
             o.ShortAfter = 1000;
             o.AnnounceSize = 1000;
         }),
         true, "b.zip", false},
        {"cut file announced at its cut size, looked up alone", ftptest::With([](auto& o) {
             o.ShortAfter = 1000;
             o.AnnounceSize = 1000;
         }),
         false, "b.zip", false},
        {"whole file announced larger", ftptest::With([](auto& o) { o.AnnounceSize = 99999; }), true, "a.zip", false},
        {"whole file announced at its size", ftptest::With([](auto& o) { o.AnnounceSize = 2500; }), true, "b.zip",
         true},
        {"link listed with its own size", ftptest::With([&](auto& o) {
             o.Quirks = {"no-mlsd"};
             o.ListText = scratch / "list.txt";
         }),
         true, "link.zip", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FtpServer server(tree.Root(), c.Options);
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(ftp.Connect()) << server.Log();
        ftp.ChangeDir("/pub");
        if (c.ListFirst) {
            ASSERT_GT(ftp.ListFiles("*.zip", false), 0) << server.Log();
        }
        const std::string local = tree.Local(c.Name);
        if (c.Whole) {
            EXPECT_TRUE(ftp.GetFile(c.Name)) << ftp.LastErrorText();
            EXPECT_EQ(testkit::ReadFile(local), testkit::ReadFile(tree.Root() + "/pub/" + c.Name));
        } else {
            EXPECT_FALSE(ftp.GetFile(c.Name));
            EXPECT_EQ(ftp.LastError(), ERROR_INTERNET_CONNECTION_ABORTED) << ftp.LastErrorText();
            EXPECT_FALSE(testkit::Exists(local));
        }
        std::filesystem::remove(local);
    }
}

// A server that goes on sending after the file's size is stopped at that size, as
// the listing or SIZE gave it: the file fails, nothing is left, the session goes on.
TEST(SimpleFTPSizeTruth, EndlessDownloadStopsPastTheSizeGiven) {
    ftptest::ServedTree tree;
    for (bool listFirst : {true, false}) {
        SCOPED_TRACE(listFirst ? "size from the listing" : "size from SIZE");
        FtpServer server(tree.Root(), ftptest::With([](auto& o) {
                             o.EndlessAfter = 2500;  // b.zip's size
                             o.FaultyTransfers = 1;
                         }));
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(ftp.Connect()) << server.Log();
        ftp.ChangeDir("/pub");
        if (listFirst) {
            ASSERT_GT(ftp.ListFiles("*.zip", false), 0) << server.Log();
        }
        EXPECT_FALSE(ftp.GetFile("b.zip"));
        EXPECT_EQ(ftp.LastError(), ERROR_INTERNET_INTERNAL_ERROR) << ftp.LastErrorText();
        EXPECT_FALSE(testkit::Exists(tree.Local("b.zip")));
        EXPECT_TRUE(ftp.GetFile("b.zip")) << ftp.LastErrorText();
        EXPECT_EQ(testkit::ReadFile(tree.Local("b.zip")), testkit::ReadFile(tree.Root() + "/pub/b.zip"));
        std::filesystem::remove(tree.Local("b.zip"));
    }
}

}  // namespace
}  // namespace vrln
