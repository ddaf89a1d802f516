// Drive type and volume label of a drive letter, answered from the block device under
// the folder the letter maps to (see winpath.h):
//   - removable when /sys/class/block/<device>/removable reads 1; a partition asks its
//     parent disk;
//   - the label is the name in /dev/disk/by-label whose link points at that device
//     (udev escapes such as "\x20" decoded);
//   - a folder on no block device (tmpfs, overlay, network) is a fixed drive without
//     label; a letter that maps to no existing folder has no root directory.
// Tests inject answers per letter with SetDriveOverride, or point the probe at fake
// /sys and by-label trees with SetDriveProbeRoots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vrln {

// The platform's drive types.
constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_REMOVABLE = 2;
constexpr uint32_t DRIVE_FIXED = 3;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t DRIVE_CDROM = 5;
constexpr uint32_t DRIVE_RAMDISK = 6;

// Drive type of a root path ("A:\", "c:", "C:\"); DRIVE_NO_ROOT_DIR when the path
// names no drive letter or the drive's folder does not exist.
uint32_t GetDriveType(const std::string& RootPath);
bool IsRemovableDrive(const std::string& RootPath);

// Volume label of the drive, or empty when it has none or cannot be read.
std::string VolumeLabel(const std::string& RootPath);

// Bytes that may still be written on the file system holding Path (a Windows path, or
// a native one starting with '/'), as GetDiskFreeSpaceEx's FreeBytesAvailable: the
// space the file system grants an unprivileged writer. Empty when it cannot be asked
// (Path missing, no such drive).
std::optional<uint64_t> DiskFreeSpace(const std::string& Path);

// What the tests say a drive is.
struct TDriveOverride {
    uint32_t DriveType = DRIVE_FIXED;
    std::string Label;
};

// Answers for one letter (case-insensitive); nullopt removes the override.
void SetDriveOverride(char Letter, std::optional<TDriveOverride> Override);
void ClearDriveOverrides();

// Folders the probe reads instead of "/sys" and "/dev/disk/by-label".
void SetDriveProbeRoots(const std::string& SysRoot, const std::string& ByLabelDir);

}  // namespace vrln
