// Archives split over numbered part files, made by zip -s: the member data, a member
// and the central directory cut by the end of a part, and the part names of both
// conventions the default next-disk handler knows.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "archive_fixture.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using ziptest::Quote;
using ziptest::Shell;

class DiskSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A big incompressible member spans several parts; many long names make the
        // central directory itself longer than a part.
        Files["big.bin"] = ziptest::RandomBytes(300000, 17);
        for (int i = 0; i < 900; ++i) {
            const std::string name = "many/a-rather-long-file-name-to-fill-the-central-directory-" + std::to_string(i);
            Files[name + ".txt"] = "file " + std::to_string(i) + "\n";
        }
        ziptest::MakeTree(Dir / "src", Files);
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r -s 64k " + Quote(Dir / "set.zip") + " ."), 0);
        ASSERT_TRUE(fs::exists(Dir / "set.z05"));  // the set really has several parts
        for (const auto& entry : fs::directory_iterator(Dir.Path()))
            if (entry.path().extension().string().starts_with(".z") && entry.path().extension() != ".zip")
                ++PartCount;
    }

    std::string Part(int N, const char* Format)
    {
        char extension[16];
        std::snprintf(extension, sizeof extension, Format, N);
        return Dir / (std::string("set") + extension);
    }

    int Extract(const std::string& Dest)
    {
        TZipReader zip;
        zip.RecreateDirs = true;
        zip.OverwriteMode = TUZOverwriteMode::Always;
        zip.DoAll = true;
        zip.SetZipName(Dir / "set.zip");
        zip.SetDestDir(Dest);
        return zip.UnZip();
    }

    void ExpectExtractedTree(const std::string& Dest)
    {
        auto tree = ziptest::ReadTree(Dest);
        tree.erase("many/");
        EXPECT_EQ(tree.size(), Files.size());
        EXPECT_TRUE(tree == Files);
    }

    testkit::TempDir Dir;
    std::map<std::string, std::string> Files;
    int PartCount = 0;
};

TEST_F(DiskSet, ExtractsSplitPartsUnderTheirOwnNames)
{
    EXPECT_EQ(Extract(Dir / "out"), int(Files.size()) + 1);  // the folder "many/" counts too
    ExpectExtractedTree(Dir / "out");
}

TEST_F(DiskSet, ExtractsPartsRenamedToThreeDigitNumbers)
{
    struct Case {
        const char* Name;
        bool LastDiskNumberedToo;
    };
    for (const Case c : {Case{"last disk only as .zip", false}, Case{"every disk numbered", true}}) {
        SCOPED_TRACE(c.Name);
        for (int n = 1; n <= PartCount; ++n) fs::copy_file(Part(n, ".z%02d"), Part(n, ".%03d"));
        if (c.LastDiskNumberedToo) fs::copy_file(Dir / "set.zip", Part(PartCount + 1, ".%03d"));
        for (int n = 1; n <= PartCount; ++n) fs::rename(Part(n, ".z%02d"), Dir / ("saved" + std::to_string(n)));
        Extract(Dir / c.Name);
        ExpectExtractedTree(Dir / c.Name);
        for (int n = 1; n <= PartCount; ++n) fs::rename(Dir / ("saved" + std::to_string(n)), Part(n, ".z%02d"));
        for (int n = 1; n <= PartCount + 1; ++n) fs::remove(Part(n, ".%03d"));
    }
}

TEST_F(DiskSet, AMissingPartEndsTheRunAsACancelledPrompt)
{
    fs::remove(Part(3, ".z%02d"));
    try {
        Extract(Dir / "out");
        ADD_FAILURE() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_EQ(e.Message(), "User canceled loading new disk.");
    }
}

}  // namespace
}  // namespace vrln
