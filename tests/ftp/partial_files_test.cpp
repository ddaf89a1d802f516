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

std::vector<std::string> PartialNames(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
        std::string Name = Entry.path().filename().string();
        if (Name.find("vrln-part-") != std::string::npos) Names.push_back(Name);
    }
    return Names;
}

TEST(PartialFiles, NextDownloadRemovesWhatDeadWritersLeft) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root());
    const std::string Folder = Tree.Prefix.DriveC() + "/temp/x";
    for (const char* Name : {"vrln-part-dead01.part", ".vrln-part-old002", "vrln-part-live03.part",
                             "vrln-partner.txt", "keep.zip"})
        testkit::WriteFile(Folder + "/" + Name, "left behind");
    // A writer still at work holds its file locked.
    const int Live = ::open((Folder + "/vrln-part-live03.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Live, 0);
    ASSERT_EQ(::flock(Live, LOCK_EX | LOCK_NB), 0);

    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(Ftp.Connect());
    ASSERT_TRUE(Ftp.GetFile("/pub/a.zip"));
    ::close(Live);

    EXPECT_EQ(PartialNames(Folder), std::vector<std::string>{"vrln-part-live03.part"});
    EXPECT_TRUE(testkit::Exists(Folder + "/vrln-partner.txt"));
    EXPECT_TRUE(testkit::Exists(Folder + "/keep.zip"));
}

TEST(PartialFiles, FailedDownloadLeavesNoPartialFile) {
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.CutAfter = 100000; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.LocalDir = "c:\\temp\\x";
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_FALSE(Ftp.GetFile("/pub/big.bin"));
    EXPECT_TRUE(PartialNames(Tree.Prefix.DriveC() + "/temp/x").empty());
}

class PartialFilesOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(PartialFilesOnSignal, SignalRemovesTheFileBeingWritten) {
    const int Signal = GetParam();
    ftptest::ServedTree Tree;
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) {
        O.DripAfter = 100000;  // then a byte every 50 ms: the download is still running when the signal comes
        O.DripInterval = 0.05;
        O.Threaded = true;
    }));
    const std::string Folder = Tree.Prefix.DriveC() + "/temp/x";
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        InstallPartialFileCleanup();
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        Ftp.SetLowSpeedLimit(0);
        Ftp.LocalDir = "c:\\temp\\x";
        const bool Connected = Ftp.Connect();
        Ftp.GetFile("/pub/big.bin");
        ::_exit(Connected ? 3 : 4);  // only reached when the signal did not end the download
    }
    for (int Waited = 0; PartialNames(Folder).empty() && Waited < 500; ++Waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(PartialNames(Folder).size(), 1u) << "the download should be under way";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well into the dripping part
    ::kill(Child, Signal);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Signal) << "the signal still ends the program";
    EXPECT_TRUE(PartialNames(Folder).empty());
    EXPECT_FALSE(testkit::Exists(Folder + "/big.bin"));
}

INSTANTIATE_TEST_SUITE_P(Signals, PartialFilesOnSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& Info) { return std::string(Info.param == SIGTERM ? "Term" : "Int"); });

}  // namespace
}  // namespace vrln
