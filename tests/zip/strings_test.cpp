/*
 * Checks the text helpers: LeftChars and RightChars take Count UTF-8 characters from either end,
 * and the zero-terminated helpers convert, copy or expose strings, each with its empty or null
 * case.
 */
#include "zip/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vrln {
namespace {

TEST(Strings, LeftAndRightCountCharactersNotBytes) {
    struct Case {
        const char* S;
        int64_t Count;
        const char* Left;
        const char* Right;
    } cases[] = {
        {"abc", 5, "abc", "abc"},   {"abcdef", 2, "ab", "ef"}, {"abcdef", 0, "", ""},
        {"abcdef", -3, "", ""},     {"", 4, "", ""},           {"abcdef", 6, "abcdef", "abcdef"},
        {"été.zip", 2, "ét", "ip"}, {"vidéo", 2, "vi", "éo"},  {"€uro€", 1, "€", "€"},
    };
    for (const Case& c : cases) {
        // Counts past the length give the whole string; zero or negative give "". In "été.zip", 2
        // characters are "ét", three bytes.
        EXPECT_EQ(LeftChars(c.S, c.Count), c.Left) << c.S << ' ' << c.Count;
        EXPECT_EQ(RightChars(c.S, c.Count), c.Right) << c.S << ' ' << c.Count;
    }
}

TEST(Strings, ZeroTerminatedTextHelpers) {
    char path[] = "dir/sub/file.txt";
    // The slashes are rewritten in place, and the same pointer comes back.
    EXPECT_EQ(SlashesToBackslashes(path), path);
    EXPECT_STREQ(path, "dir\\sub\\file.txt");
    EXPECT_EQ(SlashesToBackslashes(nullptr), nullptr);

    EXPECT_EQ(PCharToStr(nullptr), "");
    EXPECT_EQ(PCharToStr("abc"), "abc");

    // An empty string gives no buffer at all.
    EXPECT_EQ(StrToNewPChar(""), nullptr);
    std::string source = "copy me";
    std::unique_ptr<char[]> copy = StrToNewPChar(source);
    // Changing the source afterwards shows that the copy owns its own bytes.
    source[0] = 'X';
    EXPECT_STREQ(copy.get(), "copy me");

    const std::string empty;
    EXPECT_STREQ(StrAsPChar(empty), "");
    // A non-empty string gives its own buffer, not a copy.
    EXPECT_EQ(StrAsPChar(source), source.data());
}

}  // namespace
}  // namespace vrln
