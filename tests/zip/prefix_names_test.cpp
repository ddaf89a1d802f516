// Members extracted into a Windows folder of a Wine prefix land on the names already
// there whatever their case, as they would on Windows; into a native folder they keep
// Linux's exact names, as other Linux archivers do.
#include <gtest/gtest.h>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/updater_settings.h"
#include "kit/zip_builder.h"
#include "testkit/testkit.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

const Tree kInstalled = {{"photo.png", "old photo"}, {"Album/img001.jpg", "old image"}, {"été.png", "old"}};

std::string UpdateArchive() {
    ZipMember accented = Member("ÉTÉ.PNG", "new");
    accented.Host = 3;  // made on Unix: the name is UTF-8, not code page 850
    return BuildArchive({Member("Photo.PNG", "new photo"), Member("ALBUM/IMG001.JPG", "new image"), accented,
                         Member("New/a.txt", "a"), Member("NEW/b.txt", "b"), Member("new/Sub/c.txt", "c"),
                         Member("Fresh.TXT", "first"), Member("FRESH.txt", "second")});
}

int Extract(const std::string& archive, const std::string& destination) {
    TZipReader zip;
    UpdaterSettings(zip);
    zip.SetZipName(archive);
    zip.SetDestDir(destination);
    return zip.UnZip();
}

TEST(PrefixNames, MembersReplaceTheFilesTheProductReadsWhateverTheirCase) {
    testkit::ScopedPrefix prefix;
    const std::string product = prefix.DriveC() + "/Program Files/Vorlena";
    MakeTree(product, kInstalled);
    testkit::TempDir scratch;
    const std::string archive = WriteArchive(scratch.Path(), "update.zip", UpdateArchive());

    EXPECT_EQ(Extract(archive, "c:\\program files\\vorlena\\"), 8);
    // One file per name, under the spelling it had; folders made by the extraction
    // itself are found by the members after them.
    const Tree expected = {{"photo.png", "new photo"}, {"Album/", ""},   {"Album/img001.jpg", "new image"},
                           {"été.png", "new"},         {"New/", ""},     {"New/a.txt", "a"},
                           {"New/b.txt", "b"},         {"New/Sub/", ""}, {"New/Sub/c.txt", "c"},
                           {"Fresh.TXT", "second"}};
    EXPECT_EQ(ReadTree(product), expected);
}

TEST(PrefixNames, NativeFoldersKeepExactNames) {
    testkit::TempDir dir;
    MakeTree(dir / "out", kInstalled);
    const std::string archive = WriteArchive(dir.Path(), "update.zip", UpdateArchive());

    ASSERT_EQ(Shell(Quote(VRLN_UNZIP_TOOL) + " -qq -o " + Quote(archive) + " -d " + Quote(dir / "out")), 0);
    const Tree tree = ReadTree(dir / "out");
    for (const char* name : {"photo.png", "Photo.PNG", "Album/img001.jpg", "ALBUM/IMG001.JPG", "été.png", "ÉTÉ.PNG",
                             "New/a.txt", "NEW/b.txt", "new/Sub/c.txt", "Fresh.TXT", "FRESH.txt"})
        EXPECT_EQ(tree.count(name), 1u) << name;
    EXPECT_EQ(tree.at("photo.png"), "old photo");
}

}  // namespace
}  // namespace vrln::ziptest
