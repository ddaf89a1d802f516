/*
 * Cuts paths after the last character of a given separator set, and builds the native-folder and
 * Windows-extension helpers on the same last-match search; the caller chooses the set.
 */
#include "platform/path_parts.h"

namespace vrln {

std::string FolderPartOf(const std::string& Path, std::string_view Separators) {
    const size_t cut = Path.find_last_of(Separators);
    return cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
}

std::string NamePartOf(const std::string& Path, std::string_view Separators) {
    const size_t cut = Path.find_last_of(Separators);
    return cut == std::string::npos ? Path : Path.substr(cut + 1);
}

std::string NativeFolderOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return ".";
    return Path.substr(0, slash == 0 ? 1 : slash);
}

std::string WindowsExtensionOf(const std::string& Path) {
    // '\' and ':' are searched along with '.', so a dot in a folder does not count: "c:\a.b\c" has
    // no extension.
    const size_t dot = Path.find_last_of(".\\:");
    return dot == std::string::npos || Path[dot] != '.' ? std::string() : Path.substr(dot);
}

std::string ChangeWindowsExtension(const std::string& Path, const std::string& Extension) {
    return Path.substr(0, Path.size() - WindowsExtensionOf(Path).size()) + Extension;
}

}  // namespace vrln
