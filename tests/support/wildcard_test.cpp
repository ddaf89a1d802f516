/*
 * Table-driven tests of MatchPattern and IsMatch, plus direct tests of the helpers ReadStarSet and
 * MatchAfterStar. Each MatchCase gives a pattern, a text and the integer MatchPattern must return,
 * and IsMatch must be true exactly when that result is 1. The tables cover *, ?, angle-bracket
 * sets with ranges and ! or ^ negation, A-Z case folding and one character per UTF-8 code point. A
 * set right after a star restricts every character that star absorbs, which is what the helper
 * tests check in isolation.
 */
#include "support/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace vrln {
namespace {

struct MatchCase {
    const char* Pattern;
    const char* Text;
    int Outcome;
};

// gtest names a failing parameter with this text instead of printing the struct's raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << '"' << c.Pattern << "\" vs \"" << c.Text << '"'; }

class MatchPatternTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatternTable, GivesTheOutcome) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchPattern(c.Pattern, c.Text), c.Outcome);
    // IsMatch must agree with MatchPattern: true only for outcome 1.
    EXPECT_EQ(IsMatch(c.Pattern, c.Text), c.Outcome == 1);
}

// The documented behaviour of the pattern language.
INSTANTIATE_TEST_SUITE_P(
    Documented, MatchPatternTable,
    ::testing::Values(MatchCase{"*", "anything at all", 1}, MatchCase{"*", "", 1}, MatchCase{"", "", 1},
                      MatchCase{"", "a", 2}, MatchCase{"*.zip", "a.zip", 1}, MatchCase{"*.zip", "A.ZIP", 1},
                      MatchCase{"*.ZIP", "a.zip", 1}, MatchCase{"*.zip", "a.zipx", 2},
                      MatchCase{"*.txt", "dir\\a.txt", 1}, MatchCase{"*.txt", "dir/a.txt", 1},
                      MatchCase{"a?c", "abc", 1}, MatchCase{"a?c", "ac", 3}, MatchCase{"a*", "a", 1},
                      MatchCase{"<a-c>x", "bx", 1}, MatchCase{"<abc>x", "bx", 1}, MatchCase{"<!a-c>x", "bx", 4},
                      MatchCase{"<^a-c>x", "dx", 1}, MatchCase{"<c-a>x", "bx", 4}, MatchCase{"<>x", "a", 6},
                      MatchCase{"<a", "a", 6}, MatchCase{"<a-", "a", 6}, MatchCase{"<a->", "a", 6},
                      MatchCase{"*<0-9>", "123", 1}, MatchCase{"*<0-9>", "12a", 3}, MatchCase{"*<0-9>", "", 3},
                      MatchCase{"*<0-9>x", "12x", 1}, MatchCase{"*<0-9>x", "12ax", 3}, MatchCase{"*<0-9>x", "1x2x", 3},
                      MatchCase{"*<^0-9>", "abc", 1}, MatchCase{"<É>", "é", 4}));

// Literals, sets and their malformed forms, and the way a star searches.
INSTANTIATE_TEST_SUITE_P(
    Elements, MatchPatternTable,
    ::testing::Values(
        MatchCase{"abc", "abd", 5}, MatchCase{"abc", "ab", 3}, MatchCase{"ab", "abc", 2}, MatchCase{"[a]", "[A]", 1},
        MatchCase{"[a]", "a", 5},                                 // square brackets are literals
        MatchCase{"a\\*", "a\\bc", 1},                            // no escape character
        MatchCase{"<*?<>", "?", 1}, MatchCase{"<*?<>", "<", 1},   // *, ? and < are members
        MatchCase{"<-a>", "-", 1}, MatchCase{"<a-c-e>", "-", 1},  // - first, or after a range
        MatchCase{"<a-c-e>", "d", 4}, MatchCase{"<xa-c>", "c", 1}, MatchCase{"<a-cx", "b", 6},  // accepted, then no '>'
        MatchCase{"<!", "a", 6}, MatchCase{"<^", "a", 6}, MatchCase{"<", "a", 6}, MatchCase{"<!>", "a", 6},
        MatchCase{"<!ab>", "c", 1}, MatchCase{"<!ab>", "b", 4}, MatchCase{"<!ab", "c", 6}, MatchCase{"<A-C>", "b", 1},
        MatchCase{"<a-c>", "B", 1},  // A-Z fold on both sides
        MatchCase{"x<a-c>", "x", 3}, MatchCase{"?", "", 3}, MatchCase{"*a*b", "xxaxxb", 1},
        MatchCase{"*a*b", "xxaxx", 3}, MatchCase{"*ab", "aab", 1}, MatchCase{"*<a-c>d", "zd", 3},
        MatchCase{"**<a-c>d", "zzbd", 1},  // star set, then a plain star and a set
        MatchCase{"a*<b-c>", "abcb", 1}, MatchCase{"a*<b-c>", "abdb", 3}, MatchCase{"*<0-9", "1", 3},
        MatchCase{"*<>", "1", 3}, MatchCase{"*<c-a>", "b", 3}, MatchCase{"*<!>", "b", 3}, MatchCase{"*<9->", "9", 3}));

// The corners this matcher decides for itself.
INSTANTIATE_TEST_SUITE_P(Corners, MatchPatternTable,
                         ::testing::Values(MatchCase{"a**", "a", 1}, MatchCase{"***", "", 1}, MatchCase{"*?", "a", 1},
                                           MatchCase{"*?", "ab", 1}, MatchCase{"a*?", "ab", 1},
                                           MatchCase{"a*?", "a", 3}, MatchCase{"*??", "a", 3},
                                           MatchCase{"*<a-c>*<0-9>", "ab12", 1}, MatchCase{"*<a-c>*<0-9>", "12", 1},
                                           MatchCase{"*<a-c>*<0-9>", "ax12", 3}, MatchCase{"*<a-c>*", "ab", 1},
                                           MatchCase{"*<a-c>*x", "cbzzx", 1}, MatchCase{"x*<0-9>", "x", 3},
                                           MatchCase{"a**<a-x>b", "a>b", 3}));

// A '?' after a star set comes after the set's run (fuzz_wildcard found the '?' taken
// first: "*<0-9>?a" matched "x5a"; the last case is its own reproducer).
INSTANTIATE_TEST_SUITE_P(StarSetThenQuestionMark, MatchPatternTable,
                         ::testing::Values(MatchCase{"*<0-9>?a", "12xa", 1}, MatchCase{"*<0-9>?a", "xa", 1},
                                           MatchCase{"*<0-9>?a", "x5a", 5}, MatchCase{"*<0-9>?", "12", 1},
                                           MatchCase{"*<0-9>??", "1", 3}, MatchCase{"*<0-9>?", "", 3},
                                           MatchCase{"*<a-<a->xbb>?",
                                                     "*\xC2"
                                                     "c",
                                                     2}));

// One character is one UTF-8 code point.
INSTANTIATE_TEST_SUITE_P(Utf8, MatchPatternTable,
                         ::testing::Values(MatchCase{"?t?", "été", 1}, MatchCase{"??", "é", 3},
                                           MatchCase{"<à-ÿ>", "é", 1}, MatchCase{"<à-ÿ>", "e", 4},
                                           MatchCase{"<!é>x", "ex", 1}, MatchCase{"*<é>", "ééé", 1},
                                           MatchCase{"*<é>", "éeé", 3}, MatchCase{"É*", "é.zip", 5},
                                           MatchCase{"photo_?.jpg", "photo_€.jpg", 1},
                                           // A stray byte is a character of its own, unlike U+00E9.
                                           MatchCase{"<é>", "\xE9", 4}, MatchCase{"?", "\xE9", 1},
                                           MatchCase{"?", "\xC3", 1}, MatchCase{"?", "\xC3\xA9", 1}));

// Each pattern starts with '*', and ReadStarSet reads the set after it. pos ends past the closing
// '>', e.g. 7 for "*<a-cx>rest", which is the 'r'. An unclosed set leaves pos at the end.
TEST(ReadStarSet, ReadsMembersNegationAndEndPosition) {
    struct Case {
        const char* Pattern;
        bool Negated;
        std::u32string Members;  // pairs of first and last
        std::size_t EndPos;
    } cases[] = {
        {"*<a-cx>rest", false, U"acxx", 7},
        {"*<!0-9>", true, U"09", 7},
        {"*<^z-a>", true, U"", 7},  // reversed range adds nothing
        {"*<a-c", false, U"", 5},   // not closed: emptied
        {"*<", false, U"", 2},
        {"*<>x", false, U"", 3},
    };
    for (const Case& c : cases) {
        // The pattern is first turned into case-folded code points, the form ReadStarSet reads.
        const std::u32string pattern = FoldedCodePoints(c.Pattern);
        std::size_t pos = 0;
        TStarSet set;
        // No expected member list contains this q range, so ReadStarSet must clear the set before
        // filling it.
        set.Members.push_back({U'q', U'q'});  // left over from an earlier star
        ReadStarSet(pattern, pos, set);
        std::u32string members;
        // Each range is flattened to its first and last code point, so a single member x appears
        // as "xx".
        for (const TStarSet::Range& r : set.Members) members += std::u32string{r.First, r.Last};
        EXPECT_EQ(members, c.Members) << c.Pattern;
        EXPECT_EQ(set.Negated, c.Negated) << c.Pattern;
        EXPECT_EQ(pos, c.EndPos) << c.Pattern;
    }
}

TEST(MatchAfterStar, StarSetAppliesToEveryAbsorbedCharacter) {
    TStarSet digits;
    digits.Members.push_back({U'0', U'9'});
    // The star may absorb only characters the set admits, e.g. "20x4" fails because 'x' is not a
    // digit.
    EXPECT_EQ(MatchAfterStar(U"", U"2024", digits), 1);
    EXPECT_EQ(MatchAfterStar(U"", U"20x4", digits), 3);
    EXPECT_EQ(MatchAfterStar(U".jpg", U"12.jpg", digits), 1);
    EXPECT_EQ(MatchAfterStar(U".jpg", U"1a.jpg", digits), 3);
    // Negation flips the test, so only non-digits may be absorbed.
    digits.Negated = true;
    EXPECT_EQ(MatchAfterStar(U".jpg", U"ab.jpg", digits), 1);
    EXPECT_EQ(MatchAfterStar(U".jpg", U"a1.jpg", digits), 3);
    // An empty TStarSet places no restriction, and the rest of the pattern may itself hold another
    // star.
    EXPECT_EQ(MatchAfterStar(U"*.jpg", U"x.jpg", TStarSet{}), 1);
}

}  // namespace
}  // namespace vrln
