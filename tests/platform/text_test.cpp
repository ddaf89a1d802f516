/*
 * Tests the text helpers: CP850 bytes converted to UTF-8 by OemToAnsi, UTF-8 decoding, encoding
 * and counting, case mapping limited to A-Z or following Unicode, and case-insensitive comparison.
 * DecodeAll drives Utf8Next over a whole string, so both the decoder and OemToAnsi's output are
 * checked as code-point sequences. Malformed UTF-8 is expected to yield one U+FFFD per bad byte,
 * and Utf8Length must always agree with the count DecodeAll produces.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace vrln;

namespace {

// Code points of CP850 bytes 0x00-0xFF, as Python's cp850 codec gives them.
constexpr char32_t kExpectedCp850[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x007F, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1,
    0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0,
    0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9,
    0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Utf8Next returns one code point and moves pos past its bytes. The loop ends only because every
// call, malformed bytes included, advances pos by at least one.
std::u32string DecodeAll(const std::string& text) {
    std::u32string out;
    for (size_t pos = 0; pos < text.size();) out += Utf8Next(text, pos);
    return out;
}

}  // namespace

// Each byte is checked alone, with its value in the failure message, and is also appended to one
// 256-byte string that checks the whole-string conversion.
TEST(OemToAnsi, EveryByteMapsToItsCp850CodePoint) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Cp850ToUnicode(static_cast<uint8_t>(b)), kExpectedCp850[b]) << "byte " << b;
        all += static_cast<char>(b);
    }
    // The whole string converts to the same code points, one character per byte.
    const std::string utf8 = OemToAnsi(all);
    EXPECT_EQ(DecodeAll(utf8), std::u32string(kExpectedCp850, kExpectedCp850 + 256));
    // A length of 256 shows that no byte was merged with a neighbour or dropped, including 0x00
    // and the control bytes.
    EXPECT_EQ(Utf8Length(utf8), 256u);
}

TEST(OemToAnsi, ConvertsAccentedFrenchNames) {
    // "Été à Noël.jpg" as a DOS tool stores it.
    EXPECT_EQ(OemToAnsi("\x90t\x82 \x85 No\x89l.jpg"), "Été à Noël.jpg");
    // The string is built with an explicit length of 3, so the embedded NUL is kept. OemToAnsi
    // must work from the length rather than stop at a terminator.
    EXPECT_EQ(OemToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(OemToAnsi(""), "");
}

// name is shown through SCOPED_TRACE, so a failure reports which row of the table broke.
struct Utf8Case {
    const char* name;
    std::string text;
    std::u32string decoded;
};

// Each malformed byte decodes to its own U+FFFD. The two-byte overlong slash therefore yields two
// replacements, and a code point above U+10FFFF yields four.
TEST(Utf8, DecodesWellFormedAndCountsEachMalformedByteAsOneCharacter) {
    const Utf8Case cases[] = {
        {"ascii", "abc", U"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", U"\u00E9\u20AC\U0001D11E"},
        {"stray continuation", "a\x80z", U"a\uFFFDz"},
        {"truncated two-byte at end", "a\xC3", U"a\uFFFD"},
        {"truncated three-byte", "\xE2\x82z", U"\uFFFD\uFFFDz"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"latin-1 byte", "caf\xE9", U"caf\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeAll(c.text), c.decoded);
        // The count must match the decoded size, e.g. "\xE2\x82z" counts 3: two lone bytes and
        // 'z'.
        EXPECT_EQ(Utf8Length(c.text), c.decoded.size());
    }
    // At offset 1 the lead byte opens a complete three-byte sequence, so the length is 3. The
    // truncated pair at offset 0 counts as a single byte.
    EXPECT_EQ(Utf8CharLength("a\xE2\x82\xAC", 1), 3u);
    EXPECT_EQ(Utf8CharLength("\xE2\x82", 0), 1u);
}

TEST(Utf8, EncodesBoundaryCodePointsAndRejectsNonCharacters) {
    // These are the first and last code points for each UTF-8 length from one to four bytes.
    // Decoding the encoding must return the value and leave pos exactly at the end.
    for (char32_t cp : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        const std::string encoded = Utf8Encode(cp);
        size_t pos = 0;
        EXPECT_EQ(Utf8Next(encoded, pos), cp);
        EXPECT_EQ(pos, encoded.size());
    }
    EXPECT_EQ(Utf8Encode(0x20AC), "\xE2\x82\xAC");
    // A surrogate and a value past U+10FFFF both encode as the three bytes of U+FFFD.
    EXPECT_EQ(Utf8Encode(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Encode(0x110000), "\xEF\xBF\xBD");
}

TEST(CaseMapping, AzOnlyLeavesEveryOtherByteAlone) {
    // '[' and '@' sit next to the letters in ASCII but must stay unchanged.
    EXPECT_EQ(LowerCaseAZ("ABC-xyz_Z[@"), "abc-xyz_z[@");
    // The multi-byte É passes through untouched while the ASCII letters around it are folded.
    EXPECT_EQ(LowerCaseAZ("ÉCOLE.ZIP"), "École.zip");
    EXPECT_EQ(UpperCaseAZ("école.zip"), "éCOLE.ZIP");
}

TEST(CaseMapping, AnsiCaseFollowsUnicodeAndKeepsMalformedBytes) {
    // Letters from Latin-1, Latin Extended, Greek and Cyrillic are all mapped, not only ASCII.
    EXPECT_EQ(AnsiLowerCase("ÉCOLE ÀÇÜŸ ŒŁ ΣΑ ЖЯ"), "école àçüÿ œł σα жя");
    EXPECT_EQ(AnsiUpperCase("école àçüÿ œł"), "ÉCOLE ÀÇÜŸ ŒŁ");
    // The stray 0xFF and the lone 0xC3 are copied as they are, while the letters between them are
    // still lowered.
    EXPECT_EQ(AnsiLowerCase("A\xFF"
                            "B\xC3"),
              "a\xFF"
              "b\xC3");
    EXPECT_EQ(AnsiLowerCase("×÷"), "×÷");  // no case, even though they sit among letters
}

TEST(CaseMapping, CompareTextIgnoresCaseAndCanBreakTies) {
    // The two names differ only in case, so the comparison reports them equal.
    EXPECT_EQ(AnsiCompareText("Été.zip", "éTÉ.ZIP"), 0);
    EXPECT_TRUE(AnsiSameText("Noël", "NOËL"));
    // Case is ignored in the ordering, so 'a' sorts before 'B' even though 'B' has the lower byte
    // value.
    EXPECT_LT(AnsiCompareText("a.zip", "B.zip"), 0);
    EXPECT_GT(AnsiCompareText("B.zip", "a.zip"), 0);
    // A proper prefix sorts before the longer string.
    EXPECT_LT(AnsiCompareText("ab", "abc"), 0);
    // With true as the third argument, names that differ only in case no longer compare equal.
    EXPECT_NE(AnsiCompareText("A.zip", "a.zip", true), 0);
    // The tie-break must be antisymmetric: swapping the arguments negates the result.
    EXPECT_EQ(AnsiCompareText("A.zip", "a.zip", true), -AnsiCompareText("a.zip", "A.zip", true));
}
