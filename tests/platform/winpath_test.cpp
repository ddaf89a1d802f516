/*
 * Tests mapping between Windows-style paths and native paths inside a Wine prefix. ScopedEnv,
 * ScopedPrefix and ScopedCurrentDir from testkit set an environment variable, a temporary prefix
 * and the working folder for the block that holds them. The expected mappings are: C: lies under
 * the prefix's drive_c, Z: is the filesystem root, and other letters resolve through entries in
 * dosdevices. Both directions are checked, and a round trip through both.
 */
#include "platform/winpath.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace vrln;
using vrln::testkit::ScopedCurrentDir;
using vrln::testkit::ScopedEnv;
using vrln::testkit::ScopedPrefix;

TEST(WinePrefix, ComesFromEnvironmentElseHome) {
    {
        ScopedEnv prefix("WINEPREFIX", "/opt/pfx/");
        // The trailing slash of the variable is dropped.
        EXPECT_EQ(WinePrefix(), "/opt/pfx");
    }
    // Unsetting WINEPREFIX makes WinePrefix fall back to .wine under HOME.
    ScopedEnv prefix("WINEPREFIX", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(WinePrefix(), "/home/someone/.wine");
}

struct MappingCase {
    const char* windows;
    const char* nativeBelowPrefix;  // joined to the prefix when it starts with '@'
};

TEST(ToNativePath, MapsDrivesSeparatorsAndNativePaths) {
    // Each case is checked against the temporary prefix, so the expected strings cannot be written
    // as absolute paths.
    ScopedPrefix pfx;
    const MappingCase cases[] = {
        {"c:\\temp\\vrln\\", "@/drive_c/temp/vrln/"},
        {"C:\\Program Files\\Tesmir20.exe", "@/drive_c/Program Files/Tesmir20.exe"},
        {"c:", "@/drive_c"},
        {"c:\\", "@/drive_c/"},
        {"c:name.txt", "@/drive_c/name.txt"},
        {"Z:\\etc\\hosts", "/etc/hosts"},
        {"z:\\", "/"},
        {"d:\\x\\y", "@/dosdevices/d:/x/y"},
        {"/usr/share\\doc", "/usr/share/doc"},
        {"relative\\dir/file", "relative/dir/file"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string expected = c.nativeBelowPrefix;
        // For the empty case, expected[0] reads the string's terminator, which is not '@', so ""
        // is compared as is. An '@' is replaced by the prefix, e.g. "@/drive_c" becomes prefix +
        // "/drive_c".
        if (expected[0] == '@') expected = pfx.Path() + expected.substr(1);
        EXPECT_EQ(ToNativePath(c.windows), expected) << c.windows;
    }
}

// A path starting with a backslash but no drive letter takes the drive of the current folder.
// Inside drive_c it resolves there; at "/" the drive is Z:, the root.
TEST(ToNativePath, RootedPathFollowsTheCurrentDrive) {
    ScopedPrefix pfx;
    {
        ScopedCurrentDir cd(pfx.DriveC());
        EXPECT_EQ(ToNativePath("\\windows\\a"), pfx.DriveC() + "/windows/a");
    }
    ScopedCurrentDir cd("/");
    EXPECT_EQ(ToNativePath("\\windows\\a"), "/windows/a");
}

TEST(ToWindowsPath, FindsTheDriveOfANativePath) {
    ScopedPrefix pfx;
    vrln::testkit::TempDir elsewhere;
    fs::create_directories(elsewhere.Path() + "/media");
    // The e: entry in dosdevices is a symlink to a folder outside the prefix. ToWindowsPath must
    // follow such links to find that a path below the folder is on E:.
    fs::create_symlink(elsewhere.Path() + "/media", pfx.Path() + "/dosdevices/e:");

    EXPECT_EQ(ToWindowsPath(pfx.DriveC()), "C:\\");
    EXPECT_EQ(ToWindowsPath(pfx.DriveC() + "/temp/vrln"), "C:\\temp\\vrln");
    EXPECT_EQ(ToWindowsPath(elsewhere.Path() + "/media/pics/a.jpg"), "E:\\pics\\a.jpg");
    EXPECT_EQ(ToWindowsPath("/etc"), "Z:\\etc");
    EXPECT_EQ(ToWindowsPath("/"), "Z:\\");
    // A folder whose name merely starts like drive_c is not on C:.
    EXPECT_EQ(ToWindowsPath(pfx.Path() + "/drive_cx").substr(0, 3), "Z:\\");
}

// Both sides are canonicalized, so links or spelling differences in the mapped path do not affect
// the comparison.
TEST(ToWindowsPath, RoundTripsThroughToNativePath) {
    ScopedPrefix pfx;
    fs::create_directories(pfx.DriveC() + "/a/b");
    const std::string win = ToWindowsPath(pfx.DriveC() + "/a/b");
    EXPECT_EQ(fs::canonical(ToNativePath(win)), fs::canonical(pfx.DriveC() + "/a/b"));
}

TEST(DriveLetter, OfPathsAndOfTheCurrentFolder) {
    ScopedPrefix pfx;
    // The letter comes back in upper case. 0 means that no drive letter is present, and a digit
    // before ':' is not a drive.
    EXPECT_EQ(DriveLetterOf("c:\\x"), 'C');
    EXPECT_EQ(DriveLetterOf("Q:"), 'Q');
    EXPECT_EQ(DriveLetterOf("\\x"), 0);
    EXPECT_EQ(DriveLetterOf("1:\\x"), 0);
    ScopedCurrentDir cd(pfx.DriveC());
    EXPECT_EQ(CurrentDriveLetter(), 'C');
}
