// The protocol dialogue of a session, command by command, as the server carried it
// out: a change that adds a round trip to every download, or asks the server again
// for what the session already knows, shows here first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;
using Dialogue = std::vector<std::string>;

TEST(SimpleFTPDialogue, SessionSendsExactlyTheseCommands) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.LogCommands = true; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(Ftp.Connect()) << Server.Log();
    Ftp.ChangeDir("/pub");
    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4) << Ftp.LastErrorText();
    const size_t beforeDownloads = Server.Commands().size();
    ASSERT_TRUE(Ftp.GetFile("a.zip")) << Ftp.LastErrorText();
    const size_t afterFirst = Server.Commands().size();
    ASSERT_TRUE(Ftp.GetFile("b.zip")) << Ftp.LastErrorText();
    const size_t afterSecond = Server.Commands().size();
    Ftp.Disconnect();
    ASSERT_TRUE(Server.WaitForLog("command QUIT")) << Server.Log();

    // Active mode: the component's default.
    EXPECT_EQ(Server.Commands(), (Dialogue{"USER", "PASS", "CWD", "PWD", "EPRT", "MLSD", "TYPE", "EPRT", "RETR", "EPRT",
                                           "RETR", "QUIT"}))
        << Server.Log();
    // The transfer type is set once per session; after that, a download costs two round
    // trips: the data connection and the transfer.
    EXPECT_EQ(afterFirst - beforeDownloads, 3u);
    EXPECT_EQ(afterSecond - afterFirst, 2u);
}

}  // namespace
}  // namespace vrln
