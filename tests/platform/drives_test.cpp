/*
 * Tests how drive letters map to drive types and volume labels on Linux. DriveProbe links drive E:
 * of a private prefix to a temporary folder and records the device number of that folder. It then
 * points the probe at a fake sysfs and by-label tree through SetDriveProbeRoots, so each test
 * decides whether that device looks removable and what label it carries. TearDown points the probe
 * back at the real roots and drops every override, so no later test sees the fake tree or a
 * leftover override.
 */
#include "platform/drives.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace vrln;
using vrln::testkit::ScopedPrefix;
using vrln::testkit::TempDir;
using vrln::testkit::WriteFile;

namespace {

// Drive E: of a private prefix maps to a real folder; a fake /sys and by-label tree
// describe the block device that folder lives on, so the probe's own logic runs.
class DriveProbe : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(FDrive.Path() + "/disk");
        fs::create_symlink(FDrive.Path() + "/disk", FPrefix.Path() + "/dosdevices/e:");
        struct stat st {};
        ASSERT_EQ(::stat((FDrive.Path() + "/disk").c_str(), &st), 0);
        // FDev is written as "major:minor", the form sysfs dev files hold.
        FDev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        fs::create_directories(Sys() + "/class/block");
        fs::create_directories(Labels());
        SetDriveProbeRoots(Sys(), Labels());
    }
    void TearDown() override {
        SetDriveProbeRoots("/sys", "/dev/disk/by-label");
        ClearDriveOverrides();
    }

    std::string Sys() const { return FFake.Path() + "/sys"; }
    std::string Labels() const { return FFake.Path() + "/by-label"; }

    // A whole disk "Name" holding the drive's folder.
    void AddDisk(const std::string& name, const std::string& removable, const std::string& dev) {
        // The probe finds this disk only when dev equals FDev; removable holds "1" or "0".
        const std::string dir = Sys() + "/class/block/" + name;
        fs::create_directories(dir);
        WriteFile(dir + "/dev", dev + "\n");
        WriteFile(dir + "/removable", removable + "\n");
    }
    // A partition "Part" of disk "Disk" holding the drive's folder: as in sysfs, the
    // class entry links into the disk's own folder, and only the disk has the flag.
    void AddPartition(const std::string& disk, const std::string& part, const std::string& removable) {
        const std::string diskDir = Sys() + "/devices/" + disk;
        fs::create_directories(diskDir + "/" + part);
        WriteFile(diskDir + "/removable", removable + "\n");
        // The disk's own number differs from FDev. Only the partition matches, so the removable
        // flag must come from the disk folder above it.
        WriteFile(diskDir + "/dev", "250:0\n");
        WriteFile(diskDir + "/" + part + "/dev", FDev + "\n");
        fs::create_directory_symlink("../../devices/" + disk + "/" + part, Sys() + "/class/block/" + part);
    }
    void AddLabel(const std::string& escapedName, const std::string& device) {
        // The target ends in the device name, the form real by-label links take, such as
        // ../../sdb1.
        fs::create_symlink("../../" + device, Labels() + "/" + escapedName);
    }

    ScopedPrefix FPrefix;
    TempDir FDrive;
    TempDir FFake;
    std::string FDev;
};

}  // namespace

TEST_F(DriveProbe, RemovableDiskWithEscapedLabel) {
    AddDisk("sdz", "1", FDev);
    // sdy has another device number and its own label, so the probe must pick sdz by FDev rather
    // than take the first entry.
    AddDisk("sdy", "0", "250:9");
    AddLabel("OTHER", "sdy");
    // Label names escape spaces as \x20, and VolumeLabel turns them back into spaces.
    AddLabel("VRLN\\x20SET\\x20002", "sdz");
    EXPECT_EQ(GetDriveType("E:\\"), DRIVE_REMOVABLE);
    EXPECT_TRUE(IsRemovableDrive("e:\\"));
    EXPECT_EQ(VolumeLabel("e:\\"), "VRLN SET 002");
}

TEST_F(DriveProbe, PartitionAsksItsDisk) {
    AddPartition("sdx", "sdx1", "1");
    AddLabel("CARD", "sdx1");
    EXPECT_EQ(GetDriveType("e:"), DRIVE_REMOVABLE);
    EXPECT_EQ(VolumeLabel("E:\\"), "CARD");
}

TEST_F(DriveProbe, FixedDiskWithoutLabel) {
    AddDisk("vdz", "0", FDev);
    // This label points at some other device, so the drive behind E: has no label.
    AddLabel("ELSEWHERE", "vdq");
    EXPECT_EQ(GetDriveType("e:\\"), DRIVE_FIXED);
    EXPECT_EQ(VolumeLabel("e:\\"), "");
}

TEST_F(DriveProbe, FolderOnNoKnownDeviceIsFixed) {
    // No sysfs entry matches FDev, yet the folder exists, so the drive reads as fixed rather than
    // missing.
    EXPECT_EQ(GetDriveType("e:\\"), DRIVE_FIXED);
    EXPECT_EQ(VolumeLabel("e:\\"), "");
}

TEST_F(DriveProbe, MissingDrivesHaveNoRoot) {
    EXPECT_EQ(GetDriveType("q:\\"), DRIVE_NO_ROOT_DIR);
    // An empty path and a UNC share path have no drive letter to look up.
    EXPECT_EQ(GetDriveType(""), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType("\\\\server\\share"), DRIVE_NO_ROOT_DIR);
    EXPECT_FALSE(IsRemovableDrive("q:\\"));
    EXPECT_EQ(VolumeLabel("q:\\"), "");
}

TEST_F(DriveProbe, OverridesWinOverTheProbeUntilRemoved) {
    AddDisk("sdz", "0", FDev);
    // Overrides are keyed by letter, ignoring case, and may name a letter with no folder, like A:.
    SetDriveOverride('e', TDriveOverride{DRIVE_REMOVABLE, "VRLNDISK003"});
    SetDriveOverride('A', TDriveOverride{DRIVE_REMOVABLE, ""});
    EXPECT_EQ(GetDriveType("E:\\"), DRIVE_REMOVABLE);
    EXPECT_EQ(VolumeLabel("e:\\"), "VRLNDISK003");
    EXPECT_EQ(GetDriveType("a:\\"), DRIVE_REMOVABLE);
    // std::nullopt removes one override, so E: goes back to the probe, which finds a fixed disk.
    SetDriveOverride('E', std::nullopt);
    EXPECT_EQ(GetDriveType("e:\\"), DRIVE_FIXED);
    EXPECT_EQ(VolumeLabel("e:\\"), "");
    ClearDriveOverrides();
    EXPECT_EQ(GetDriveType("a:\\"), DRIVE_NO_ROOT_DIR);
}
