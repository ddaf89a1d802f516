/*
 * Cuts UTF-8 text by code point count and converts between std::string and zero-terminated text.
 * Code points are counted by skipping continuation bytes, so stray continuation bytes are never
 * counted on their own.
 */
#include "zip/strings.h"

#include <cstring>

#include "zip/arithmetic.h"

namespace vrln {

namespace {

// Byte offset of the code point with the given index, or Text.size() past the end.
std::size_t OffsetOfChar(const std::string& text, int64_t index) {
    std::size_t i = 0;
    // Index 0 gives 0; an index past the last code point stops at the string's end.
    for (int64_t k = 0; k < index && i < text.size(); ++k) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

int64_t CharCount(const std::string& text) {
    int64_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

char* SlashesToBackslashes(char* Text) {
    if (!Text) return Text;
    for (char* p = Text; *p; ++p)
        if (*p == '/') *p = '\\';
    return Text;
}

std::string RightChars(const std::string& S, int64_t Count) {
    if (Count <= 0) return {};
    // Start is the 1-based first code point kept, and it is never below 1.
    const int64_t start = Int64Max(CharCount(S) - Count + 1, 1);
    return S.substr(OffsetOfChar(S, start - 1));
}

std::string LeftChars(const std::string& S, int64_t Count) {
    if (Count <= 0) return {};
    // The cut falls on a code point boundary, so a well-formed multi-byte character is never
    // split.
    return S.substr(0, OffsetOfChar(S, Count));
}

std::string PCharToStr(const char* Text) { return Text ? std::string(Text) : std::string(); }

std::unique_ptr<char[]> StrToNewPChar(const std::string& S) {
    if (S.empty()) return nullptr;
    auto copy = std::make_unique<char[]>(S.size() + 1);
    std::memcpy(copy.get(), S.c_str(), S.size() + 1);
    return copy;
}

const char* StrAsPChar(const std::string& S) { return S.c_str(); }

}  // namespace vrln
