/*
 * Answers drive questions for letter-mapped folders on Linux. It stats a letter's root folder and
 * finds its block device in sysfs by matching major:minor. The device's removable flag decides the
 * drive type, and udev's by-label symlinks give its label. A per-letter override answers before
 * any probing. The sysfs and by-label folders live in shared state that SetDriveProbeRoots can
 * redirect. DiskFreeSpace works on any path through statvfs.
 */
#include "platform/drives.h"

#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "platform/winpath.h"

namespace fs = std::filesystem;

namespace vrln {
namespace {

// Shared by every probe. Overrides are keyed by upper-case letter, and both roots can be pointed
// elsewhere.
struct ProbeState {
    std::map<char, TDriveOverride> Overrides;
    std::string SysRoot = "/sys";
    std::string ByLabelDir = "/dev/disk/by-label";
};

ProbeState& State() {
    static ProbeState state;
    return state;
}

// Only the first two characters are checked: "c:" and "C:\x" give 'C', while "1:" and "\\server"
// give 0.
char LetterOf(const std::string& rootPath) {
    if (rootPath.size() < 2 || rootPath[1] != ':' || !std::isalpha(static_cast<unsigned char>(rootPath[0]))) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
}

// A missing or unreadable file gives an empty string. Trailing carriage returns and spaces are
// trimmed so values such as "1" or "8:1" compare exactly.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The block device name (as in /sys/class/block) whose "dev" file reads Dev, or empty.
std::string BlockDeviceName(dev_t dev) {
    // Major 8 and minor 1 give "8:1". An unreadable class folder sets ec, the loop runs no entries
    // and the result is empty.
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(State().SysRoot + "/class/block", ec)) {
        if (FirstLine(entry.path() / "dev") == wanted) return entry.path().filename().string();
    }
    return std::string();
}

// The device under a drive letter's folder; empty when the folder is on none.
std::string DeviceOfDrive(char letter) {
    struct stat st {};
    if (::stat(DriveRoot(letter).c_str(), &st) != 0) return std::string();
    return BlockDeviceName(st.st_dev);
}

bool DeviceIsRemovable(const std::string& device) {
    const fs::path entry = fs::path(State().SysRoot) / "class" / "block" / device;
    std::error_code ec;
    // A missing flag file falls through to the parent-folder check.
    if (fs::exists(entry / "removable", ec)) return FirstLine(entry / "removable") == "1";
    // A partition has no flag of its own; its folder lies inside its disk's folder.
    const fs::path real = fs::canonical(entry, ec);
    // A device folder that cannot be resolved counts as not removable.
    if (ec) return false;
    return FirstLine(real.parent_path() / "removable") == "1";
}

// udev writes unsafe characters of a label as \xHH.
std::string DecodeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Each entry is a symlink named after a label whose target's last component is the device name, so
// "sdb1" matches a link to "../../sdb1". The first match wins, and no match gives an empty label.
std::string LabelOfDevice(const std::string& device) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(State().ByLabelDir, ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && target.filename().string() == device) return DecodeLabel(entry.path().filename().string());
    }
    return std::string();
}

// The pointer stays valid only until the override map changes.
const TDriveOverride* OverrideFor(char letter) {
    const auto found = State().Overrides.find(letter);
    return found == State().Overrides.end() ? nullptr : &found->second;
}

}  // namespace

uint32_t GetDriveType(const std::string& RootPath) {
    const char letter = LetterOf(RootPath);
    if (letter == 0) return DRIVE_NO_ROOT_DIR;
    // An override answers before the stat, so it holds even for a letter with no folder.
    if (const TDriveOverride* o = OverrideFor(letter)) return o->DriveType;
    struct stat st {};
    if (::stat(DriveRoot(letter).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
    const std::string device = DeviceOfDrive(letter);
    // A folder whose device is not found among the block devices counts as fixed.
    return !device.empty() && DeviceIsRemovable(device) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

bool IsRemovableDrive(const std::string& RootPath) { return GetDriveType(RootPath) == DRIVE_REMOVABLE; }

std::string VolumeLabel(const std::string& RootPath) {
    const char letter = LetterOf(RootPath);
    if (letter == 0) return std::string();
    // An override's label is returned even when it is empty.
    if (const TDriveOverride* o = OverrideFor(letter)) return o->Label;
    const std::string device = DeviceOfDrive(letter);
    return device.empty() ? std::string() : LabelOfDevice(device);
}

void SetDriveOverride(char Letter, std::optional<TDriveOverride> Override) {
    // Letters are upper-cased, so 'c' and 'C' share one entry; nullopt removes the entry.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
    if (Override) State().Overrides[upper] = *Override;
    else State().Overrides.erase(upper);
}

void ClearDriveOverrides() { State().Overrides.clear(); }

void SetDriveProbeRoots(const std::string& SysRoot, const std::string& ByLabelDir) {
    State().SysRoot = SysRoot;
    State().ByLabelDir = ByLabelDir;
}

std::optional<uint64_t> DiskFreeSpace(const std::string& Path) {
    struct statvfs fileSystem {};
    if (::statvfs(ToNativePath(Path).c_str(), &fileSystem) != 0) return std::nullopt;
    // Blocks available to unprivileged users, times the fragment size, in bytes: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<uint64_t>(fileSystem.f_bavail) * fileSystem.f_frsize;
}

}  // namespace vrln
