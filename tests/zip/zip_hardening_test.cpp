// Issue 10: results are honest. Test mode, recovery of descriptor members, displaced
// directories, declared sizes, write failures, ZIP64, links in the destination,
// overlapping members and the messages that name members.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "archive_fixture.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using ziptest::BuildArchive;
using ziptest::Member;
using ziptest::Quote;
using ziptest::RawArchiveOptions;
using ziptest::RawMember;
using ziptest::ReadTree;
using ziptest::Shell;
using Tree = std::map<std::string, std::string>;

void UpdaterSettings(TZipReader& Zip) {
    Zip.RecreateDirs = true;
    Zip.OverwriteMode = TUZOverwriteMode::Always;
    Zip.DoAll = true;
    Zip.ReplaceReadOnly = true;
}

// What a run reported, event by event.
struct Outcome {
    int Result = -1;
    std::vector<int> BadCrc;                       // indexes
    std::vector<std::pair<int, std::string>> Skipped;  // reason, name
    std::vector<std::string> Ended;                // output paths
    std::vector<std::string> Errors;               // OnMemberError texts
};

class Hardening : public ::testing::Test {
protected:
    std::string Archive(const std::string& Name, const std::string& Bytes) {
        return ziptest::WriteArchive(Dir.Path(), Name, Bytes);
    }
    // Wires every event of Zip into an Outcome, then runs UnZip.
    Outcome Run(TZipReader& Zip, const std::string& Path, const std::string& Dest) {
        Outcome o;
        Zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int Index) { o.BadCrc.push_back(Index); };
        Zip.OnSkippingFile = [&](TObject*, TSkipReason Reason, const std::string& FName, int, bool&) {
            o.Skipped.emplace_back(Reason, FName);
        };
        Zip.OnEndUnZip = [&](TObject*, int, const std::string& FName) { o.Ended.push_back(FName); };
        Zip.OnMemberError = [&](TObject*, int, const std::string& Text) { o.Errors.push_back(Text); };
        Zip.SetZipName(Path);
        Zip.SetDestDir(Dest);
        o.Result = Zip.UnZip();
        return o;
    }

    testkit::TempDir Dir;
};

// ---- a. test mode ----

TEST_F(Hardening, TestOnlyWritesNothingAndCountsGoodMembers) {
    RawMember bad = Member("d/bad.txt", "payload");
    bad.Crc = 0x12345678;
    const std::string path =
        Archive("t.zip", BuildArchive({Member("d/", ""), Member("d/a.txt", "alpha"), bad, Member("b.txt", "beta")}));
    TZipReader zip;
    UpdaterSettings(zip);
    zip.TestOnly = true;
    const Outcome o = Run(zip, path, Dir / "never");
    EXPECT_EQ(o.Result, 3);  // the directory entry and two good files
    EXPECT_EQ(o.BadCrc, std::vector<int>{2});
    EXPECT_TRUE(o.Skipped.empty());
    EXPECT_EQ(o.Ended.size(), 2u);
    EXPECT_FALSE(testkit::Exists(Dir / "never"));
}

TEST_F(Hardening, TestOnlyAsksNoOverwriteQuestionAndLeavesExistingFiles) {
    const std::string path = Archive("t.zip", BuildArchive({Member("f.txt", "new")}));
    ziptest::MakeTree(Dir / "d", {{"f.txt", "old"}});
    auto dialogs = std::make_shared<THeadlessDialogs>();
    TScopedDialogService scoped(dialogs);
    TZipReader zip;
    zip.DoAll = true;  // overwrite mode Prompt
    zip.TestOnly = true;
    bool asked = false;
    zip.OnPromptForOverwrite = [&](TObject*, bool&, int, std::string&) { asked = true; };
    const Outcome o = Run(zip, path, Dir / "d");
    EXPECT_EQ(o.Result, 1);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(dialogs->Questions().empty());
    EXPECT_EQ(ReadTree(Dir / "d"), (Tree{{"f.txt", "old"}}));
}

TEST_F(Hardening, TestOnlyChecksEveryMethodAndPasswords) {
    ziptest::MakeTree(Dir / "src", {{"a.txt", std::string(70000, 'a') + "end"}, {"r.bin", ziptest::RandomBytes(90000, 3)}});
    for (const std::string opts : {"-0", "-6", "-6 -P pw", "-0 -P pw", "-fd -6"}) {
        const std::string zipPath = Dir / "m.zip";
        fs::remove(zipPath);
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q " + opts + " " + Quote(zipPath) + " a.txt r.bin"), 0);
        TZipReader zip;
        UpdaterSettings(zip);
        zip.TestOnly = true;
        zip.Password = "pw";
        const Outcome o = Run(zip, zipPath, Dir / "out");
        EXPECT_EQ(o.Result, 2) << opts;
        EXPECT_TRUE(o.BadCrc.empty()) << opts;
        EXPECT_FALSE(testkit::Exists(Dir / "out")) << opts;

        // A wrong password is a skip, not a success.
        TZipReader wrong;
        UpdaterSettings(wrong);
        wrong.TestOnly = true;
        wrong.Password = "nope";
        const Outcome w = Run(wrong, zipPath, Dir / "out");
        if (opts.find("-P") != std::string::npos) {
            EXPECT_EQ(w.Result, 0) << opts;
            EXPECT_EQ(w.Skipped.size(), 2u) << opts;
        }
    }
}

}  // namespace
}  // namespace vrln

namespace vrln {
namespace {

// ---- contract 3: unsupported methods ----

TEST_F(Hardening, UnsupportedMethodIsSkippedWithItsReasonAndNoFile) {
    RawMember bz = Member("dir/odd.bin", "whatever");
    bz.Method = 12;
    auto dialogs = std::make_shared<THeadlessDialogs>();
    TScopedDialogService scoped(dialogs);
    for (bool testOnly : {false, true}) {
        TZipReader zip;
        UpdaterSettings(zip);
        zip.TestOnly = testOnly;
        const Outcome o = Run(zip, Archive("m.zip", BuildArchive({bz, Member("ok.txt", "fine")})), Dir / "out");
        EXPECT_EQ(o.Result, 1);
        EXPECT_TRUE(o.BadCrc.empty());
        ASSERT_EQ(o.Skipped.size(), 1u);
        EXPECT_EQ(o.Skipped[0].first, srUnsupportedMethod);
        EXPECT_EQ(o.Skipped[0].second, "dir\\odd.bin");
        ASSERT_EQ(o.Errors.size(), 1u);
        EXPECT_EQ(o.Errors[0], "unsupported compression method 12 (bzip2) in dir\\odd.bin");
        EXPECT_FALSE(testkit::Exists(Dir / "out/dir/odd.bin"));
    }
    EXPECT_EQ(dialogs->Questions().size(), 2u);
    EXPECT_EQ(dialogs->Questions()[0].Text, "Unknown Compression Method");
}

}  // namespace
}  // namespace vrln
