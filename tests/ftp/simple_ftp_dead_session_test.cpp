// A session that dies or talks nonsense is not an empty folder: the listing returns
// 0 in both cases, and LastError() tells them apart.
#include <gtest/gtest.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

// Quirks change what the server offers ("no-mlsd" and "no-epsv" push the client onto LIST and
// PASV). Faults make one command misbehave. Code is the LastError expected after the listing.
struct DeadSessionCase {
    const char* What;
    std::vector<std::string> Quirks;
    std::vector<std::string> Faults;
    DWORD Code;
};

TEST(SimpleFTPDeadSession, FailedListingIsNotAnEmptyFolder) {
    ftptest::ServedTree tree;
    const DeadSessionCase cases[] = {
        {"closed after login", {}, {"PASS=answer-then-close"}, ERROR_INTERNET_CONNECTION_ABORTED},
        {"garbage to PWD", {}, {"PWD=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        // A folder the server refuses to list is not an empty one.
        {"MLSD refused with 550", {}, {"MLSD=550"}, ERROR_INTERNET_EXTENDED_ERROR},
        {"MLSD refused with 450", {}, {"MLSD=450"}, ERROR_INTERNET_EXTENDED_ERROR},
        {"LIST refused with 550", {"no-mlsd"}, {"LIST=550"}, ERROR_INTERNET_EXTENDED_ERROR},
        {"LIST refused with 450", {"no-mlsd"}, {"LIST=450"}, ERROR_INTERNET_EXTENDED_ERROR},
        {"endless reply to PWD", {}, {"PWD=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"garbage to EPSV", {}, {"EPSV=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"endless reply to EPSV", {}, {"EPSV=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"garbage to PASV", {"no-epsv"}, {"PASV=garbage"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"endless reply to PASV", {"no-epsv"}, {"PASV=endless"}, ERROR_INTERNET_INTERNAL_ERROR},
        {"data connection refused", {}, {"EPSV=dead-port"}, ERROR_INTERNET_CANNOT_CONNECT},
        {"data connection refused after PASV", {"no-epsv"}, {"PASV=dead-port"}, ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A new server per case, with the case's quirks and faults set at start. Connect must
        // still succeed with no error, so each fault hits only the folder change or the listing.
        FtpServer server(tree.Root(), ftptest::With([&](auto& o) {
                             o.Quirks = c.Quirks;
                             o.Faults = c.Faults;
                         }));
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.SetPassive(true);
        ASSERT_TRUE(ftp.Connect()) << server.Log();
        EXPECT_EQ(ftp.LastError(), 0u);
        // The result is ignored on purpose: in some cases the change of folder also fails, but
        // only the listing's error is checked.
        ftp.ChangeDir("/pub");
        // In every case the count and FileList are both 0, just as for an empty folder. Only
        // LastError and its non-empty text reveal the failure.
        EXPECT_EQ(ftp.ListFiles("*.zip", false), 0);
        EXPECT_EQ(ftp.LastError(), c.Code) << ftp.LastErrorText();
        EXPECT_FALSE(ftp.LastErrorText().empty());
        EXPECT_EQ(ftp.FileList().Count(), 0);
    }
}

TEST(SimpleFTPDeadSession, ReadListingsLeaveNoErrorEvenWhenEmpty) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.Faults = {"CWD=garbage"}; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    ASSERT_EQ(ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_EQ(ftp.LastError(), 0u);
    // No match (*.rar) and an empty folder are both successes, with a zero error and empty text.
    for (const char* mask : {"/pub/*.rar", "/empty/*"}) {
        EXPECT_EQ(ftp.ListFiles(mask, false), 0) << mask;
        EXPECT_EQ(ftp.LastError(), 0u) << mask << ": " << ftp.LastErrorText();
        EXPECT_EQ(ftp.LastErrorText(), "") << mask;
    }
    // A failed operation is remembered until the next one succeeds.
    EXPECT_FALSE(ftp.ChangeDir("/pub"));
    EXPECT_EQ(ftp.LastError(), ERROR_INTERNET_INTERNAL_ERROR);
    EXPECT_NE(ftp.LastErrorText().find("not an FTP reply"), std::string::npos) << ftp.LastErrorText();
}

TEST(SimpleFTPDeadSession, RefusalsCarryTheServersReply) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root());
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    // A server refusal keeps the server's reply, starting with its code, as the error text. The
    // next successful ChangeDir resets LastError to 0.
    EXPECT_FALSE(ftp.ChangeDir("/missing"));
    EXPECT_EQ(ftp.LastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(ftp.LastErrorText().substr(0, 4), "550 ") << ftp.LastErrorText();
    EXPECT_TRUE(ftp.ChangeDir("/pub"));
    EXPECT_EQ(ftp.LastError(), 0u);
    ftp.LocalDir = "c:\\temp\\x";
    // A missing remote file is reported as ERROR_FILE_NOT_FOUND, not as the extended error for a
    // refusal.
    EXPECT_FALSE(ftp.GetFile("missing.zip"));
    EXPECT_EQ(ftp.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(ftp.GetFile("a.zip"));
    EXPECT_EQ(ftp.LastError(), 0u);
}

// A server that can only list (no MLST, no SIZE) looks a single file up by listing
// its path; a 550 there is "no such file" only once the folder's own listing agrees.
TEST(SimpleFTPDeadSession, RefusedSingleFileListingIsCheckedAgainstItsFolder) {
    // FaultyListings refuses LIST that many times. With 1, only the file's own listing is refused,
    // and the folder listing then finds a.zip. With 0, missing.zip is simply not found. With -1,
    // both listings are refused, so the error stays a refusal rather than "not found".
    ftptest::ServedTree tree;
    struct {
        const char* What;
        const char* Name;
        int FaultyListings;  // LIST refused that many times (-1: always)
        bool Fetched;
        DWORD Code;
    } const cases[] = {
        {"file there, its own listing refused", "a.zip", 1, true, 0},
        {"file missing", "missing.zip", 0, false, ERROR_FILE_NOT_FOUND},
        {"folder listing refused too", "a.zip", -1, false, ERROR_INTERNET_EXTENDED_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FtpServer server(tree.Root(), ftptest::With([&](auto& o) {
                             o.Quirks = {"no-mlsd", "no-size"};
                             if (c.FaultyListings != 0) o.Faults = {"LIST=550"};
                             o.FaultyTransfers = c.FaultyListings;
                         }));
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(ftp.Connect()) << server.Log();
        EXPECT_EQ(ftp.GetFile(std::string("/pub/") + c.Name), c.Fetched) << ftp.LastErrorText();
        EXPECT_EQ(ftp.LastError(), c.Code) << ftp.LastErrorText();
        EXPECT_EQ(testkit::Exists(tree.Local(c.Name)), c.Fetched);
        // The local copy is removed so the next case's Exists check starts with nothing in the
        // folder.
        std::filesystem::remove(tree.Local(c.Name));
    }
}

}  // namespace
}  // namespace vrln
