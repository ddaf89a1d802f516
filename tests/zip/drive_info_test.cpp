/*
 * Checks DriveCurrentDir and DriveVolumeLabel against a scoped prefix and drive overrides.
 */
#include "zip/drive_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/drives.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

TEST(DriveInfo, DriveCurrentDirFollowsTheProcessFolder) {
    testkit::ScopedPrefix prefix;
    std::filesystem::create_directories(prefix.DriveC() + "/work/here");
    testkit::ScopedCurrentDir cd(prefix.DriveC() + "/work/here");
    // Drives 0 and 3 both give the process folder on C:. Drive 4 gives the D: root, and 27 gives
    // an empty string.
    EXPECT_EQ(DriveCurrentDir(0), "C:\\work\\here");
    EXPECT_EQ(DriveCurrentDir(3), "C:\\work\\here");
    EXPECT_EQ(DriveCurrentDir(4), "D:\\");
    EXPECT_EQ(DriveCurrentDir(27), "");
}

TEST(DriveInfo, DriveVolumeLabelIsCutTo13Characters) {
    struct Case {
        const char* Label;
        const char* Expected;
    } cases[] = {{"VRLN_DISK001", "VRLN_DISK001"},
                 {"PHOTOS_2024_SET_002", "PHOTOS_2024_S"},
                 {"", ""},
                 {"Été_é_é_é_é_é_é", "Été_é_é_é_é_é"}};
    // The accented label keeps 13 of its 15 characters, so the cut counts characters, not bytes.
    for (const Case& c : cases) {
        SetDriveOverride('A', TDriveOverride{DRIVE_REMOVABLE, c.Label});
        EXPECT_EQ(DriveVolumeLabel("a:\\"), c.Expected) << c.Label;
    }
    // Stops drive A: keeping the last label for later tests.
    ClearDriveOverrides();
}

}  // namespace
}  // namespace vrln
