#include "zip/drive_info.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/winpath.h"
#include "zip/strings.h"

namespace vrln {

// One process-wide current folder: it is the current drive's; any other drive is at
// its root, as a drive not visited in this session is.
std::string DriveCurrentDir(int Drive) {
    if (Drive < 0 || Drive > 26) return {};
    if (Drive == 0 || Drive == CurrentDriveLetter() - 'A' + 1) return GetCurrentDir();
    return std::string(1, static_cast<char>('A' + Drive - 1)) + ":\\";
}

std::string DriveVolumeLabel(const std::string& Root) { return LeftChars(VolumeLabel(Root), 13); }

}  // namespace vrln
