// vrln-unzip's listing, standard-output, exclusion, update and freshen options against
// Info-ZIP unzip on the same archives and the same folders: the same bytes on standard
// output for -l and -p, the same files left in the folder for -x, -u and -f, and the
// same exit status. Each case also names what it expects, so that the two tools
// agreeing on a wrong result (or both failing to run) does not pass.
//
// The members are dated on an even second: zip stores the time twice, to the second
// (which unzip shows) and in DOS form, rounded to two seconds (which we show).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "testkit/testkit.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

const std::string kText = "the quick brown fox jumps over the lazy dog\n";

class VrlnUnzipOptionsAgainstUnzip : public ::testing::Test {
protected:
    struct Run {
        int Status;
        std::string Out;
    };

    void SetUp() override {
        MakeTree(Dir / "src", {{"docs/readme.txt", "read me\n"},
                               {"docs/deep/notes.txt", std::string(5000, 'n')},
                               {"pic.bin", RandomBytes(90000, 3)},
                               {"top.txt", kText},
                               {"emptydir/", ""}});
        // Named one by one, so that the members' order is known.
        const std::string members = " top.txt pic.bin docs/ docs/readme.txt docs/deep/ docs/deep/notes.txt emptydir/";
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && find . -exec touch -d '2024-05-06 07:08:10' {} + && " +
                        "zip -q ../plain.zip" + members + " && zip -q -0 ../stored.zip" + members +
                        " && zip -q -P pw ../locked.zip" + members + " && zip -q ../commented.zip" + members +
                        " && printf 'two lines of\\ncomment\\n' | zip -q -z ../commented.zip"),
                  0);
        ZipMember bad = Member("bad.txt", "damaged data");
        bad.Crc = 1;
        testkit::WriteFile(Dir / "crc.zip", BuildArchive({Member("ok.txt", "ok"), bad}));
        testkit::WriteFile(Dir / "empty.zip", BuildArchive({}));
    }

    // Runs Arguments with one of the two tools in the temporary folder, with no terminal.
    Run Tool(const std::string& program, const std::string& arguments) {
        const std::string command = "cd " + Quote(Dir.Path()) + " && TZ=UTC LC_ALL=C.UTF-8 " + program + " " +
                                    arguments + " </dev/null >" + Quote(Dir / "out") + " 2>/dev/null";
        return {Shell(command), testkit::ReadFile(Dir / "out")};
    }
    Run Theirs(const std::string& arguments) { return Tool("unzip", arguments); }
    Run Ours(const std::string& arguments) { return Tool(Quote(VRLN_UNZIP_TOOL), arguments); }

    testkit::TempDir Dir;
};

// What -l and -p write on standard output, byte for byte, and their exit status.
TEST_F(VrlnUnzipOptionsAgainstUnzip, ListingAndStandardOutputAreUnzips) {
    const Tree src = ReadTree(Dir / "src");
    const std::string everything = kText + src.at("pic.bin") + src.at("docs/readme.txt") + std::string(5000, 'n');
    struct Case {
        const char* Name;
        std::string Arguments;
        int Status;
        std::string Out;  // for -p: the bytes expected; for -l: a line of the listing
    };
    // One byte checks a password, so about one wrong password in 256 passes the check
    // and fails later on the CRC (locked.zip is made afresh each time): take one that
    // the check refuses, as the case below means.
    std::string wrong = "nope";
    for (int i = 0; i < 50 && Theirs("-p -P " + wrong + " locked.zip top.txt").Status != 82; ++i)
        wrong = "nope" + std::to_string(i);
    const Case cases[] = {
        {"list", "-l plain.zip", 0, "     5000  2024-05-06 07:08   docs/deep/notes.txt\n"},
        {"list stored members", "-l stored.zip", 0, "    95052                     7 files\n"},
        {"list with the archive's comment", "-l commented.zip", 0, "two lines of\ncomment\n"},
        {"list one member", "-l plain.zip top.txt", 0, "       44                     1 file\n"},
        {"list with exclusions", "-l plain.zip 'docs/*' -x '*notes*'", 0, "        8                     3 files\n"},
        {"list quietly", "-lq plain.zip pic.bin", 0, "    90000  2024-05-06 07:08   pic.bin\n"},
        {"list a pattern matching nothing", "-l plain.zip nothing", 11, "        0                     0 files\n"},
        {"list with everything excluded", "-l plain.zip -x '*'", 11, "        0                     0 files\n"},
        {"list an empty archive", "-l empty.zip", 1, "Archive:  empty.zip\n"},
        {"list a missing archive", "-l missing.zip", 9, ""},
        {"everything to standard output", "-p plain.zip", 0, everything},
        {"in the archive's order, not the patterns'", "-p stored.zip 'docs/*' top.txt", 0,
         kText + "read me\n" + std::string(5000, 'n')},
        {"with exclusions", "-p plain.zip -x 'docs/*' pic.bin", 0, kText},
        {"with the password", "-p -P pw locked.zip top.txt", 0, kText},
        {"with the wrong password", "-p -P " + wrong + " locked.zip top.txt", 82, ""},
        {"a damaged member is written, then reported", "-p crc.zip", 2, "okdamaged data"},
        {"a pattern matching nothing", "-p plain.zip nothing", 11, ""},
        {"everything excluded", "-p plain.zip -x '*'", 11, ""},
        {"an empty archive", "-p empty.zip", 1, ""},
        {"a missing archive", "-p missing.zip", 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Run theirs = Theirs(c.Arguments);
        const Run ours = Ours(c.Arguments);
        EXPECT_EQ(theirs.Status, c.Status);
        EXPECT_EQ(ours.Status, theirs.Status);
        // (EXPECT_TRUE: a failure would print whole files.)
        EXPECT_TRUE(ours.Out == theirs.Out) << "ours:\n"
                                            << ours.Out.substr(0, 2000) << "\nunzip's:\n"
                                            << theirs.Out.substr(0, 2000);
        if (c.Arguments.starts_with("-p")) EXPECT_TRUE(ours.Out == c.Out);
        else EXPECT_NE(ours.Out.find(c.Out), std::string::npos) << ours.Out;
    }
}

// The files -x, -u and -f leave in a folder, and the exit status. The folder "old"
// holds top.txt older than the archive's and docs/readme.txt newer; pic.bin and
// docs/deep/notes.txt are missing.
TEST_F(VrlnUnzipOptionsAgainstUnzip, SelectionsAndDatesWriteWhatUnzipWrites) {
    const Tree src = ReadTree(Dir / "src");
    auto prepare = [&](const std::string& folder, bool old) {
        fs::create_directories(folder);
        if (!old) return;
        MakeTree(folder, {{"top.txt", "mine, older"}, {"docs/readme.txt", "mine, newer"}});
        ASSERT_EQ(Shell("touch -d '2001-01-01 00:00:00' " + Quote(folder + "/top.txt") + " && touch -d " +
                        "'2031-01-01 00:00:00' " + Quote(folder + "/docs/readme.txt")),
                  0);
    };
    Tree updated = src, updatedAsking = src, freshened{{"docs/", ""}, {"docs/readme.txt", "mine, newer"}};
    updated.at("docs/readme.txt") = "mine, newer";
    updatedAsking.at("docs/readme.txt") = "mine, newer";
    updatedAsking.at("top.txt") = "mine, older";
    freshened.emplace("top.txt", kText);
    Tree withoutDocs = src;
    std::erase_if(withoutDocs, [](const auto& file) { return file.first.starts_with("docs/"); });

    struct Case {
        const char* Name;
        bool Old;  // starts from the folder "old", else from an empty one
        std::string Options;
        int Status;
        Tree Expected;
    };
    const Case cases[] = {
        {"exclusions", false, "-q plain.zip -x 'docs/*'", 0, withoutDocs},
        {"patterns and exclusions",
         false,
         "-q plain.zip 'docs/*' -x '*deep*'",
         0,
         {{"docs/", ""}, {"docs/readme.txt", "read me\n"}}},
        {"update, replacing", true, "-uo plain.zip", 0, updated},
        {"update, keeping", true, "-un plain.zip", 0, updatedAsking},
        {"update, no terminal to ask", true, "-u plain.zip", 1, updatedAsking},
        {"update of an empty folder", false, "-u plain.zip", 0, src},
        {"freshen, replacing", true, "-fo plain.zip", 0, freshened},
        {"freshen, no terminal to ask",
         true,
         "-f plain.zip",
         1,
         {{"docs/", ""}, {"docs/readme.txt", "mine, newer"}, {"top.txt", "mine, older"}}},
        {"freshen of an empty folder", false, "-f plain.zip", 0, {}},
        {"freshen with patterns", true, "-fo plain.zip '*.txt' -x 'docs/*'", 0, freshened},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string tag = std::to_string(run++);
        const std::string theirFolder = Dir / ("theirs" + tag), ourFolder = Dir / ("ours" + tag);
        prepare(theirFolder, c.Old);
        prepare(ourFolder, c.Old);
        const Run theirs = Theirs(c.Options + " -d " + Quote(theirFolder));
        const Run ours = Ours(c.Options + " -d " + Quote(ourFolder));
        EXPECT_EQ(theirs.Status, c.Status);
        EXPECT_EQ(ours.Status, theirs.Status);
        EXPECT_TRUE(ReadTree(ourFolder) == ReadTree(theirFolder));
        EXPECT_TRUE(ReadTree(ourFolder) == c.Expected);
    }
}

}  // namespace
}  // namespace vrln::ziptest
