// A server whose EPSV answer carries no usable port is asked with PASV for the rest
// of the session, instead of wasting an EPSV round trip on every transfer.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

size_t Occurrences(const std::string& Text, const std::string& Word) {
    size_t Count = 0;
    for (size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 1)) ++Count;
    return Count;
}

TEST(SimpleFTPEpsv, PortlessEpsvAnswerIsAskedOncePerSession) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.Faults = {"EPSV=no-port"}; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.SetPassive(true);
    Ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(Ftp.Connect());
    Ftp.ChangeDir("/pub");
    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4) << Ftp.LastErrorText();
    for (const char* Name : {"a.zip", "b.zip", "big.bin"}) EXPECT_TRUE(Ftp.GetFile(Name)) << Name;
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), ftptest::Pattern(2500, 2));
    EXPECT_EQ(Occurrences(Server.Log(), "fault EPSV=no-port"), 1u) << Server.Log();

    // A new session learns it again.
    Ftp.Disconnect();
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_TRUE(Ftp.GetFile("/pub/a.zip"));
    EXPECT_EQ(Occurrences(Server.Log(), "fault EPSV=no-port"), 2u) << Server.Log();
}

}  // namespace
}  // namespace vrln
