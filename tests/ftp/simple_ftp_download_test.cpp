// Downloads against real servers: where files land, what the progress bar and the
// event see, and every way a download can fail.
#include <gtest/gtest.h>

#include <algorithm>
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
    explicit BarRecorder(TProgressBar& Bar) {
        Bar.OnChange = [this](TProgressBar& B) { Positions.push_back(B.Position()); };
    }
    std::vector<int> Positions;
};

class SimpleFTPDownload : public ftptest::SharedServerSuite {
protected:
    void SetUp() override {
        PointAt(Ftp, Server);
        Ftp.LocalDir = "c:\\temp\\x";
        ASSERT_TRUE(Ftp.Connect()) << Server.Log();
        Ftp.ChangeDir("/pub");
    }
    void TearDown() override { ftptest::Detach(Ftp); }
    ftptest::LocalSide Tree;
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
};

TEST_F(SimpleFTPDownload, FileLandsInLocalDirUnderItsName) {
    for (const char* Dir : {"c:\\temp\\x", "c:\\temp\\x\\"}) {
        Ftp.LocalDir = Dir;
        ASSERT_TRUE(Ftp.GetFile("a.zip")) << Dir;
        EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), Pattern(1000, 1));
        std::filesystem::remove(Tree.Local("a.zip"));
    }
    // A name with a folder ignores the current folder and keeps only its last part.
    Ftp.ChangeDir("/empty");
    ASSERT_TRUE(Ftp.GetFile("/pub/b.zip"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), Pattern(2500, 2));
    EXPECT_FALSE(testkit::Exists(Tree.Prefix.DriveC() + "/temp/x/pub"));
}

TEST_F(SimpleFTPDownload, ExistingLocalFileIsReplacedUnlessFailIfExists) {
    testkit::WriteFile(Tree.Local("a.zip"), "older");
    ASSERT_TRUE(Ftp.GetFile("a.zip"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), Pattern(1000, 1));

    testkit::WriteFile(Tree.Local("a.zip"), "keep me");
    Ftp.FailIfExistsOnGet = true;
    Ftp.SilentExceptions = false;
    int Notifications = 0;
    Ftp.OnStateChange = [&](TWinInetControl*, TWinInetState) { ++Notifications; };
    Ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++Notifications; };
    EXPECT_FALSE(Ftp.GetFile("a.zip")) << "refused without an exception";
    EXPECT_EQ(Notifications, 0) << "the server was not contacted";
    EXPECT_EQ(testkit::ReadFile(Tree.Local("a.zip")), "keep me");
    ASSERT_TRUE(Ftp.GetFile("b.zip")) << "a file not there yet is fetched";
}

TEST_F(SimpleFTPDownload, MissingRemoteFileFailsWithoutLeavingAFile) {
    EXPECT_FALSE(Ftp.GetFile("missing.zip"));
    Ftp.SilentExceptions = false;
    try {
        Ftp.GetFile("missing.zip");
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& E) {
        EXPECT_EQ(E.Message(), "Error getting /pub/missing.zip to c:\\temp\\x\\missing.zip: remote file not found");
    }
    EXPECT_FALSE(testkit::Exists(Tree.Local("missing.zip")));
    EXPECT_EQ(Ftp.State(), wsConnected);
}

TEST_F(SimpleFTPDownload, NamesThatWouldLeaveLocalDirAreRefused) {
    Ftp.SilentExceptions = false;
    for (const char* Name : {"..", "..\\..\\escape.zip", "c:evil.zip", "/pub/.."}) {
        EXPECT_THROW(Ftp.GetFile(Name), ESimpleFTPError) << Name;
    }
    EXPECT_FALSE(testkit::Exists(Tree.Prefix.DriveC() + "/escape.zip"));
}

TEST_F(SimpleFTPDownload, ProgressBarFollowsThePercentageOfTheFile) {
    TProgressBar Minor, Major;
    TLabel MinorLabel, MajorLabel;
    MajorLabel.SetCaption("untouched");
    BarRecorder Seen(Minor);
    Ftp.QuickProgress = true;
    Ftp.QuickProgressMinor = &Minor;
    Ftp.QuickProgressMajor = &Major;
    Ftp.QuickLabelMinor = &MinorLabel;
    Ftp.QuickLabelMajor = &MajorLabel;
    std::vector<int32_t> Done;
    Ftp.OnTransferProgress = [&](TSimpleFTP* Sender, const TFTPProgressInfo& Info) {
        EXPECT_EQ(Sender, &Ftp);
        EXPECT_EQ(Info.FileName, "big.bin");
        EXPECT_EQ(Info.FileSize, static_cast<int32_t>(ftptest::BigSize));
        Done.push_back(Info.BytesDone);
    };
    int Messages = 0;
    ftptest::MessageHook Hook([&] { ++Messages; });

    ASSERT_TRUE(Ftp.GetFile("big.bin"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
    EXPECT_EQ(Minor.Max(), 100);
    ASSERT_FALSE(Seen.Positions.empty());
    EXPECT_TRUE(std::is_sorted(Seen.Positions.begin(), Seen.Positions.end()));
    EXPECT_EQ(Seen.Positions.back(), 100);
    EXPECT_TRUE(std::any_of(Seen.Positions.begin(), Seen.Positions.end(), [](int P) { return P > 5 && P < 95; }))
        << "the bar moves during the transfer, not only at its end";
    ASSERT_FALSE(Done.empty());
    EXPECT_GE(Done.back(), static_cast<int32_t>(ftptest::BigSize));
    EXPECT_GT(Messages, static_cast<int>(Done.size()) / 2) << "window messages are handled during the download";
    EXPECT_EQ(MinorLabel.Caption(), "big.bin");
    EXPECT_EQ(MajorLabel.Caption(), "untouched") << "no overall count was set";
    EXPECT_EQ(Major.Position(), 0);
    EXPECT_EQ(Ftp.CurFileSize(), static_cast<int32_t>(ftptest::BigSize));
}

TEST_F(SimpleFTPDownload, EmptyFileKeepsTheBarAtZeroAndZeroCountFillsIt) {
    TProgressBar Minor;
    Minor.SetPosition(40);
    BarRecorder Seen(Minor);
    Ftp.QuickProgress = true;
    Ftp.QuickProgressMinor = &Minor;
    ASSERT_TRUE(Ftp.GetFile("empty.zip"));
    EXPECT_TRUE(testkit::Exists(Tree.Local("empty.zip")));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("empty.zip")), "");
    EXPECT_EQ(Minor.Position(), 0);
    for (int P : Seen.Positions) EXPECT_EQ(P, 0);

    // After a real download, a notification that counts 0 bytes means "all of it".
    ASSERT_TRUE(Ftp.GetFile("b.zip"));
    Minor.SetPosition(3);
    const DWORD Zero = 0;
    Ftp.StatusChanged(INTERNET_STATUS_RESPONSE_RECEIVED, &Zero, sizeof Zero);
    EXPECT_EQ(Ftp.ProgressInfo().BytesDone, 2500);
    EXPECT_EQ(Minor.Position(), 100);
}

TEST_F(SimpleFTPDownload, CountsFarBeyondASmallFileKeepTheBarFull) {
    TProgressBar Minor;
    Ftp.QuickProgress = true;
    Ftp.QuickProgressMinor = &Minor;
    ASSERT_TRUE(Ftp.GetFile("tiny.bin"));
    // Later traffic keeps adding to the count of a 5-byte file: percentages in the
    // billions must still reach the bar as its maximum.
    const DWORD Huge = 2000000000;
    Ftp.StatusChanged(INTERNET_STATUS_RESPONSE_RECEIVED, &Huge, sizeof Huge);
    EXPECT_EQ(Minor.Position(), 100);
    EXPECT_EQ(Ftp.ProgressInfo().FileSize, 5);
}

TEST_F(SimpleFTPDownload, FolderQueryIsSilentWhileOtherCallsStillNotify) {
    ASSERT_TRUE(Ftp.GetFile("a.zip"));  // from now on the event follows every count
    int Events = 0, Messages = 0;
    Ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++Events; };
    ftptest::MessageHook Hook([&] { ++Messages; });
    EXPECT_EQ(Ftp.RemoteDir(), "/pub");
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(Messages, 0);
    // The callback is back: a listing and a folder change report their traffic.
    EXPECT_EQ(Ftp.ListFiles("/pub/*.zip", false), 4);
    EXPECT_GT(Events, 0);
    EXPECT_GE(Messages, Events);
    const int AfterListing = Events;
    EXPECT_TRUE(Ftp.ChangeDir("/empty"));
    EXPECT_GT(Events, AfterListing);
}

TEST(SimpleFTPDownloadFailures, ConnectionDroppedInTheMiddleLeavesNoFile) {
    ftptest::ServedTree Tree;
    for (bool Silent : {true, false}) {
        FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.CutAfter = 100000; }));
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        Ftp.LocalDir = "c:\\temp\\x";
        Ftp.SilentExceptions = Silent;
        ASSERT_TRUE(Ftp.Connect());
        Ftp.ChangeDir("/pub");
        if (Silent) {
            EXPECT_FALSE(Ftp.GetFile("big.bin"));
        } else {
            try {
                Ftp.GetFile("big.bin");
                ADD_FAILURE() << "no exception";
            } catch (const ESimpleFTPError& E) {
                EXPECT_EQ(E.Message(), "Error getting /pub/big.bin from c:\\temp\\x\\big.bin");
            }
        }
        EXPECT_FALSE(testkit::Exists(Tree.Local("big.bin")));
        EXPECT_TRUE(Ftp.Disconnect());
    }
}

// The updater's whole fetch on each server and data-connection mode.
struct ServerMode {
    bool Vsftpd;
    bool Passive;
};

class SimpleFTPFetch : public ::testing::TestWithParam<ServerMode> {};

TEST_P(SimpleFTPFetch, ListsAndFetchesEveryArchive) {
    ftptest::ServedTree Tree;
    FtpServer Server = GetParam().Vsftpd ? FtpServer::Vsftpd(Tree.Root()) : FtpServer(Tree.Root());
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.SetPassive(GetParam().Passive);
    Ftp.LocalDir = "c:\\temp\\x\\";
    ASSERT_TRUE(Ftp.Connect()) << Server.Log();
    Ftp.ChangeDir("/pub");
    ASSERT_EQ(Ftp.ListFiles("*.zip", false), 4) << Server.Log();
    int Fetched = 0;
    for (int I = 0; I < Ftp.FileList().Count(); ++I) {
        WIN32_FIND_DATAA Data{};
        Ftp.GetFindData(I, Data);
        const std::string Name = Ftp.FileList().Strings(I);
        if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EXPECT_EQ(Name, "folder.zip");
            EXPECT_FALSE(Ftp.GetFile(Name)) << "a folder is not a file";
            continue;
        }
        ASSERT_TRUE(Ftp.GetFile(Name)) << Name << "\n" << Server.Log();
        EXPECT_EQ(std::filesystem::file_size(Tree.Local(Name)), Data.nFileSizeLow) << Name;
        ++Fetched;
    }
    EXPECT_EQ(Fetched, 3);
    EXPECT_EQ(testkit::ReadFile(Tree.Local("b.zip")), Pattern(2500, 2));
    ASSERT_TRUE(Ftp.GetFile("big.bin"));
    EXPECT_EQ(testkit::ReadFile(Tree.Local("big.bin")), Pattern(ftptest::BigSize, 3));
    EXPECT_TRUE(Ftp.Disconnect());
    EXPECT_EQ(Ftp.State(), wsNoConnection);
}

INSTANTIATE_TEST_SUITE_P(Servers, SimpleFTPFetch,
                         ::testing::Values(ServerMode{false, true}, ServerMode{false, false}, ServerMode{true, true},
                                           ServerMode{true, false}),
                         [](const auto& Info) {
                             return std::string(Info.param.Vsftpd ? "Vsftpd" : "PyFtpd") +
                                    (Info.param.Passive ? "Passive" : "Active");
                         });

}  // namespace
}  // namespace vrln
