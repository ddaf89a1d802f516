#include "ftp/ftp_paths.h"

#include <vector>

#include "platform/path_parts.h"

namespace vrln {

namespace {

// Splits UTF-8 text into its code points, each kept as its byte sequence. A stray
// continuation byte counts as a character of its own, so no input is lost.
std::vector<std::string> CodePoints(const std::string& Text) {
    std::vector<std::string> Result;
    for (size_t I = 0; I < Text.size();) {
        size_t Next = I + 1;
        while (Next < Text.size() && (static_cast<unsigned char>(Text[Next]) & 0xC0) == 0x80 &&
               (static_cast<unsigned char>(Text[I]) & 0xC0) == 0xC0)
            ++Next;
        Result.push_back(Text.substr(I, Next - I));
        I = Next;
    }
    return Result;
}

}  // namespace

std::string ReverseString(const std::string& Text) {
    auto Chars = CodePoints(Text);
    std::string Result;
    Result.reserve(Text.size());
    for (auto It = Chars.rbegin(); It != Chars.rend(); ++It) Result += *It;
    return Result;
}

int LastPos(const std::string& Sub, const std::string& Text) {
    if (Sub.empty()) return 0;
    const std::string ReversedText = ReverseString(Text);
    const size_t At = ReversedText.find(ReverseString(Sub));
    if (At == std::string::npos) return 0;
    // Code points before the match in the reversed text, counted from the end.
    const int Before = static_cast<int>(CodePoints(ReversedText.substr(0, At)).size());
    return static_cast<int>(CodePoints(Text).size()) - Before;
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
