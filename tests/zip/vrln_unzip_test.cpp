#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "testkit/testkit.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

class VrlnUnzip : public ::testing::Test {
protected:
    struct Result {
        int Status;
        std::string Out, Err;
    };

    // Runs the tool from inside the temporary folder (relative paths are relative to
    // it), with no terminal on standard input.
    Result Tool(const std::string& arguments) { return Run(Quote(VRLN_UNZIP_TOOL) + " " + arguments + " </dev/null"); }

    // Runs the tool with a limit on the size of the files it writes (in KiB; SIGXFSZ
    // ignored, so a write beyond it fails with EFBIG). Its output goes through a pipe,
    // which the limit does not touch; Out holds standard output and error together.
    Result ToolWithFileSizeLimit(const std::string& arguments, int kiB) {
        const std::string command = "cd " + Quote(Dir.Path()) + " && trap '' XFSZ && ulimit -f " + std::to_string(kiB) +
                                    " && exec " + Quote(VRLN_UNZIP_TOOL) + " " + arguments + " </dev/null 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        std::string out;
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, pipe.get())) > 0;) out.append(block, n);
        const int status = ::pclose(pipe.release());  // the status is pclose's result
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, out};
    }

    // Runs the tool on a terminal of its own (script(1)), typing Input.
    Result ToolOnTerminal(const std::string& arguments, const std::string& input) {
        testkit::WriteFile(Dir / "typed", input);
        const std::string command = Quote(VRLN_UNZIP_TOOL) + " " + arguments;
        return Run("script -qec " + Quote(command) + " /dev/null <" + Quote(Dir / "typed"));
    }

    void SetUp() override {
        fs::create_directories(Dir / "tmp");
        MakeTree(Dir / "src", {{"docs/readme.txt", "read me"},
                               {"docs/pic.jpg", RandomBytes(70000, 1)},
                               {"top.txt", std::string(100000, 't')}});
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r ../a.zip . && zip -q -r -P pw ../enc.zip ."), 0);
    }

    testkit::TempDir Dir;

private:
    Result Run(const std::string& arguments) {
        const std::string command = "cd " + Quote(Dir.Path()) + " && TMPDIR=" + Quote(Dir / "tmp") + " " + arguments +
                                    " >" + Quote(Dir / "stdout") + " 2>" + Quote(Dir / "stderr");
        return {Shell(command), testkit::ReadFile(Dir / "stdout"), testkit::ReadFile(Dir / "stderr")};
    }
};

// -v lists what -l (unzip's layout, compared with unzip's own in the differential
// test) leaves out: compressed size, method and CRC-32.
TEST_F(VrlnUnzip, ListsMembersVerbosely) {
    const Result r = Tool("-v a.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("docs/readme.txt"), std::string::npos);
    EXPECT_NE(r.Out.find("    100000"), std::string::npos);
    EXPECT_NE(r.Out.find("Deflate"), std::string::npos);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", CrcOf("read me"));
    EXPECT_NE(r.Out.find(crc), std::string::npos);
    EXPECT_NE(r.Out.find("4 files"), std::string::npos);
}

// Every run ends with Info-ZIP unzip's status for the same situation, and never with
// 0 unless every member asked for is on disk.
TEST_F(VrlnUnzip, ExitStatusFollowsUnzip) {
    ZipMember bad = Member("bad.txt", "data");
    bad.Crc = 1;
    testkit::WriteFile(Dir / "crc.zip", BuildArchive({bad, Member("ok.txt", "ok")}));
    const std::string whole = testkit::ReadFile(Dir / "a.zip");
    testkit::WriteFile(Dir / "cut.zip", whole.substr(0, whole.size() - 22));
    testkit::WriteFile(Dir / "empty.zip", BuildArchive({}));
    testkit::WriteFile(Dir / "junk.zip", RandomBytes(3000, 5));
    ZipMember bzip2 = Member("packed.bz2data", "BZh91AY&SY");
    bzip2.Method = 12;
    testkit::WriteFile(Dir / "method.zip", BuildArchive({bzip2}));
    testkit::WriteFile(Dir / "method-mixed.zip", BuildArchive({bzip2, Member("plain.txt", "plain")}));
    // One plain member and one locked with a password.
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") +
                    " && zip -q ../mixed.zip top.txt && zip -q -P pw ../mixed.zip docs/readme.txt"),
              0);

    struct Case {
        const char* Name;
        std::string Arguments;
        int Status;
        const char* Message;  // part of the error output; "" for none
    };
    const Case cases[] = {
        {"everything extracted", "-q -d ok a.zip", 0, ""},
        {"a pattern matches nothing", "-q -d nomatch a.zip nothing.txt", 11, "filename not matched:  nothing.txt"},
        {"one of two patterns matches nothing", "-q -d half a.zip top.txt nothing.txt", 11, "not matched"},
        {"damage beats no match", "-q -d crcnomatch crc.zip ok.txt bad.txt nothing", 2, "bad CRC"},
        {"bad CRC", "-q -d crc crc.zip", 2, "error: bad.txt"},
        {"directory rebuilt", "-q -d cut cut.zip", 1, "rebuilt from the local headers"},
        {"empty archive", "-q -d empty empty.zip", 1, "nothing to extract"},
        {"wrong password", "-q -d badpw -P nope enc.zip", 82, "incorrect password"},
        {"no password and no terminal", "-q -d nopw enc.zip", 82, "password required"},
        {"some members locked", "-q -d mixed -P nope mixed.zip", 1, "incorrect password"},
        {"unsupported method", "-q -d method method.zip", 81, "unsupported compression method 12"},
        {"one member with an unsupported method", "-q -d methodmixed method-mixed.zip", 1, "packed.bz2data"},
        {"not a zip file", "-q -d junk junk.zip", 9, "Not a valid zip file!"},
        {"archive not found", "-q missing.zip", 9, "cannot find or open missing.zip"},
        {"unknown option", "-y a.zip", 10, "unknown option -y"},
        {"no archive", "-q", 10, "no archive given"},
        {"-d without its folder", "a.zip -d", 10, "-d needs a value"},
        {"testing a damaged member", "-t crc.zip", 2, "bad CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result r = Tool(c.Arguments);
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
    // (EXPECT_TRUE: a failure would print whole files.)
    EXPECT_TRUE(ReadTree(Dir / "ok") == ReadTree(Dir / "src"));
    EXPECT_TRUE(ReadTree(Dir / "half") == (Tree{{"top.txt", std::string(100000, 't')}}));
    EXPECT_EQ(ReadTree(Dir / "crc"), (Tree{{"ok.txt", "ok"}}));
    EXPECT_TRUE(ReadTree(Dir / "cut") == ReadTree(Dir / "src"));
    EXPECT_TRUE(testkit::ReadFile(Dir / "mixed/top.txt") == std::string(100000, 't'));
    EXPECT_FALSE(testkit::Exists(Dir / "mixed/docs/readme.txt"));
    EXPECT_FALSE(testkit::Exists(Dir / "badpw/top.txt"));
    EXPECT_EQ(ReadTree(Dir / "methodmixed"), (Tree{{"plain.txt", "plain"}}));
}

// An existing file is replaced only when the user says so: -o, -n, an answer on the
// terminal, and with no terminal to ask the file stays and the run says so.
TEST_F(VrlnUnzip, ExistingFilesFollowTheOverwriteChoice) {
    auto prepare = [&](const std::string& folder) {
        MakeTree(Dir / folder, {{"top.txt", "mine"}, {"docs/readme.txt", "mine too"}});
    };
    struct Case {
        const char* Name;
        std::string Folder, Arguments;
        int Status;
        std::string Top, Readme;  // afterwards
        const char* Summary;
    };
    const std::string t(100000, 't');
    const Case cases[] = {
        {"-n keeps them and is no failure", "never", "-n -d never a.zip", 0, "mine", "mine too",
         "1 file(s) extracted, 1 folder(s), 2 kept, 0 failed."},
        {"-o replaces them", "always", "a.zip -d always -o", 0, t, "read me",
         "3 file(s) extracted, 1 folder(s), 0 failed."},
        {"nobody to ask", "headless", "-d headless a.zip", 1, "mine", "mine too",
         "1 file(s) extracted, 1 folder(s), 2 failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        prepare(c.Folder);
        const Result r = Tool(c.Arguments);
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_TRUE(testkit::ReadFile(Dir / (c.Folder + "/top.txt")) == c.Top);
        EXPECT_EQ(testkit::ReadFile(Dir / (c.Folder + "/docs/readme.txt")), c.Readme);
        EXPECT_NE(r.Out.find(c.Summary), std::string::npos) << r.Out;
    }
    EXPECT_NE(Tool("-d headless a.zip").Err.find("not replaced: " + Dir.Path() + "/headless/top.txt"),
              std::string::npos);

    // On a terminal the question names the native path; "n" keeps, "y" replaces.
    prepare("asked");
    const Result r = ToolOnTerminal("-d asked a.zip top.txt docs/readme.txt", "n\ny\n");
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("replace " + Dir.Path() + "/asked/docs/readme.txt? [y]es, [n]o"), std::string::npos) << r.Out;
    const Tree asked = ReadTree(Dir / "asked");
    const int replaced = (asked.at("top.txt") == t) + (asked.at("docs/readme.txt") == "read me");
    const int kept = (asked.at("top.txt") == "mine") + (asked.at("docs/readme.txt") == "mine too");
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(kept, 1);
}

// Options as unzip users type them.
TEST_F(VrlnUnzip, ReadsOptionsTheUnzipWay) {
    struct Case {
        const char* Name;
        std::string Arguments;
        std::string Folder;
        Tree Expected;
    };
    const Tree all = ReadTree(Dir / "src");
    const Tree readme{{"readme.txt", "read me"}};
    const Tree top{{"top.txt", std::string(100000, 't')}};
    const Case cases[] = {
        {"options after the archive", "a.zip -d after -q", "after", all},
        {"combined flags", "-qj a.zip -d combined docs/readme.txt", "combined", readme},
        {"folder glued to -d", "-qdglued a.zip", "glued", all},
        {"combined flags ending in -d", "-qjd gluedj a.zip 'docs/*.txt'", "gluedj", readme},
        {"star runs across folders",
         "-qj -d star a.zip '*.txt'",
         "star",
         {{"readme.txt", "read me"}, {"top.txt", std::string(100000, 't')}}},
        {"set of characters",
         "-qj -d set a.zip 'docs/[p-r]*'",
         "set",
         {{"readme.txt", "read me"}, {"pic.jpg", all.at("docs/pic.jpg")}}},
        {"negated set", "-qj -d negset a.zip 'docs/[!p]*'", "negset", readme},
        {"-C ignores case", "-qjC -d folded a.zip 'DOCS/README.*'", "folded", readme},
        {"-- ends the options", "-qj -d dashes -- a.zip top.txt", "dashes", {{"top.txt", std::string(100000, 't')}}},
        {"-x leaves members out", "-qj -d excluded a.zip 'docs/*' -x '*.jpg'", "excluded", readme},
        {"an option after the exclusions", "-q a.zip -x 'docs/*' -d excludedafter", "excludedafter", top},
        {"-x before the archive", "-q -x a.zip 'docs/*' -d excludedfirst", "excludedfirst", top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result r = Tool(c.Arguments);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(ReadTree(Dir / c.Folder) == c.Expected);
    }

    // Patterns are case-sensitive unless -C says otherwise.
    Result r = Tool("-q -d upper a.zip 'DOCS/*'");
    EXPECT_EQ(r.Status, 11);
    EXPECT_FALSE(testkit::Exists(Dir / "upper/docs"));

    for (const std::string help : {"-h", "--help"}) {
        r = Tool(help);
        EXPECT_EQ(r.Status, 0) << help;
        EXPECT_NE(r.Out.find("usage: vrln-unzip"), std::string::npos) << help;
    }
    // -v alone is the version; with an archive, the verbose listing.
    for (const std::string version : {"-v", "--version", "-qv"}) {
        r = Tool(version);
        EXPECT_EQ(r.Status, 0) << version;
        EXPECT_EQ(r.Out, "vrln-unzip " VRLN_VERSION "\n") << version;
    }
    r = Tool("-f -n a.zip");
    EXPECT_EQ(r.Status, 10);
    EXPECT_NE(r.Err.find("-f and -n exclude each other"), std::string::npos) << r.Err;
    // -q leaves only problems; -qq not even the summary.
    r = Tool("-q -d quiet a.zip");
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
}

TEST_F(VrlnUnzip, TestsEachMemberWritingNothing) {
    // No file may be written at all: any write would fail with EFBIG.
    Result r = ToolWithFileSizeLimit("-t a.zip", 0);
    EXPECT_EQ(r.Status, 0) << r.Err;
    for (const std::string name : {"docs/readme.txt", "docs/pic.jpg", "top.txt"})
        EXPECT_NE(r.Out.find("    testing: " + name + "   OK\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("No errors detected"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "tmp"), Tree{});
    EXPECT_FALSE(testkit::Exists(Dir / "docs"));

    r = Tool("-t -P pw enc.zip docs/readme.txt");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("testing: docs/readme.txt   OK"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("top.txt"), std::string::npos) << r.Out;
    r = Tool("-t -P nope enc.zip");
    EXPECT_EQ(r.Status, 82);
    EXPECT_NE(r.Err.find("incorrect password"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "tmp"), Tree{});
}

// A member name cannot forge output lines or send escape sequences to the terminal.
TEST_F(VrlnUnzip, ShowsControlCharactersInNamesEscaped) {
    // The C1 control CSI (U+009B) as UTF-8; the reader may also decode the bytes as a
    // DOS code page, and either way they must not reach the terminal as they are.
    ZipMember c1 = Member(
        "c1\xc2\x9b"
        "31m.txt",
        "c");
    c1.Flags = 0x800;  // UTF-8 name
    testkit::WriteFile(Dir / "names.zip",
                       BuildArchive({Member("clear\x1b[2J.txt", "a"), Member("two\nforged line.txt", "b"), c1}));
    const std::string escaped[] = {"clear^[[2J.txt", "two^Jforged line.txt"};
    for (const std::string arguments : {"-l names.zip", "-t names.zip", "-d out names.zip"}) {
        SCOPED_TRACE(arguments);
        const Result r = Tool(arguments);
        EXPECT_EQ(r.Status, 0) << r.Err;
        for (const std::string& name : escaped) EXPECT_NE(r.Out.find(name), std::string::npos) << r.Out;
        EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.Out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(r.Out.find("\nforged line"), std::string::npos);
    }
    // The files themselves keep their names.
    EXPECT_EQ(testkit::ReadFile(Dir / "out/two\nforged line.txt"), "b");

    // Patterns come back in messages, escaped as well.
    Result r = Tool("-l names.zip 'csi\xc2\x9b' 'bell\x07'");
    EXPECT_EQ(r.Status, 11);
    EXPECT_NE(r.Err.find("not matched:  csi\\x9b\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("not matched:  bell^G\n"), std::string::npos) << r.Err;

    // Messages about a member escape its name too.
    ZipMember bad = Member("bad\x1b]0;title\x07.txt", "data");
    bad.Crc = 1;
    testkit::WriteFile(Dir / "badname.zip", BuildArchive({bad}));
    r = Tool("-d badout badname.zip");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("error: bad^[]0;title^G.txt"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("bad CRC"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);
}

// A full disk is a write failure that names the file, never a damaged archive.
TEST_F(VrlnUnzip, FullDiskEndsTheRunWithStatus50) {
    for (const std::string method : {"-0", "-6"}) {
        SCOPED_TRACE(method);
        fs::remove(Dir / "big.zip");
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q " + method + " ../big.zip top.txt"), 0);
        const Result r = ToolWithFileSizeLimit("-q -o -d full big.zip", 32);
        EXPECT_EQ(r.Status, 50) << r.Out;
        EXPECT_NE(r.Out.find("cannot write " + Dir.Path() + "/full/top.txt: File too large"), std::string::npos)
            << r.Out;
        EXPECT_FALSE(testkit::Exists(Dir / "full/top.txt")) << "a cut-off file stays behind";
    }
}

// SIGINT or SIGTERM during a run: status 80, and every file left on disk is whole.
// The tool's progress lines go to a small pipe that the test stops reading, so the
// tool cannot finish before the signal arrives.
TEST_F(VrlnUnzip, InterruptionEndsWithStatus80) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i)
        files["member-with-a-long-name-to-fill-the-pipe-" + std::to_string(i) + ".txt"] = std::string(i, 'x');
    MakeTree(Dir / "many", files);
    ASSERT_EQ(Shell("cd " + Quote(Dir / "many") + " && zip -q -r ../many.zip ."), 0);

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string tool = VRLN_UNZIP_TOOL, archive = Dir / "many.zip",
                          out = Dir / ("out" + std::to_string(signal));
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        ::fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(pipeEnds[0]);
            ::execl(tool.c_str(), tool.c_str(), "-o", "-d", out.c_str(), archive.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        char block[256];
        ASSERT_GT(::read(pipeEnds[0], block, sizeof block), 0);  // the run has begun
        ::kill(child, signal);
        while (::read(pipeEnds[0], block, sizeof block) > 0) {
        }
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 80);
        const Tree written = ReadTree(out);
        EXPECT_LT(written.size(), files.size()) << "the run went on after the signal";
        for (const auto& [name, content] : written) EXPECT_EQ(content, files.at(name)) << name;
    }
}

}  // namespace
}  // namespace vrln::ziptest
