#include "ftp/ftp_paths.h"

#include <vector>

#include "platform/path_parts.h"

namespace vrln {

namespace {

// Splits UTF-8 text into its code points, each kept as its byte sequence. A stray
// continuation byte counts as a character of its own, so no input is lost.
std::vector<std::string> CodePoints(const std::string& text) {
    std::vector<std::string> result;
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80 &&
               (static_cast<unsigned char>(text[i]) & 0xC0) == 0xC0)
            ++next;
        result.push_back(text.substr(i, next - i));
        i = next;
    }
    return result;
}

}  // namespace

std::string ReverseString(const std::string& Text) {
    auto chars = CodePoints(Text);
    std::string result;
    result.reserve(Text.size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) result += *it;
    return result;
}

int LastPos(const std::string& Sub, const std::string& Text) {
    if (Sub.empty()) return 0;
    const std::string reversedText = ReverseString(Text);
    const size_t at = reversedText.find(ReverseString(Sub));
    if (at == std::string::npos) return 0;
    // Code points before the match in the reversed text, counted from the end.
    const int before = static_cast<int>(CodePoints(reversedText.substr(0, at)).size());
    return static_cast<int>(CodePoints(Text).size()) - before;
}

std::string IncludeBackslash(const std::string& LocalDir) {
    if (!LocalDir.empty() && LocalDir.back() == '\\') return LocalDir;
    return LocalDir + '\\';
}

std::string StripTrailingSeparator(const std::string& Path) {
    if (Path.size() <= 1) return Path;
    if (Path.back() == '\\' || Path.back() == '/') return Path.substr(0, Path.size() - 1);
    return Path;
}

std::string RemotePathDir(const std::string& Path) { return FolderPartOf(Path, NativeSeparators); }

std::string RemotePathName(const std::string& Path) { return NamePartOf(Path, NativeSeparators); }

}  // namespace vrln
