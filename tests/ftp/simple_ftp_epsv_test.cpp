// A server whose EPSV answer carries no usable port is asked with PASV for the rest
// of the session, instead of wasting an EPSV round trip on every transfer.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

TEST(SimpleFTPEpsv, PortlessEpsvAnswerIsAskedOncePerSession) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.Faults = {"EPSV=no-port"}; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.SetPassive(true);
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect());
    ftp.ChangeDir("/pub");
    ASSERT_EQ(ftp.ListFiles("*.zip", false), 4) << ftp.LastErrorText();
    for (const char* name : {"a.zip", "b.zip", "big.bin"}) EXPECT_TRUE(ftp.GetFile(name)) << name;
    EXPECT_EQ(testkit::ReadFile(tree.Local("b.zip")), ftptest::Pattern(2500, 2));
    EXPECT_EQ(Occurrences(server.Log(), "fault EPSV=no-port"), 1u) << server.Log();

    // A new session learns it again.
    ftp.Disconnect();
    ASSERT_TRUE(ftp.Connect());
    EXPECT_TRUE(ftp.GetFile("/pub/a.zip"));
    EXPECT_EQ(Occurrences(server.Log(), "fault EPSV=no-port"), 2u) << server.Log();
}

}  // namespace
}  // namespace vrln
