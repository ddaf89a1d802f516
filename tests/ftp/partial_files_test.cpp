// Partial download files never pile up: a signal removes the ones being written, and
// the next download into a folder removes what a killed run left there.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ftp/partial_files.h"
#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

// Matches "vrln-part-" anywhere in the name, so ".vrln-part-old002" is counted while
// "vrln-partner.txt" is not.
std::vector<std::string> PartialNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find("vrln-part-") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(PartialFiles, NextDownloadRemovesWhatDeadWritersLeft) {
    ftptest::ServedTree tree;
    FtpServer server(tree.Root());
    const std::string folder = tree.Prefix.DriveC() + "/temp/x";
    for (const char* name :
         {"vrln-part-dead01.part", ".vrln-part-old002", "vrln-part-live03.part", "vrln-partner.txt", "keep.zip"})
        testkit::WriteFile(folder + "/" + name, "left behind");
    // A writer still at work holds its file locked.
    const int live = ::open((folder + "/vrln-part-live03.part").c_str(), O_RDONLY | O_CLOEXEC);
    // The flock is held through the whole download and released only afterwards, so the cleanup
    // that runs during GetFile sees this file as still in use. The two unlocked leftovers must go;
    // the names without "vrln-part-" must stay.
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    TSimpleFTP ftp;
    PointAt(ftp, server);
    // "c:\temp\x" is the local path that maps to DriveC()/temp/x, the folder filled above.
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(ftp.GetFile("/pub/a.zip"));
    ::close(live);

    EXPECT_EQ(PartialNames(folder), std::vector<std::string>{"vrln-part-live03.part"});
    EXPECT_TRUE(testkit::Exists(folder + "/vrln-partner.txt"));
    EXPECT_TRUE(testkit::Exists(folder + "/keep.zip"));
}

TEST(PartialFiles, FailedDownloadLeavesNoPartialFile) {
    ftptest::ServedTree tree;
    // The server cuts the transfer after 100000 bytes, so GetFile fails partway through writing,
    // and nothing partial may be left afterwards.
    FtpServer server(tree.Root(), ftptest::With([](auto& o) { o.CutAfter = 100000; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(ftp.Connect());
    EXPECT_FALSE(ftp.GetFile("/pub/big.bin"));
    EXPECT_TRUE(PartialNames(tree.Prefix.DriveC() + "/temp/x").empty());
}

class PartialFilesOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(PartialFilesOnSignal, SignalRemovesTheFileBeingWritten) {
    const int signal = GetParam();
    ftptest::ServedTree tree;
    // The server sends 100000 bytes and then one byte every 50 ms on a thread of its own, which
    // keeps the child's download running long enough to be hit by the signal.
    FtpServer server(tree.Root(), ftptest::With([](auto& o) {
                         o.DripAfter =
                             100000;  // then a byte every 50 ms: the download is still running when the signal comes
                         o.DripInterval = 0.05;
                         o.Threaded = true;
                     }));
    const std::string folder = tree.Prefix.DriveC() + "/temp/x";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, the cleanup handler is installed before anything is written. The low-speed
    // limit is set to 0 so the client does not drop the slow drip by itself. Exit codes 3 and 4
    // can only show up when the signal failed to end the program.
    if (child == 0) {
        InstallPartialFileCleanup();
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.SetLowSpeedLimit(0);
        ftp.LocalDir = "c:\\temp\\x";
        const bool connected = ftp.Connect();
        ftp.GetFile("/pub/big.bin");
        ::_exit(connected ? 3 : 4);  // only reached when the signal did not end the download
    }
    // The parent polls every 10 ms, for 5 s at most (500 tries), until the partial file appears.
    for (int waited = 0; PartialNames(folder).empty() && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(PartialNames(folder).size(), 1u) << "the download should be under way";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well into the dripping part
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The handler must remove the file and still let the signal end the process, not turn it into
    // a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the signal still ends the program";
    EXPECT_TRUE(PartialNames(folder).empty());
    EXPECT_FALSE(testkit::Exists(folder + "/big.bin"));
}

// The parameter is the signal number; the names Term and Int label the two instances.
INSTANTIATE_TEST_SUITE_P(Signals, PartialFilesOnSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "Int"); });

}  // namespace
}  // namespace vrln
