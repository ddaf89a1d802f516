// Splitting paths into folder and name: the one place that knows where each kind of
// path is cut.
//
// The separator sets differ on purpose:
//   - a Windows path ("c:\temp\a.zip", "c:a.zip") ends its folder at the last "\" or at
//     the drive's ":";
//   - a native path, and an FTP server's path, at the last "/" (":" is an ordinary
//     character in a native name);
//   - a path that may come in either form (what a user's handler hands back) at the
//     last "\" or "/", never at ":", which may belong to a native name;
//   - a DOS mask that names its folder in either form at any of "/", "\" and ":".
#pragma once

#include <string>
#include <string_view>

namespace vrln {

inline constexpr std::string_view WindowsSeparators = "\\:";
inline constexpr std::string_view NativeSeparators = "/";
inline constexpr std::string_view EitherFormSeparators = "\\/";
inline constexpr std::string_view AnySeparators = "/\\:";

// Folder part: up to and including the last separator; empty when there is none.
std::string FolderPartOf(const std::string& Path, std::string_view Separators);
// Name part: what follows the last separator; the whole path when there is none.
std::string NamePartOf(const std::string& Path, std::string_view Separators);

// Native folder of a native path, as a system call takes it: "." when the path names
// no folder, "/" for a file at the root, else without its trailing "/".
std::string NativeFolderOf(const std::string& Path);

// Extension of a Windows path including its dot, or empty; and the path with another.
std::string WindowsExtensionOf(const std::string& Path);
std::string ChangeWindowsExtension(const std::string& Path, const std::string& Extension);

}  // namespace vrln
