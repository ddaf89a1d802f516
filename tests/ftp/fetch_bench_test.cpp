// The fetch benchmark program must not pass a failed session off as an empty folder:
// any failure gives exit status 1 and a reason per step or file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using testkit::FtpServer;

struct ProgramRun {
    int Status;
    std::string Out, Err;
};

#ifdef VRLN_FTP_FETCH_BENCH
ProgramRun FetchProgram(const testkit::TempDir& Dir, const std::string& Arguments) {
    const std::string Command = std::string(VRLN_FTP_FETCH_BENCH) + " " + Arguments + " >'" + (Dir / "out") +
                                "' 2>'" + (Dir / "err") + "' </dev/null";
    const int Raw = std::system(Command.c_str());
    return {WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, testkit::ReadFile(Dir / "out"), testkit::ReadFile(Dir / "err")};
}
#endif

struct FetchCase {
    const char* What;
    testkit::PyFtpdOptions Options;
    const char* Folder;
    int Status;
    std::vector<std::string> Reasons;  // each must appear on stderr
};

TEST(FetchBenchmark, FailuresGiveStatusOneAndTheirReasons) {
#ifndef VRLN_FTP_FETCH_BENCH
    GTEST_SKIP() << "the benchmarks are not built";
#else
    ftptest::ServedTree Tree;
    std::filesystem::create_directories(Tree.Root() + "/zips");
    for (const char* Name : {"one.zip", "two.zip"})
        testkit::WriteFile(Tree.Root() + "/zips/" + Name, ftptest::Pattern(3000, 7));
    const FetchCase Cases[] = {
        {"healthy", {}, "/zips", 0, {}},
        {"empty folder", {}, "/empty", 0, {}},
        {"closed after login", ftptest::With([](auto& O) { O.Faults = {"PASS=answer-then-close"}; }), "/zips", 1,
         {"failed: change to /zips: 12030", "failed: list *.zip in /zips: 12030"}},
        {"garbage to PWD", ftptest::With([](auto& O) { O.Faults = {"PWD=garbage"}; }), "/zips", 1,
         {"failed: list *.zip in /zips: 12004 not an FTP reply"}},
        {"every transfer cut", ftptest::With([](auto& O) { O.CutAfter = 1000; }), "/zips", 1,
         {"failed: one.zip: 12030", "failed: two.zip: 12030"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        FtpServer Server(Tree.Root(), C.Options);
        testkit::TempDir Dir;
        std::filesystem::create_directories(Dir / "local");
        const ProgramRun R = FetchProgram(Dir, "fetch 127.0.0.1 " + std::to_string(Server.Port()) + " " + C.Folder + " '" +
                                            (Dir / "local") + "' passive");
        EXPECT_EQ(R.Status, C.Status) << R.Out << R.Err;
        for (const auto& Reason : C.Reasons) EXPECT_NE(R.Err.find(Reason), std::string::npos) << Reason << "\n" << R.Err;
        if (C.Status == 0) {
            EXPECT_EQ(R.Err, "");
            EXPECT_NE(R.Out.find(C.Folder == std::string("/zips") ? "files=2" : "files=0"), std::string::npos) << R.Out;
        }
    }
#endif
}

}  // namespace
}  // namespace vrln
