// Where each kind of path is cut: the separator sets differ on purpose, and the cases
// where they disagree are the ones that matter.
#include "platform/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace vrln {
namespace {

TEST(PathParts, EachKindOfPathIsCutAtItsOwnSeparators) {
    struct Case {
        const char* Path;
        std::string_view Separators;
        const char* Folder;
        const char* Name;
    };
    const Case cases[] = {
        {"c:\\temp\\a.zip", WindowsSeparators, "c:\\temp\\", "a.zip"},
        {"c:a.zip", WindowsSeparators, "c:", "a.zip"},  // the drive is the folder
        {"a.zip", WindowsSeparators, "", "a.zip"},
        {"c:\\temp\\", WindowsSeparators, "c:\\temp\\", ""},
        {"/tmp/a/b.zip", WindowsSeparators, "", "/tmp/a/b.zip"},  // a slash is a name character
        {"/srv/pub/a.zip", NativeSeparators, "/srv/pub/", "a.zip"},
        {"/srv/x:y/a:b", NativeSeparators, "/srv/x:y/", "a:b"},  // a colon is a name character
        {"a.zip", NativeSeparators, "", "a.zip"},
        {"/tmp/dir/a:b", EitherFormSeparators, "/tmp/dir/", "a:b"},
        {"c:\\out\\a.txt", EitherFormSeparators, "c:\\out\\", "a.txt"},
        {"c:\\mix/a.txt", EitherFormSeparators, "c:\\mix/", "a.txt"},
        {"c:*.zip", AnySeparators, "c:", "*.zip"},
        {"/srv/*.zip", AnySeparators, "/srv/", "*.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FolderPartOf(c.Path, c.Separators), c.Folder);
        EXPECT_EQ(NamePartOf(c.Path, c.Separators), c.Name);
        EXPECT_EQ(FolderPartOf(c.Path, c.Separators) + NamePartOf(c.Path, c.Separators), c.Path);
    }
}

TEST(PathParts, NativeFolderIsWhatASystemCallTakes) {
    EXPECT_EQ(NativeFolderOf("/srv/pub/a.zip"), "/srv/pub");
    EXPECT_EQ(NativeFolderOf("/a.zip"), "/");
    EXPECT_EQ(NativeFolderOf("a.zip"), ".");
}

TEST(PathParts, ExtensionsOfWindowsPaths) {
    EXPECT_EQ(WindowsExtensionOf("c:\\set\\disk.z01"), ".z01");
    EXPECT_EQ(WindowsExtensionOf("c:\\v1.2\\archive"), "");  // a dot in a folder is no extension
    EXPECT_EQ(WindowsExtensionOf("c:name"), "");
    EXPECT_EQ(ChangeWindowsExtension("c:\\set\\disk.zip", ".z02"), "c:\\set\\disk.z02");
    EXPECT_EQ(ChangeWindowsExtension("c:\\set\\disk", ".zfc"), "c:\\set\\disk.zfc");
}

}  // namespace
}  // namespace vrln
