#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using ziptest::BuildArchive;
using ziptest::Member;
using ziptest::Quote;
using ziptest::RawMember;
using ziptest::ReadTree;
using ziptest::Shell;
using Tree = std::map<std::string, std::string>;


class VrlnUnzip : public ::testing::Test {
protected:
    struct Result {
        int Status;
        std::string Out, Err;
    };

    // Runs the tool from inside the temporary folder (relative paths are relative to it).
    Result Tool(const std::string& Arguments) {
        const std::string command = "cd " + Quote(Dir.Path()) + " && TMPDIR=" + Quote(Dir / "tmp") + " " +
                                    Quote(VRLN_UNZIP_TOOL) + " " + Arguments + " >" + Quote(Dir / "stdout") + " 2>" +
                                    Quote(Dir / "stderr") + " </dev/null";
        Result r{Shell(command), testkit::ReadFile(Dir / "stdout"), testkit::ReadFile(Dir / "stderr")};
        return r;
    }

    void SetUp() override {
        fs::create_directories(Dir / "tmp");
        ziptest::MakeTree(Dir / "src", {{"docs/readme.txt", "read me"}, {"docs/pic.jpg", ziptest::RandomBytes(70000, 1)},
                                       {"top.txt", std::string(100000, 't')}});
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r ../a.zip . && zip -q -r -P pw ../enc.zip ."), 0);
    }

    testkit::TempDir Dir;
};

TEST_F(VrlnUnzip, ListsMembers) {
    const Result r = Tool("-l a.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("docs/readme.txt"), std::string::npos);
    EXPECT_NE(r.Out.find("    100000"), std::string::npos);
    EXPECT_NE(r.Out.find("Deflate"), std::string::npos);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", ziptest::CrcOf("read me"));
    EXPECT_NE(r.Out.find(crc), std::string::npos);
    EXPECT_NE(r.Out.find("4 files"), std::string::npos);
}

TEST_F(VrlnUnzip, ExtractsLikeUnzipWithOptionsAndPatterns) {
    Result r = Tool("-q -d out a.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadTree(Dir / "out"), ReadTree(Dir / "src"));

    r = Tool("-j -d flat a.zip 'docs/*.txt'");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadTree(Dir / "flat"), (Tree{{"readme.txt", "read me"}}));

    // -n keeps what is there and says so; -o replaces it.
    testkit::WriteFile(Dir / "flat/readme.txt", "mine");
    r = Tool("-n -j -d flat a.zip docs/readme.txt");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("already exists"), std::string::npos);
    EXPECT_EQ(testkit::ReadFile(Dir / "flat/readme.txt"), "mine");
    r = Tool("-o -j -d flat a.zip docs/readme.txt");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(testkit::ReadFile(Dir / "flat/readme.txt"), "read me");
}

TEST_F(VrlnUnzip, TestsWithoutLeavingFiles) {
    Result r = Tool("-t a.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("No errors detected"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "tmp"), Tree{});
    EXPECT_FALSE(testkit::Exists(Dir / "docs"));

    r = Tool("-t -P pw enc.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Tool("-t -P nope enc.zip");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("incorrect password"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "tmp"), Tree{});
}

TEST_F(VrlnUnzip, ReportsDamage) {
    // CRC failure: one member's stored CRC is wrong.
    RawMember bad = Member("bad.txt", "data");
    bad.Crc = 1;
    testkit::WriteFile(Dir / "crc.zip", BuildArchive({bad, Member("ok.txt", "ok")}));
    Result r = Tool("-d crcout crc.zip");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("bad.txt  bad CRC"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadTree(Dir / "crcout"), (Tree{{"ok.txt", "ok"}}));

    // No end record: rebuilt from the local headers, and said so.
    const std::string whole = testkit::ReadFile(Dir / "a.zip");
    testkit::WriteFile(Dir / "cut.zip", whole.substr(0, whole.size() - 22));
    r = Tool("-q -d cutout cut.zip");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("rebuilt from the local headers"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "cutout"), ReadTree(Dir / "src"));

    // Not an archive at all, and a missing file.
    testkit::WriteFile(Dir / "junk.zip", ziptest::RandomBytes(3000, 5));
    r = Tool("-l junk.zip");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("Not a valid zip file!"), std::string::npos);
    r = Tool("-l missing.zip");
    EXPECT_EQ(r.Status, 2);
    r = Tool("-x a.zip");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace vrln
