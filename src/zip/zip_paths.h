// Small Windows-path helpers of the zip reader (folder part, extension).
#pragma once

#include <string>

namespace vrln {

// Folder part of a Windows path, up to and including its last "\" or ":".
inline std::string ZipFolderOf(const std::string& Path) {
    const std::size_t cut = Path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
}

// Extension of a Windows path including its dot, or empty.
inline std::string ZipExtensionOf(const std::string& Path) {
    const std::size_t dot = Path.find_last_of(".\\:");
    return dot == std::string::npos || Path[dot] != '.' ? std::string() : Path.substr(dot);
}

inline std::string ZipChangeExtension(const std::string& Path, const std::string& Extension) {
    return Path.substr(0, Path.size() - ZipExtensionOf(Path).size()) + Extension;
}

}  // namespace vrln
