// Text helpers. Strings hold UTF-8, this platform's "ANSI" code page; the "OEM" code
// page is 850, so OEM-to-ANSI turns CP850 bytes into UTF-8. Where the program speaks
// of characters of a string, one character is one UTF-8 encoded code point.
//
// Decoding is lenient, because names come from archives and servers we do not
// control: a byte that does not start a well-formed sequence (stray continuation
// byte, overlong form, surrogate, value above U+10FFFF, truncated sequence) counts as
// one character of its own and decodes to U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrln {

constexpr char32_t ReplacementChar = 0xFFFD;

// CP850 bytes to UTF-8; every byte maps (0x00-0x7F to themselves).
std::string OemToAnsi(std::string_view Oem);
// The code point that CP850 byte B stands for.
char32_t Cp850ToUnicode(uint8_t B);

// Decodes the code point starting at Pos and advances Pos past it (by one byte for a
// malformed sequence, which gives ReplacementChar). Pos must be below Text.size().
char32_t Utf8Next(std::string_view Text, size_t& Pos);
// Byte length of the character starting at Pos (1 for a malformed one).
size_t Utf8CharLength(std::string_view Text, size_t Pos);
// Number of characters.
size_t Utf8Length(std::string_view Text);
// Appends the UTF-8 form of a code point (ReplacementChar for a non-character value).
void Utf8Append(std::string& Out, char32_t CodePoint);
std::string Utf8Encode(char32_t CodePoint);

// Turns UTF-16 units into UTF-8, joining surrogate pairs; a lone surrogate becomes
// U+FFFD. Plain bytes (UTF-8 already) may come in between.
class TUtf16Sink {
public:
    explicit TUtf16Sink(std::string& Out) : FOut(Out) {}
    ~TUtf16Sink() { Flush(); }
    TUtf16Sink(const TUtf16Sink&) = delete;
    TUtf16Sink& operator=(const TUtf16Sink&) = delete;

    void Unit(char16_t U);
    // A plain byte ends any pending pair.
    void Byte(char C);

private:
    void Flush();
    std::string& FOut;
    char16_t FHigh = 0;
};

// UTF-8 text as UTF-16 units (malformed bytes, decoded leniently, become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view Text);

// Lower-cases A-Z only; every other byte stays as it is.
std::string LowerCaseAZ(std::string_view Text);
// Upper-cases a-z only.
std::string UpperCaseAZ(std::string_view Text);
// Unicode-aware lower and upper case of every character (simple one-to-one case
// mapping of the C library under a UTF-8 locale, independent of the process locale);
// malformed bytes are kept as they are.
std::string AnsiLowerCase(std::string_view Text);
std::string AnsiUpperCase(std::string_view Text);
char32_t LowerCaseChar(char32_t CodePoint);
char32_t UpperCaseChar(char32_t CodePoint);
// Compares ignoring case as AnsiLowerCase does: <0, 0, >0. Texts equal ignoring case
// are then ordered by their bytes only when TieBreak is set.
int AnsiCompareText(std::string_view A, std::string_view B, bool TieBreak = false);
bool AnsiSameText(std::string_view A, std::string_view B);

}  // namespace vrln
