// A server that drips, babbles or never finishes a reply cannot hold a call for
// ever: the low-speed limit and the caps on replies end it with a known code. The
// windows are small here so that the tests stay fast; the idle time-out (5 s) is
// never what ends them.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

class SimpleFTPDeadline : public ::testing::Test {
protected:
    void Start(const testkit::PyFtpdOptions& options) {
        Server = std::make_unique<FtpServer>(Tree.Root(), options);
        PointAt(Ftp, *Server);
        Ftp.LocalDir = "c:\\temp\\x";
        Ftp.SetPassive(true);
        Ftp.SetLowSpeedLimit(1000);
        Ftp.SetLowSpeedTime(500);
        ASSERT_TRUE(Ftp.Connect()) << Server->Log();
    }
    ftptest::ServedTree Tree;
    std::unique_ptr<FtpServer> Server;
    TSimpleFTP Ftp;
};

TEST_F(SimpleFTPDeadline, DrippingDownloadFailsAndLeavesNoFile) {
    Start(ftptest::With([](auto& o) {
        o.DripAfter = 1000;
        o.DripInterval = 0.05;  // 20 bytes a second: far below 1000, far inside the idle time-out
        o.Threaded = true;
    }));
    EXPECT_FALSE(Ftp.GetFile("/pub/big.bin"));
    EXPECT_EQ(Ftp.LastError(), ERROR_INTERNET_TIMEOUT);
    EXPECT_NE(Ftp.LastErrorText().find("too slow"), std::string::npos) << Ftp.LastErrorText();
    EXPECT_FALSE(testkit::Exists(Tree.Local("big.bin")));
}

TEST_F(SimpleFTPDeadline, SlowButSteadyDownloadStillArrives) {
    // The last bytes come at 20 a second, above a floor of 10 a second.
    Start(ftptest::With([](auto& o) {
        o.DripAfter = 2490;
        o.DripInterval = 0.05;
        o.Threaded = true;
    }));
    Ftp.SetLowSpeedLimit(10);
    Ftp.SetLowSpeedTime(300);
    Ftp.Disconnect();
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_TRUE(Ftp.GetFile("/pub/b.zip")) << Ftp.LastErrorText();
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), ftptest::Pattern(2500, 2));
}

struct BadReplyCase {
    const char* What;
    const char* Fault;
    DWORD Code;
    const char* Text;
};

TEST_F(SimpleFTPDeadline, RepliesThatNeverEndFailWithTheirCode) {
    const BadReplyCase cases[] = {
        {"dripped reply line", "CWD=drip", ERROR_INTERNET_TIMEOUT, "too slow"},
        {"reply line past its cap", "CWD=long-line", ERROR_INTERNET_INTERNAL_ERROR, "reply line too long"},
        {"preliminary replies for ever", "CWD=endless-preliminary", ERROR_INTERNET_INTERNAL_ERROR,
         "too many preliminary replies"},
        {"multi-line reply for ever", "CWD=endless", ERROR_INTERNET_INTERNAL_ERROR, "reply too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Start(ftptest::With([&](auto& o) {
            o.Faults = {c.Fault};
            o.DripInterval = 0.05;
            o.Threaded = true;
        }));
        EXPECT_FALSE(Ftp.ChangeDir("/pub"));
        EXPECT_EQ(Ftp.LastError(), c.Code);
        EXPECT_NE(Ftp.LastErrorText().find(c.Text), std::string::npos) << Ftp.LastErrorText();
        Ftp.Disconnect();
    }
}

}  // namespace
}  // namespace vrln
