// What the zip reader asks of a drive: its current folder and its volume label (the
// label names the disks of a set). Paths are Windows paths, handed to the platform
// layer.
#pragma once

#include <string>

namespace vrln {

// Current folder of a drive: 0 the current drive, 1 A:, 2 B:, ... The process has one
// current folder, so another drive answers its root ("D:\"); a number beyond Z: gives
// the empty string.
std::string DriveCurrentDir(int Drive);

// Volume label of the drive whose root ("x:\") is given, at most 13 characters;
// empty when the drive has none or cannot be queried.
std::string DriveVolumeLabel(const std::string& Root);

}  // namespace vrln
