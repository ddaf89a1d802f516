// Small functions shared by the zip reader's modules: 64-bit minimum and maximum,
// the percentages behind the progress events, the repair of DOS date-times, and
// string and path helpers. Strings are UTF-8; "characters" in LeftChars/RightChars
// are code points. Paths are Windows paths, handed to the platform layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vrln {

// The smaller / larger; when both are equal, the second.
int64_t Int64Min(int64_t A, int64_t B);
int64_t Int64Max(int64_t A, int64_t B);

// Done * 100 / Total rounded to nearest with halves to even, capped at 100; 0 when
// Total <= 0.
int32_t PercentOf(int32_t Total, int32_t Done);
int64_t PercentOf64(int64_t Total, int64_t Done);

// Replaces every '/' by '\' in place; returns Text. Null stays null.
char* SlashesToBackslashes(char* Text);

std::string RightChars(const std::string& S, int64_t Count);
std::string LeftChars(const std::string& S, int64_t Count);

// Clamps the out-of-range fields of a packed DOS date-time (time in the low 16 bits,
// date in the high 16 bits); a value with nothing to clamp comes back bit for bit.
uint32_t SanitizeDosDateTime(uint32_t DosDateTime);

// Current folder of a drive: 0 the current drive, 1 A:, 2 B:, ... The process has one
// current folder, so another drive answers its root ("D:\"); a number beyond Z: gives
// the empty string.
std::string DriveCurrentDir(int Drive);

// Zero-terminated text helpers. StrToNewPChar gives null for the empty string,
// otherwise an owned copy (length + 1 bytes); StrAsPChar gives the string's own
// characters, valid as long as the string is unchanged.
std::string PCharToStr(const char* Text);
std::unique_ptr<char[]> StrToNewPChar(const std::string& S);
const char* StrAsPChar(const std::string& S);

// Volume label of the drive whose root ("x:\") is given, at most 13 characters;
// empty when the drive has none or cannot be queried.
std::string DriveVolumeLabel(const std::string& Root);

}  // namespace vrln
