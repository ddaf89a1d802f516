// String helpers of the zip reader: cuts counted in characters and zero-terminated
// text. Strings are UTF-8; "characters" in LeftChars/RightChars are code points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vrln {

// Replaces every '/' by '\' in place; returns Text. Null stays null.
char* SlashesToBackslashes(char* Text);

std::string RightChars(const std::string& S, int64_t Count);
std::string LeftChars(const std::string& S, int64_t Count);

// Zero-terminated text helpers. StrToNewPChar gives null for the empty string,
// otherwise an owned copy (length + 1 bytes); StrAsPChar gives the string's own
// characters, valid as long as the string is unchanged.
std::string PCharToStr(const char* Text);
std::unique_ptr<char[]> StrToNewPChar(const std::string& S);
const char* StrAsPChar(const std::string& S);

}  // namespace vrln
