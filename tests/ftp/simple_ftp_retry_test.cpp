// One broken transfer costs at most one file: the component logs in again, goes back
// to its folder and tries that file once more; the files after it go on.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::Pattern;
using ftptest::PointAt;
using testkit::FtpServer;

size_t Occurrences(const std::string& Text, const std::string& Word) {
    size_t Count = 0;
    for (size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 1)) ++Count;
    return Count;
}

testkit::PyFtpdOptions Breaking(int Times, void (*Apply)(testkit::PyFtpdOptions&)) {
    testkit::PyFtpdOptions Options;
    Options.Threaded = true;  // a stalled session must not block the new one
    Options.LogSessions = true;
    Options.FaultyTransfers = Times;
    Apply(Options);
    return Options;
}

TEST(SimpleFTPRetry, BrokenTransferIsRetriedOnceOnANewSession) {
    ftptest::ServedTree Tree;
    void (*const Cut)(testkit::PyFtpdOptions&) = [](auto& O) { O.CutAfter = 100000; };
    void (*const Stall)(testkit::PyFtpdOptions&) = [](auto& O) { O.StallAfter = 100000; };
    void (*const Refuse)(testkit::PyFtpdOptions&) = [](auto& O) { O.Faults = {"EPSV=dead-port"}; };
    // Sessions: after a second break of the control connection the next file needs
    // a new session of its own; a refused data connection leaves the session usable.
    struct Way {
        const char* What;
        void (*Apply)(testkit::PyFtpdOptions&);
        DWORD Code;
        size_t SessionsAfterTwoBreaks;
    } const Ways[] = {
        {"connection cut", Cut, ERROR_INTERNET_CONNECTION_ABORTED, 3},
        {"transfer stalled", Stall, ERROR_INTERNET_TIMEOUT, 3},
        {"data connection refused", Refuse, ERROR_INTERNET_CANNOT_CONNECT, 2},
    };
    for (const auto& W : Ways) {
        for (int Breaks : {1, 2}) {
            SCOPED_TRACE(std::string(W.What) + ", broken " + std::to_string(Breaks) + " time(s)");
            FtpServer Server(Tree.Root(), Breaking(Breaks, W.Apply));
            TSimpleFTP Ftp;
            PointAt(Ftp, Server);
            Ftp.SetConnectTimeout(800);
            Ftp.SetPassive(true);
            Ftp.LocalDir = "c:\\temp\\x";
            int Logins = 0;
            Ftp.OnConnected = [&](TWinInetControl*) { ++Logins; };
            ASSERT_TRUE(Ftp.Connect()) << Server.Log();
            ASSERT_TRUE(Ftp.ChangeDir("/pub"));

            const bool Second = Ftp.GetFile("big.bin");
            if (Breaks == 1) {
                EXPECT_TRUE(Second) << Ftp.LastErrorText();
                EXPECT_EQ(testkit::ReadFile(Tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
            } else {
                EXPECT_FALSE(Second);
                EXPECT_EQ(Ftp.LastError(), W.Code) << Ftp.LastErrorText();
                EXPECT_FALSE(testkit::Exists(Tree.Local("big.bin")));
            }
            // The next files go on, in the folder the session had.
            EXPECT_TRUE(Ftp.GetFile("a.zip")) << Ftp.LastErrorText();
            EXPECT_TRUE(Ftp.GetFile("b.zip")) << Ftp.LastErrorText();
            EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), Pattern(2500, 2));
            EXPECT_EQ(Ftp.RemoteDir(), "/pub");
            EXPECT_EQ(Ftp.State(), wsConnected);
            EXPECT_EQ(Logins, 1) << "the owner's session goes on: no second OnConnected";
            EXPECT_EQ(Occurrences(Server.Log(), "session opened"), Breaks == 1 ? 2u : W.SessionsAfterTwoBreaks)
                << Server.Log();
            std::filesystem::remove(Tree.Local("big.bin"));
        }
    }
}

TEST(SimpleFTPRetry, RefusedFileIsNotRetried) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.LogSessions = true; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_FALSE(Ftp.GetFile("/pub/missing.zip"));
    EXPECT_FALSE(Ftp.GetFile("/pub/folder.zip"));
    EXPECT_EQ(Occurrences(Server.Log(), "session opened"), 1u) << Server.Log();
}

}  // namespace
}  // namespace vrln
