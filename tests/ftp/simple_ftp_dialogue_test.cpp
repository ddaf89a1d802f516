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
    ftptest::ServedTree tree;
    FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.LogCommands = true; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect()) << server.Log();
    ftp.ChangeDir("/pub");
    ASSERT_EQ(ftp.ListFiles("*.zip", false), 4) << ftp.LastErrorText();
    const size_t beforeDownloads = server.Commands().size();
    ASSERT_TRUE(ftp.GetFile("a.zip")) << ftp.LastErrorText();
    const size_t afterFirst = server.Commands().size();
    ASSERT_TRUE(ftp.GetFile("b.zip")) << ftp.LastErrorText();
    const size_t afterSecond = server.Commands().size();
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitForLog("command QUIT")) << server.Log();

    // Active mode: the component's default.
    EXPECT_EQ(server.Commands(),
              (Dialogue{"USER", "PASS", "CWD", "PWD", "EPRT", "MLSD", "TYPE", "EPRT", "RETR", "EPRT", "RETR", "QUIT"}))
        << server.Log();
    // The transfer type is set once per session; after that, a download costs two round
    // trips: the data connection and the transfer.
    EXPECT_EQ(afterFirst - beforeDownloads, 3u);
    EXPECT_EQ(afterSecond - afterFirst, 2u);
}

}  // namespace
}  // namespace vrln
