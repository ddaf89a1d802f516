// The legacy methods through the zip component, as the updater extracts archives.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encoders/implode_encoder.h"
#include "encoders/reduce_encoder.h"
#include "encoders/shrink_encoder.h"
#include "kit/file_tree.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "testkit/testkit.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

const std::string kLegacyDir = std::string(VRLN_TEST_DATA_DIR) + "/legacy";

// Folder entries end in '/' and are skipped. Sorting leaves only the file contents, so names and
// their order play no part in the comparison.
std::vector<std::string> SortedContents(const Tree& files) {
    std::vector<std::string> contents;
    for (const auto& [name, bytes] : files)
        if (name.empty() || name.back() != '/') contents.push_back(bytes);
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Recreates member folders, overwrites without asking and runs without prompts. UnZip's result is
// compared with a file count.
int Extract(const std::string& zipPath, const std::string& dest) {
    TZipReader zip;
    zip.RecreateDirs = true;
    zip.OverwriteMode = TUZOverwriteMode::Always;
    zip.DoAll = true;
    zip.SetZipName(zipPath);
    zip.SetDestDir(dest);
    return zip.UnZip();
}

TEST(LegacyReader, ExtractsEveryRealArchive) {
    // Member names are compared by content: one name is in an OEM code page that the
    // reader converts differently from the fixture's file name.
    for (const char* archive :
         {"shrink.zip", "reduce.zip", "implode.zip", "Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce4.zip",
          "Zip.implode.zip", "imploding-4Kdict-2trees.zip", "imploding-8Kdict-3trees.zip"}) {
        SCOPED_TRACE(archive);
        testkit::TempDir dest;
        const auto expected = ReadTree(kLegacyDir + "/expected/" + archive);
        // Each file under the expected folder counts as one extracted member.
        EXPECT_EQ(Extract(kLegacyDir + "/" + archive, dest.Path()), int(SortedContents(expected).size()));
        EXPECT_TRUE(SortedContents(ReadTree(dest.Path())) == SortedContents(expected));
    }
}

TEST(LegacyReader, ExtractsEveryVariantFromOneArchive) {
    const std::string a = TextLike(50000, 41), b = BinaryLike(60000, 42);
    std::vector<ZipMember> members;
    // Method 1 is shrink. Reduce factors 1 to 4 follow as methods 2 to 5.
    members.push_back(PackedMember("shrunk.txt", 1, 0, testenc::ShrinkEncode(a), a));
    for (int factor = 1; factor <= 4; ++factor)
        members.push_back(PackedMember("reduced" + std::to_string(factor) + ".bin", uint16_t(1 + factor), 0,
                                       testenc::ReduceEncode(b, factor), b));
    // All four implode variants: 4K or 8K dictionary, each with and without a literal tree.
    for (bool large : {false, true}) {
        for (bool tree : {false, true}) {
            testenc::ImplodeOptions o;
            o.LargeDictionary = large;
            o.LiteralTree = tree;
            // The flags go into the name so that each variant lands in its own file.
            members.push_back(PackedMember("dir/imploded" + std::to_string(testenc::ImplodeFlags(o)) + ".txt", 6,
                                           testenc::ImplodeFlags(o), testenc::ImplodeEncode(a + b, o), a + b));
        }
    }
    testkit::TempDir dir;
    WriteArchive(dir.Path(), "all.zip", BuildArchive(members));
    // 1 shrunk, 4 reduced and 4 imploded members: 9 in all.
    EXPECT_EQ(Extract(dir / "all.zip", dir / "out"), int(members.size()));
    const auto tree = ReadTree(dir / "out");
    // tree.at throws when a name is missing, and gtest reports that as a failure.
    EXPECT_TRUE(tree.at("shrunk.txt") == a);
    for (int factor = 1; factor <= 4; ++factor) EXPECT_TRUE(tree.at("reduced" + std::to_string(factor) + ".bin") == b);
    // The four ImplodeFlags values are expected to be 0, 2, 4 and 6.
    for (int flags : {0, 2, 4, 6}) EXPECT_TRUE(tree.at("dir/imploded" + std::to_string(flags) + ".txt") == a + b);
}

}  // namespace
}  // namespace vrln::ziptest
