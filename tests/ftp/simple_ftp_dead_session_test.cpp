// A session that dies or talks nonsense is not an empty folder: the listing returns
// 0 in both cases, and LastError() tells them apart.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

struct DeadSessionCase {
    const char* What;
    std::vector<std::string> Quirks;
    std::vector<std::string> Faults;
    DWORD Code;
};

TEST(SimpleFTPDeadSession, FailedListingIsNotAnEmptyFolder) {
    ftptest::ServedTree Tree;
    const DeadSessionCase Cases[] = {
        {"closed after login", {}, {"PASS=answer-then-close"}, ERROR_INTERNET_CONNECTION_ABORTED},
        {"garbage to PWD", {}, {"PWD=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"endless reply to PWD", {}, {"PWD=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"garbage to EPSV", {}, {"EPSV=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"endless reply to EPSV", {}, {"EPSV=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"garbage to PASV", {"no-epsv"}, {"PASV=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"endless reply to PASV", {"no-epsv"}, {"PASV=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"data connection refused", {}, {"EPSV=dead-port"}, ERROR_INTERNET_CANNOT_CONNECT},
        {"data connection refused after PASV", {"no-epsv"}, {"PASV=dead-port"}, ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        FtpServer Server(Tree.Root(), ftptest::With([&](auto& O) {
            O.Quirks = C.Quirks;
            O.Faults = C.Faults;
        }));
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        Ftp.SetPassive(true);
        ASSERT_TRUE(Ftp.Connect()) << Server.Log();
        EXPECT_EQ(Ftp.LastError(), 0u);
        Ftp.ChangeDir("/pub");
        EXPECT_EQ(Ftp.ListFiles("*.zip", false), 0);
        EXPECT_EQ(Ftp.LastError(), C.Code) << Ftp.LastErrorText();
        EXPECT_FALSE(Ftp.LastErrorText().empty());
        EXPECT_EQ(Ftp.FileList().Count(), 0);
    }
}

TEST(SimpleFTPDeadSession, ReadListingsLeaveNoErrorEvenWhenEmpty) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.Faults = {"CWD=garbage"}; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    ASSERT_EQ(Ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_EQ(Ftp.LastError(), 0u);
    for (const char* Mask : {"/pub/*.rar", "/empty/*", "/missing/*.zip"}) {
        EXPECT_EQ(Ftp.ListFiles(Mask, false), 0) << Mask;
        EXPECT_EQ(Ftp.LastError(), 0u) << Mask << ": " << Ftp.LastErrorText();
        EXPECT_EQ(Ftp.LastErrorText(), "") << Mask;
    }
    // A failed operation is remembered until the next one succeeds.
    EXPECT_FALSE(Ftp.ChangeDir("/pub"));
    EXPECT_EQ(Ftp.LastError(), ERROR_INTERNET_INTERNAL_ERROR);
    EXPECT_NE(Ftp.LastErrorText().find("not an FTP reply"), std::string::npos) << Ftp.LastErrorText();
}

TEST(SimpleFTPDeadSession, RefusalsCarryTheServersReply) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root());
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_FALSE(Ftp.ChangeDir("/missing"));
    EXPECT_EQ(Ftp.LastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(Ftp.LastErrorText().substr(0, 4), "550 ") << Ftp.LastErrorText();
    EXPECT_TRUE(Ftp.ChangeDir("/pub"));
    EXPECT_EQ(Ftp.LastError(), 0u);
    Ftp.LocalDir = "c:\\temp\\x";
    EXPECT_FALSE(Ftp.GetFile("missing.zip"));
    EXPECT_EQ(Ftp.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Ftp.GetFile("a.zip"));
    EXPECT_EQ(Ftp.LastError(), 0u);
}

}  // namespace
}  // namespace vrln
