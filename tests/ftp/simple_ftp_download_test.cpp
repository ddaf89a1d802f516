// Downloads against real servers: where files land, what the progress bar and the
// event see, and every way a download can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/controls.h"
#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::Pattern;
using ftptest::PointAt;
using testkit::FtpServer;

// Every position a progress bar model takes.
struct BarRecorder {
    // The handler captures this, so the recorder must stay where it was built and outlive every
    // change of the bar it watches.
    explicit BarRecorder(TProgressBar& bar) {
        bar.OnChange = [this](TProgressBar& b) { Positions.push_back(b.Position()); };
    }
    std::vector<int> Positions;
};

// Each test gets its own local prefix and component against the one suite-wide server, and starts
// connected in /pub.
class SimpleFTPDownload : public ftptest::SharedServerSuite {
protected:
    void SetUp() override {
        PointAt(Ftp, Server);
        Ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(Ftp.Connect()) << Server.Log();
        Ftp.ChangeDir("/pub");
    }
    // Runs before Ftp is destroyed, so the component's logout finds no handler or widget that
    // still points into a finished test body.
    void TearDown() override { ftptest::Detach(Ftp); }
    // Declared first, so it is destroyed last: the prefix the downloads land in outlives the
    // component.
    ftptest::LocalSide Tree;
    // A reference to the suite's static server; the first test to build this fixture starts it.
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
};

TEST_F(SimpleFTPDownload, FileLandsInLocalDirUnderItsName) {
    // The same target file is expected whether or not LocalDir ends in a backslash.
    for (const char* dir : {"c:\\temp\\x", "c:\\temp\\x\\"}) {
        Ftp.LocalDir = dir;
        ASSERT_TRUE(Ftp.GetFile("a.zip")) << dir;
        EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), Pattern(1000, 1));
        // Removed so that the second pass proves the file is written again rather than left over.
        std::filesystem::remove(Tree.Local("a.zip"));
    }
    // A name with a folder ignores the current folder and keeps only its last part.
    Ftp.ChangeDir("/empty");
    ASSERT_TRUE(Ftp.GetFile("/pub/b.zip"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), Pattern(2500, 2));
    // Only the last part of the remote name is used: no pub folder appears under c:\temp\x.
    EXPECT_FALSE(testkit::Exists(Tree.Prefix.DriveC() + "/temp/x/pub"));
}

TEST_F(SimpleFTPDownload, ExistingLocalFileIsReplacedUnlessFailIfExists) {
    // A file already there is overwritten when FailIfExistsOnGet is off.
    testkit::WriteFile(Tree.Local("a.zip"), "older");
    ASSERT_TRUE(Ftp.GetFile("a.zip"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), Pattern(1000, 1));

    testkit::WriteFile(Tree.Local("a.zip"), "keep me");
    Ftp.FailIfExistsOnGet = true;
    // Exceptions are switched on so that the refusal below is shown to come back as a plain false,
    // not a throw.
    Ftp.SilentExceptions = false;
    int notifications = 0;
    // Any state change or progress event would mean the server was talked to.
    Ftp.OnStateChange = [&](TWinInetControl*, TWinInetState) { ++notifications; };
    Ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++notifications; };
    EXPECT_FALSE(Ftp.GetFile("a.zip")) << "refused without an exception";
    EXPECT_EQ(notifications, 0) << "the server was not contacted";
    EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), "keep me");
    ASSERT_TRUE(Ftp.GetFile("b.zip")) << "a file not there yet is fetched";
}

// First with the default silent mode, then with exceptions on to read the message, which names the
// remote path and the local target.
TEST_F(SimpleFTPDownload, MissingRemoteFileFailsWithoutLeavingAFile) {
    EXPECT_FALSE(Ftp.GetFile("missing.zip"));
    Ftp.SilentExceptions = false;
    try {
        Ftp.GetFile("missing.zip");
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& e) {
        EXPECT_EQ(e.Message(), "Error getting /pub/missing.zip to c:\\temp\\x\\missing.zip: remote file not found");
    }
    EXPECT_FALSE(testkit::Exists(Tree.Local("missing.zip")));
    // A missing remote file leaves the session connected.
    EXPECT_EQ(Ftp.State(), wsConnected);
}

TEST_F(SimpleFTPDownload, NamesThatWouldLeaveLocalDirAreRefused) {
    Ftp.SilentExceptions = false;
    // A parent folder, a relative escape with backslashes, a drive-relative path and a remote path
    // ending in a parent folder: each must throw before anything is written.
    for (const char* name : {"..", "..\\..\\escape.zip", "c:evil.zip", "/pub/.."}) {
        EXPECT_THROW(Ftp.GetFile(name), ESimpleFTPError) << name;
    }
    // The relative escape would have landed two levels up, at the root of drive c.
    EXPECT_FALSE(testkit::Exists(Tree.Prefix.DriveC() + "/escape.zip"));
}

TEST_F(SimpleFTPDownload, ProgressBarFollowsThePercentageOfTheFile) {
    TProgressBar minor, major;
    TLabel minorLabel, majorLabel;
    majorLabel.SetCaption("untouched");
    BarRecorder seen(minor);
    Ftp.QuickProgress = true;
    // Only the minor bar and label are wired to a count; the major ones get no overall count.
    Ftp.QuickProgressMinor = &minor;
    Ftp.QuickProgressMajor = &major;
    Ftp.QuickLabelMinor = &minorLabel;
    Ftp.QuickLabelMajor = &majorLabel;
    std::vector<int32_t> done;
    Ftp.OnTransferProgress = [&](TSimpleFTP* sender, const TFTPProgressInfo& info) {
        EXPECT_EQ(sender, &Ftp);
        EXPECT_EQ(info.FileName, "big.bin");
        EXPECT_EQ(info.FileSize, static_cast<int32_t>(ftptest::BigSize));
        done.push_back(info.BytesDone);
    };
    int messages = 0;
    // Counts every window-message pump while the hook is installed.
    ftptest::MessageHook hook([&] { ++messages; });

    ASSERT_TRUE(Ftp.GetFile("big.bin"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
    // The bar runs from 0 to 100, a percentage, not from 0 to the byte size.
    EXPECT_EQ(minor.Max(), 100);
    ASSERT_FALSE(seen.Positions.empty());
    // Positions never go backwards.
    EXPECT_TRUE(std::is_sorted(seen.Positions.begin(), seen.Positions.end()));
    EXPECT_EQ(seen.Positions.back(), 100);
    EXPECT_TRUE(std::any_of(seen.Positions.begin(), seen.Positions.end(), [](int p) { return p > 5 && p < 95; }))
        << "the bar moves during the transfer, not only at its end";
    ASSERT_FALSE(done.empty());
    // At least, not exactly: the byte count can run past the file size, as a later test shows.
    EXPECT_GE(done.back(), static_cast<int32_t>(ftptest::BigSize));
    // The component pumps messages for at least about every second progress event.
    EXPECT_GT(messages, static_cast<int>(done.size()) / 2) << "window messages are handled during the download";
    EXPECT_EQ(minorLabel.Caption(), "big.bin");
    EXPECT_EQ(majorLabel.Caption(), "untouched") << "no overall count was set";
    EXPECT_EQ(major.Position(), 0);
    EXPECT_EQ(Ftp.CurFileSize(), static_cast<int32_t>(ftptest::BigSize));
}

TEST_F(SimpleFTPDownload, EmptyFileKeepsTheBarAtZeroAndZeroCountFillsIt) {
    TProgressBar minor;
    // Starts at 40, so a 0 afterwards shows the download reset the bar.
    minor.SetPosition(40);
    BarRecorder seen(minor);
    Ftp.QuickProgress = true;
    Ftp.QuickProgressMinor = &minor;
    ASSERT_TRUE(Ftp.GetFile("empty.zip"));
    EXPECT_TRUE(testkit::Exists(Tree.Local("empty.zip")));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("empty.zip")), "");
    EXPECT_EQ(minor.Position(), 0);
    // A zero-sized file never moves the bar off 0, whatever the byte count.
    for (int p : seen.Positions) EXPECT_EQ(p, 0);

    // After a real download, a notification that counts 0 bytes means "all of it".
    ASSERT_TRUE(Ftp.GetFile("b.zip"));
    minor.SetPosition(3);
    const DWORD zero = 0;
    // Called directly with a zero count once b.zip is the current file: BytesDone becomes its
    // whole size of 2500, so the bar reads 100.
    Ftp.StatusChanged(INTERNET_STATUS_RESPONSE_RECEIVED, &zero, sizeof zero);
    EXPECT_EQ(Ftp.ProgressInfo().BytesDone, 2500);
    EXPECT_EQ(minor.Position(), 100);
}

TEST_F(SimpleFTPDownload, CountsFarBeyondASmallFileKeepTheBarFull) {
    TProgressBar minor;
    Ftp.QuickProgress = true;
    Ftp.QuickProgressMinor = &minor;
    ASSERT_TRUE(Ftp.GetFile("tiny.bin"));
    // Later traffic keeps adding to the count of a 5-byte file: percentages in the
    // billions must still reach the bar as its maximum.
    const DWORD huge = 2000000000;
    Ftp.StatusChanged(INTERNET_STATUS_RESPONSE_RECEIVED, &huge, sizeof huge);
    EXPECT_EQ(minor.Position(), 100);
    // The stray count changes the bytes done, not the file size.
    EXPECT_EQ(Ftp.ProgressInfo().FileSize, 5);
}

TEST_F(SimpleFTPDownload, FolderQueryIsSilentWhileOtherCallsStillNotify) {
    ASSERT_TRUE(Ftp.GetFile("a.zip"));  // from now on the event follows every count
    int events = 0, messages = 0;
    Ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++events; };
    ftptest::MessageHook hook([&] { ++messages; });
    // Reading the remote folder fires neither progress events nor message pumps.
    EXPECT_EQ(Ftp.RemoteDir(), "/pub");
    EXPECT_EQ(events, 0);
    EXPECT_EQ(messages, 0);
    // The callback is back: a listing and a folder change report their traffic.
    EXPECT_EQ(Ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_GT(events, 0);
    // Each progress event comes with at least one message pump.
    EXPECT_GE(messages, events);
    const int afterListing = events;
    EXPECT_TRUE(Ftp.ChangeDir("/empty"));
    EXPECT_GT(events, afterListing);
}

// CutAfter makes the server drop the data connection long before the whole of big.bin has been
// sent.
TEST(SimpleFTPDownloadFailures, ConnectionDroppedInTheMiddleLeavesNoFile) {
    ftptest::ServedTree tree;
    // A fresh server and component for each mode, so the first drop cannot affect the second run.
    for (bool silent : {true, false}) {
        FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.CutAfter = 100000; }));
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.LocalDir = "c:\\temp\\x";
        ftp.SilentExceptions = silent;
        ASSERT_TRUE(ftp.Connect());
        ftp.ChangeDir("/pub");
        if (silent) {
            EXPECT_FALSE(ftp.GetFile("big.bin"));
        } else {
            try {
                ftp.GetFile("big.bin");
                ADD_FAILURE() << "no exception";
            } catch (const ESimpleFTPError& e) {
                EXPECT_EQ(e.Message(), "Error getting /pub/big.bin from c:\\temp\\x\\big.bin");
            }
        }
        EXPECT_FALSE(testkit::Exists(tree.Local("big.bin")));
        // Disconnect still succeeds after the data connection was cut.
        EXPECT_TRUE(ftp.Disconnect());
    }
}

// The updater's whole fetch on each server and data-connection mode.
struct ServerMode {
    bool Vsftpd;
    bool Passive;
};

// Runs against both server kinds, each in passive and active mode.
class SimpleFTPFetch : public ::testing::TestWithParam<ServerMode> {
protected:
    // The parameter's server on Tree, with Ftp connected to it, fetching into c:\temp\x.
    void Connect() {
        // The optional defers starting the server to Connect, where the parameter picks the server
        // kind.
        Server.emplace(GetParam().Vsftpd ? FtpServer::Vsftpd(Tree.Root()) : FtpServer(Tree.Root()));
        PointAt(Ftp, *Server);
        Ftp.SetPassive(GetParam().Passive);
        Ftp.LocalDir = "c:\\temp\\x\\";
        ASSERT_TRUE(Ftp.Connect()) << Server->Log();
    }
    ftptest::ServedTree Tree;
    std::optional<FtpServer> Server;
    TSimpleFTP Ftp;
};

TEST_P(SimpleFTPFetch, ListsAndFetchesEveryArchive) {
    // An ASSERT inside Connect only leaves Connect; this stops the test too.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Ftp.ChangeDir("/pub");
    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4) << Server->Log();
    int fetched = 0;
    for (int i = 0; i < Ftp.FileList().Count(); ++i) {
        WIN32_FIND_DATAA data{};
        Ftp.GetFindData(i, data);
        const std::string name = Ftp.FileList().Strings(i);
        // folder.zip matches *.zip but is a folder, and GetFile must refuse it.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EXPECT_EQ(name, "folder.zip");
            EXPECT_FALSE(Ftp.GetFile(name)) << "a folder is not a file";
            continue;
        }
        ASSERT_TRUE(Ftp.GetFile(name)) << name << "\n" << Server->Log();
        // Every served file is under 4 GB, so the low half of the listed size is the whole size.
        EXPECT_EQ(std::filesystem::file_size(Tree.Local(name)), data.nFileSizeLow) << name;
        ++fetched;
    }
    // a.zip, b.zip and empty.zip; the folder is skipped.
    EXPECT_EQ(fetched, 3);
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), Pattern(2500, 2));
    // big.bin is not in the *.zip listing but can still be fetched by name.
    ASSERT_TRUE(Ftp.GetFile("big.bin"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
    EXPECT_TRUE(Ftp.Disconnect());
    EXPECT_EQ(Ftp.State(), wsNoConnection);
}

// Brackets are ordinary characters of a name, as on Windows: "[c].zip" is fetched as
// written (no "c.zip" is there for a shell pattern to find instead), and a mask holding
// brackets matches them as they are.
TEST_P(SimpleFTPFetch, BracketsInNamesAreNoPattern) {
    // d1.zip is what "*[1].zip" would match if brackets formed a character class, so a count of 1
    // proves they are read literally.
    testkit::WriteFile(Tree.Root() + "/odd/[c].zip", "brackets");
    testkit::WriteFile(Tree.Root() + "/odd/d1.zip", "d1");
    testkit::WriteFile(Tree.Root() + "/odd/d[1].zip", "d[1]");
    ASSERT_NO_FATAL_FAILURE(Connect());
    Ftp.ChangeDir("/odd");
    ASSERT_TRUE(Ftp.GetFile("[c].zip")) << Server->Log();
    EXPECT_EQ(testkit::ReadFile(Tree.Local("[c].zip")), "brackets");
    ASSERT_EQ(Ftp.ListFiles("*[1].zip", false), 1) << Server->Log();
    EXPECT_EQ(Ftp.FileList().Strings(0), "d[1].zip");
    ASSERT_TRUE(Ftp.GetFile("d[1].zip")) << Server->Log();
    EXPECT_EQ(testkit::ReadFile(Tree.Local("d[1].zip")), "d[1]");
}

INSTANTIATE_TEST_SUITE_P(Servers, SimpleFTPFetch,
                         ::testing::Values(ServerMode{false, true}, ServerMode{false, false}, ServerMode{true, true},
                                           ServerMode{true, false}),
                         [](const auto& info) {
                             // Test names come out as, for example, PyFtpdPassive or VsftpdActive.
                             return std::string(info.param.Vsftpd ? "Vsftpd" : "PyFtpd") +
                                    (info.param.Passive ? "Passive" : "Active");
                         });

}  // namespace
}  // namespace vrln
