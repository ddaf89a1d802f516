// Windows paths on a Linux file system, mapped the way a Wine prefix maps drives.
//
// The program keeps paths in Windows form ("c:\temp\vrln\") so that every path rule
// written for Windows holds unchanged; conversion happens only at the file-system
// boundary:
//   - the prefix is $WINEPREFIX, else ~/.wine (read at each call, so tests can move it);
//   - C: is <prefix>/drive_c, Z: is /, any other letter follows the symbolic link
//     <prefix>/dosdevices/<letter>: (a letter without a link maps to a folder that
//     cannot exist, so every access fails as on a missing drive);
//   - a path starting with '/' is already native;
//   - a path starting with a single backslash is rooted on the current drive, which is
//     C: when the current folder lies inside drive_c and Z: otherwise;
//   - "\\" becomes "/", relative paths stay relative to the process's current folder;
//   - the names of the Windows part (below the drive's folder, or relative) are found
//     whatever their case, each taking the spelling the folder already has, and names
//     that do not exist keep the spelling given (name_case.h says how names fold and
//     which of two names differing only by case is taken); a native path keeps its
//     exact names.
#pragma once

#include <string>

namespace vrln {

// The Wine prefix folder in native form, without a trailing slash.
std::string WinePrefix();

// Native folder of a drive letter (case-insensitive), without a trailing slash
// except for the root "/".
std::string DriveRoot(char Letter);

// Windows path (or native path starting with '/') to a native path, names found
// whatever their case. Exists, when given, tells whether the look-up met an entry at
// the whole path; False when it did not (nothing there, or a native path, which is
// not looked up).
std::string ToNativePath(const std::string& WindowsPath, bool* Exists = nullptr);

// Native absolute path to Windows form: inside drive_c gives "C:\...", inside the
// target of another dosdevices letter gives that letter, anything else "Z:\...".
std::string ToWindowsPath(const std::string& NativePath);

// Drive letter (upper case) of a Windows path, or 0 when it names none.
char DriveLetterOf(const std::string& WindowsPath);

// Drive letter of the process's current folder.
char CurrentDriveLetter();

}  // namespace vrln
