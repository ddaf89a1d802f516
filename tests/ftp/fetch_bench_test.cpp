// The fetch benchmark program must not pass a failed session off as an empty folder:
// any failure gives exit status 1 and a reason per step or file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using testkit::FtpServer;

// Status is the program's exit code, or -1 when std::system's wait status shows it did not exit on
// its own (for example, killed by a signal); Out and Err hold what it wrote to standard output and
// standard error.
struct ProgramRun {
    int Status;
    std::string Out, Err;
};

#ifdef VRLN_FTP_FETCH_BENCH
// Runs the benchmark through the shell with both output streams sent to files in dir and standard
// input from /dev/null, then reads the files back. The arguments are pasted in unquoted, so
// callers quote any path themselves.
ProgramRun FetchProgram(const testkit::TempDir& dir, const std::string& arguments) {
    const std::string command = std::string(VRLN_FTP_FETCH_BENCH) + " " + arguments + " >'" + (dir / "out") + "' 2>'" +
                                (dir / "err") + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testkit::ReadFile(dir / "out"), testkit::ReadFile(dir / "err")};
}
#endif

struct FetchCase {
    const char* What;
    testkit::PyFtpdOptions Options;
    const char* Folder;
    int Status;
    // Reasons are matched as substrings of stderr, so a case may list several failures that must
    // all be reported in one run.
    std::vector<std::string> Reasons;  // each must appear on stderr
};

TEST(FetchBenchmark, FailuresGiveStatusOneAndTheirReasons) {
#ifndef VRLN_FTP_FETCH_BENCH
    GTEST_SKIP() << "the benchmarks are not built";
#else
    ftptest::ServedTree tree;
    // Two 3000-byte files, so the server case that cuts every transfer after 1000 bytes breaks
    // each file and gives one reason per file.
    std::filesystem::create_directories(tree.Root() + "/zips");
    for (const char* name : {"one.zip", "two.zip"})
        testkit::WriteFile(tree.Root() + "/zips/" + name, ftptest::Pattern(3000, 7));
    // After a failed step the program goes on: "closed after login" expects both the folder change
    // and the listing to be reported, and the cut transfers name both files.
    const FetchCase cases[] = {
        {"healthy", {}, "/zips", 0, {}},
        {"empty folder", {}, "/empty", 0, {}},
        {"closed after login",
         ftptest::With([](auto& o) { o.Faults = {"PASS=answer-then-close"}; }),
         "/zips",
         1,
         {"failed: change to /zips: 12030", "failed: list *.zip in /zips: 12030"}},
        {"garbage to PWD",
         ftptest::With([](auto& o) { o.Faults = {"PWD=garbage"}; }),
         "/zips",
         1,
         {"failed: list *.zip in /zips: 12004 not an FTP reply"}},
        {"every transfer cut",
         ftptest::With([](auto& o) { o.CutAfter = 1000; }),
         "/zips",
         1,
         {"failed: one.zip: 12030", "failed: two.zip: 12030"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A new server per case, because the faults are set when the server starts.
        FtpServer server(tree.Root(), c.Options);
        testkit::TempDir dir;
        std::filesystem::create_directories(dir / "local");
        const ProgramRun r = FetchProgram(dir, "fetch 127.0.0.1 " + std::to_string(server.Port()) + " " + c.Folder +
                                                   " '" + (dir / "local") + "' passive");
        EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
        for (const auto& reason : c.Reasons)
            EXPECT_NE(r.Err.find(reason), std::string::npos) << reason << "\n" << r.Err;
        // A clean run must leave stderr empty and report the count it fetched: 2 for /zips and 0
        // for /empty.
        if (c.Status == 0) {
            EXPECT_EQ(r.Err, "");
            EXPECT_NE(r.Out.find(c.Folder == std::string("/zips") ? "files=2" : "files=0"), std::string::npos) << r.Out;
        }
    }
#endif
}

}  // namespace
}  // namespace vrln
