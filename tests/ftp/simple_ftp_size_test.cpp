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
    ftptest::ServedTree Tree;
    std::filesystem::create_symlink("a.zip", Tree.Root() + "/pub/link.zip");
    testkit::TempDir Scratch;
    // A listing that shows a link with the link's own size, as "ls -l" does.
    testkit::WriteFile(Scratch / "list.txt",
                       "lrwxrwxrwx 1 owner group 5 Jan 01 2020 link.zip -> a.zip\r\n"
                       "-rw-r--r-- 1 owner group 2500 Jan 01 2020 b.zip\r\n");
    const SizeCase Cases[] = {
        {"cut file announced at its cut size, after a listing",
         ftptest::With([](auto& O) {
             O.ShortAfter = 1000;
             O.AnnounceSize = 1000;
         }),
         true, "b.zip", false},
        {"cut file announced at its cut size, looked up alone",
         ftptest::With([](auto& O) {
             O.ShortAfter = 1000;
             O.AnnounceSize = 1000;
         }),
         false, "b.zip", false},
        {"whole file announced larger", ftptest::With([](auto& O) { O.AnnounceSize = 99999; }), true, "a.zip",
         false},
        {"whole file announced at its size", ftptest::With([](auto& O) { O.AnnounceSize = 2500; }), true, "b.zip",
         true},
        {"link listed with its own size",
         ftptest::With([&](auto& O) {
             O.Quirks = {"no-mlsd"};
             O.ListText = Scratch / "list.txt";
         }),
         true, "link.zip", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        FtpServer Server(Tree.Root(), C.Options);
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        Ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(Ftp.Connect()) << Server.Log();
        Ftp.ChangeDir("/pub");
        if (C.ListFirst) {
            ASSERT_GT(Ftp.ListFiles("*.zip", false), 0) << Server.Log();
        }
        const std::string Local = Tree.Local(C.Name);
        if (C.Whole) {
            EXPECT_TRUE(Ftp.GetFile(C.Name)) << Ftp.LastErrorText();
            EXPECT_EQ(testkit::ReadFile(Local), testkit::ReadFile(Tree.Root() + "/pub/" + C.Name));
        } else {
            EXPECT_FALSE(Ftp.GetFile(C.Name));
            EXPECT_EQ(Ftp.LastError(), ERROR_INTERNET_CONNECTION_ABORTED) << Ftp.LastErrorText();
            EXPECT_FALSE(testkit::Exists(Local));
        }
        std::filesystem::remove(Local);
    }
}

}  // namespace
}  // namespace vrln
