/*
 * Text helpers over UTF-8: a tolerant decoder (Utf8Next) and encoder (Utf8Append) that the rest
 * builds on, conversion from code page 850 and between UTF-8 and UTF-16, and case mapping from the
 * C library's UTF-8 locale or, without it, fixed Latin tables. A malformed byte advances the scan
 * by one byte, so no input stops it; the case-mapping functions keep such bytes as they are, while
 * Utf8ToUtf16 and the comparison see them as U+FFFD.
 */
#include "platform/text.h"

#include <array>
#include <locale.h>
#include <wctype.h>

namespace vrln {
namespace {

// Upper half of code page 850, sixteen characters a row. The soft hyphen (F0) and
// the no-break space (FF) are escaped so that they stay visible here.
constexpr const char* kCp850UpperRows[8] = {
    "ÇüéâäàåçêëèïîìÄÅ",            // 80-8F
    "ÉæÆôöòûùÿÖÜø£Ø×ƒ",            // 90-9F
    "áíóúñÑªº¿®¬½¼¡«»",            // A0-AF
    "░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐",            // B0-BF
    "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤",            // C0-CF
    "ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀",            // D0-DF
    "ÓßÔÒõÕµþÞÚÛÙýÝ¯´",            // E0-EF
    "\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0",  // F0-FF
};

const std::array<char32_t, 128>& Cp850Upper() {
    // Decoded once on first use; each row's UTF-8 yields sixteen code points in byte order, and k
    // stops at 128.
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        size_t k = 0;
        for (const char* row : kCp850UpperRows) {
            std::string_view text(row);
            for (size_t pos = 0; pos < text.size() && k < t.size();) t[k++] = Utf8Next(text, pos);
        }
        return t;
    }();
    return table;
}

// Case mapping comes from the C library's UTF-8 locale, whatever locale the process
// runs under; when that locale is missing, a table for Latin-1 and Latin Extended-A
// (the letters of Western European names) stands in.
locale_t Utf8CaseLocale() {
    static const locale_t loc = [] {
        // Created once; null when neither locale name exists, which sends the case functions to
        // the fallback tables.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

char32_t FallbackLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals sit 32 below their small letters, e.g. 0xC9 becomes 0xE9; 0xD7 inside the
    // range is left as it is.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    // In these ranges capitals are even and small letters odd, so 0x100 becomes 0x101; in the next
    // ranges capitals are odd, so 0x139 becomes 0x13A.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

char32_t FallbackUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0x131) return 'I';
    if ((c >= 0x100 && c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
}

template <typename Map>
std::string MapChars(std::string_view text, Map charMap) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = Utf8Next(text, pos);
        // Only a one-byte replacement from a byte of 0x80 or more is malformed input; a U+FFFD
        // actually written in the text takes three bytes and is mapped as a character.
        if (c == ReplacementChar && pos - start == 1 && static_cast<uint8_t>(text[start]) >= 0x80) {
            out += text[start];  // malformed byte: keep it
            continue;
        }
        Utf8Append(out, charMap(c));
    }
    return out;
}

}  // namespace

char32_t Cp850ToUnicode(uint8_t B) { return B < 0x80 ? B : Cp850Upper()[B - 0x80]; }

std::string OemToAnsi(std::string_view Oem) {
    std::string out;
    out.reserve(Oem.size() * 2);
    for (char c : Oem) Utf8Append(out, Cp850ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

// Pos must be inside Text. Every failure moves Pos by one byte and returns ReplacementChar, so the
// next call resynchronises on the following byte.
char32_t Utf8Next(std::string_view Text, size_t& Pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(Text[i]); };
    const uint8_t lead = byte(Pos);
    if (lead < 0x80) {
        ++Pos;
        return lead;
    }
    size_t extra = 0;
    char32_t cp = 0, min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        ++Pos;
        return ReplacementChar;
    }
    // The whole sequence must fit: with a three-byte lead at Pos, Pos + 2 must still be inside
    // Text.
    if (Pos + extra >= Text.size()) {
        ++Pos;
        return ReplacementChar;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const uint8_t b = byte(Pos + i);
        if ((b & 0xC0) != 0x80) {
            ++Pos;
            return ReplacementChar;
        }
        // Example: C3 A9 gives cp = (0x03 << 6) | 0x29 = 0xE9, and Pos moves by 2.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and surrogates are
    // refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++Pos;
        return ReplacementChar;
    }
    Pos += extra + 1;
    return cp;
}

size_t Utf8CharLength(std::string_view Text, size_t Pos) {
    size_t next = Pos;
    Utf8Next(Text, next);
    return next - Pos;
}

size_t Utf8Length(std::string_view Text) {
    size_t count = 0;
    for (size_t pos = 0; pos < Text.size(); ++count) Utf8Next(Text, pos);
    return count;
}

void Utf8Append(std::string& Out, char32_t CodePoint) {
    char32_t c = CodePoint;
    // Values UTF-8 cannot carry are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = ReplacementChar;
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | (c >> 6));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        Out += static_cast<char>(0xE0 | (c >> 12));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (c >> 18));
        Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8Encode(char32_t CodePoint) {
    std::string out;
    Utf8Append(out, CodePoint);
    return out;
}

void TUtf16Sink::Unit(char16_t U) {
    if (FHigh && U >= 0xDC00 && U <= 0xDFFF) {
        // A low surrogate after a held high one joins it: D83D then DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        Utf8Append(FOut, 0x10000 + ((char32_t{FHigh} - 0xD800) << 10) + (U - 0xDC00));
        FHigh = 0;
        return;
    }
    // Any other unit first turns a held high surrogate into U+FFFD; a new high one is then held,
    // and a lone low one becomes U+FFFD.
    Flush();
    if (U >= 0xD800 && U <= 0xDBFF) FHigh = U;
    else if (U >= 0xDC00 && U <= 0xDFFF) Utf8Append(FOut, ReplacementChar);
    else Utf8Append(FOut, U);
}

void TUtf16Sink::Byte(char C) {
    Flush();
    FOut += C;
}

void TUtf16Sink::Flush() {
    if (FHigh) Utf8Append(FOut, ReplacementChar);
    FHigh = 0;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (size_t pos = 0; pos < Text.size();) {
        const char32_t c = Utf8Next(Text, pos);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Code points above 0xFFFF split into a pair: 0x1F600 - 0x10000 = 0xF600, giving D83D
            // and DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string LowerCaseAZ(std::string_view Text) {
    std::string out(Text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UpperCaseAZ(std::string_view Text) {
    std::string out(Text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

char32_t LowerCaseChar(char32_t CodePoint) {
    // ASCII maps without the locale, so these letters fold the same whether or not it exists.
    if (CodePoint < 0x80) return (CodePoint >= 'A' && CodePoint <= 'Z') ? CodePoint + 32 : CodePoint;
    if (locale_t loc = Utf8CaseLocale(); loc != static_cast<locale_t>(0))
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(CodePoint), loc));
    return FallbackLower(CodePoint);
}

char32_t UpperCaseChar(char32_t CodePoint) {
    if (CodePoint < 0x80) return (CodePoint >= 'a' && CodePoint <= 'z') ? CodePoint - 32 : CodePoint;
    if (locale_t loc = Utf8CaseLocale(); loc != static_cast<locale_t>(0))
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(CodePoint), loc));
    return FallbackUpper(CodePoint);
}

std::string AnsiLowerCase(std::string_view Text) { return MapChars(Text, LowerCaseChar); }

std::string AnsiUpperCase(std::string_view Text) { return MapChars(Text, UpperCaseChar); }

int AnsiCompareText(std::string_view A, std::string_view B, bool TieBreak) {
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        const char32_t a = LowerCaseChar(Utf8Next(A, i));
        const char32_t b = LowerCaseChar(Utf8Next(B, j));
        // Characters compare by their lower-case code points, so "b" sorts after "A".
        if (a != b) return a < b ? -1 : 1;
    }
    // When one text is a prefix of the other, the longer one is greater.
    if (i < A.size()) return 1;
    if (j < B.size()) return -1;
    if (!TieBreak) return 0;
    // TieBreak orders texts equal but for case by their bytes, e.g. "ABC" before "abc", so
    // different texts never compare equal.
    const int bytes = A.compare(B);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool AnsiSameText(std::string_view A, std::string_view B) { return AnsiCompareText(A, B) == 0; }

}  // namespace vrln
