// One broken transfer costs at most one file: the component logs in again, goes back
// to its folder and tries that file once more; the files after it go on.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::Pattern;
using ftptest::PointAt;
using testkit::FtpServer;

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

testkit::PyFtpdOptions Breaking(int times, void (*apply)(testkit::PyFtpdOptions&)) {
    testkit::PyFtpdOptions options;
    options.Threaded = true;  // a stalled session must not block the new one
    options.LogSessions = true;
    options.FaultyTransfers = times;
    apply(options);
    return options;
}

TEST(SimpleFTPRetry, BrokenTransferIsRetriedOnceOnANewSession) {
    ftptest::ServedTree tree;
    void (*const cut)(testkit::PyFtpdOptions&) = [](auto& o) { o.CutAfter = 100000; };
    void (*const stall)(testkit::PyFtpdOptions&) = [](auto& o) { o.StallAfter = 100000; };
    void (*const refuse)(testkit::PyFtpdOptions&) = [](auto& o) { o.Faults = {"EPSV=dead-port"}; };
    // Sessions: after a second break of the control connection the next file needs
    // a new session of its own; a refused data connection leaves the session usable.
    struct Way {
        const char* What;
        void (*Apply)(testkit::PyFtpdOptions&);
        DWORD Code;
        size_t SessionsAfterTwoBreaks;
    } const ways[] = {
        {"connection cut", cut, ERROR_INTERNET_CONNECTION_ABORTED, 3},
        {"transfer stalled", stall, ERROR_INTERNET_TIMEOUT, 3},
        {"data connection refused", refuse, ERROR_INTERNET_CANNOT_CONNECT, 2},
    };
    for (const auto& w : ways) {
        for (int breaks : {1, 2}) {
            SCOPED_TRACE(std::string(w.What) + ", broken " + std::to_string(breaks) + " time(s)");
            FtpServer server(tree.Root(), Breaking(breaks, w.Apply));
            TSimpleFTP ftp;
            PointAt(ftp, server);
            ftp.SetConnectTimeout(800);
            ftp.SetPassive(true);
            ftp.LocalDir = "c:\\temp\\x";
            int logins = 0;
            ftp.OnConnected = [&](TWinInetControl*) { ++logins; };
            ASSERT_TRUE(ftp.Connect()) << server.Log();
            ASSERT_TRUE(ftp.ChangeDir("/pub"));

            const bool second = ftp.GetFile("big.bin");
            if (breaks == 1) {
                EXPECT_TRUE(second) << ftp.LastErrorText();
                EXPECT_EQ(testkit::ReadFile(tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
            } else {
                EXPECT_FALSE(second);
                EXPECT_EQ(ftp.LastError(), w.Code) << ftp.LastErrorText();
                EXPECT_FALSE(testkit::Exists(tree.Local("big.bin")));
            }
            // The next files go on, in the folder the session had.
            EXPECT_TRUE(ftp.GetFile("a.zip")) << ftp.LastErrorText();
            EXPECT_TRUE(ftp.GetFile("b.zip")) << ftp.LastErrorText();
            EXPECT_EQ(testkit::ReadFile(tree.Local("b.zip")), Pattern(2500, 2));
            EXPECT_EQ(ftp.RemoteDir(), "/pub");
            EXPECT_EQ(ftp.State(), wsConnected);
            EXPECT_EQ(logins, 1) << "the owner's session goes on: no second OnConnected";
            EXPECT_EQ(Occurrences(server.Log(), "session opened"), breaks == 1 ? 2u : w.SessionsAfterTwoBreaks)
                << server.Log();
            std::filesystem::remove(tree.Local("big.bin"));
        }
    }
}

// The folder was entered by a relative name: a new session must go back to it as
// the server reported it, and the next files must be asked for by their right path.
TEST(SimpleFTPRetry, AfterTwoBreaksTheNextFilesKeepTheirPathInARelativeFolder) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root(), Breaking(2, [](auto& o) { o.CutAfter = 100000; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.SetConnectTimeout(800);
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect()) << server.Log();
    ASSERT_TRUE(ftp.ChangeDir("pub"));
    ASSERT_EQ(ftp.ListFiles("*.zip", false), 4);
    EXPECT_FALSE(ftp.GetFile("big.bin"));
    EXPECT_EQ(ftp.LastError(), ERROR_INTERNET_CONNECTION_ABORTED) << ftp.LastErrorText();
    for (const char* name : {"a.zip", "b.zip"}) {
        EXPECT_TRUE(ftp.GetFile(name)) << name << ": " << ftp.LastErrorText() << "\n" << server.Log();
        EXPECT_EQ(testkit::ReadFile(tree.Local(name)), testkit::ReadFile(tree.Root() + "/pub/" + name));
    }
    EXPECT_EQ(ftp.RemoteDir(), "/pub");
}

TEST(SimpleFTPRetry, RefusedFileIsNotRetried) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.LogSessions = true; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect());
    EXPECT_FALSE(ftp.GetFile("/pub/missing.zip"));
    EXPECT_FALSE(ftp.GetFile("/pub/folder.zip"));
    EXPECT_EQ(Occurrences(server.Log(), "session opened"), 1u) << server.Log();
}

}  // namespace
}  // namespace vrln
