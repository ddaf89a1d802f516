// Wildcard matching of file names: '*', '?', sets "<...>" and negated sets "<!...>"
// or "<^...>", and star sets ("*<0-9>": a run of characters from the set). Matching
// is anchored at both ends and folds only the letters A-Z to a-z.
//
// Characters are Unicode code points of the UTF-8 text, so '?' takes one whole
// character and a range such as "<à-ÿ>" covers code points. A byte that is not part
// of valid UTF-8 stands for itself as the code point 0xDC00 + byte, which no valid
// character can equal.
//
// Outcome codes of MatchPattern and MatchAfterStar:
//   1 match
//   2 the pattern ended while text remained
//   3 the text ended while pattern remained, a star set is empty or not closed, or a
//     character absorbed by a star set does not satisfy it
//   4 a set did not accept the text character
//   5 a literal differed
//   6 malformed set ("<" or "<!" at the end, "<>", a range without a last character
//     or ending in '>', a set without its closing '>')
// After a star that finds no match, the code is that of the last failure met.
//
// Decisions on the corners:
//   - Stars and question marks that end the pattern match when they can take exactly
//     the rest of the text: "a**" matches "a", "*?" matches "a", "a*?" matches "ab",
//     while "a*?" does not match "a" (the '?' needs a character).
//   - A star set followed by another star ("*<a-c>*<0-9>") means a run of set
//     characters followed by whatever the rest of the pattern, second star included,
//     matches: "*<a-c>*<0-9>" matches "ab12" and "12", not "ax12".
//   - A star set followed by '?' means a run of set characters and then any one
//     character: "*<0-9>?a" matches "12xa" and "xa", not "x5a".
//   - The stars and question marks right after a plain star belong to it, so a '<'
//     after them opens a plain set: "**<a-c>d" is a star, one character of a-c and a
//     'd' (it matches "zzbd", not "a>bd" through a star set).
//   - A star set still takes at least one character at the very end of the text:
//     "*<0-9>" does not match the empty text, nor does "x*<0-9>" match "x".
//   - In a plain set, once a member accepts the character the rest of the set up to
//     the next '>' is passed over unread ("<ab->" accepts "a"). In a star set a range
//     may end in '>' ("*<a->b>") and a reversed range adds nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vrln {

// Pattern first, text second; true exactly when MatchPattern returns 1.
bool IsMatch(const std::string& Pattern, const std::string& Text);

int MatchPattern(const std::string& Pattern, const std::string& Text);

// The character set that a star set lets a star absorb.
struct TStarSet {
    struct Range {
        char32_t First;
        char32_t Last;
    };
    std::vector<Range> Members;
    bool Negated = false;

    bool Empty() const { return Members.empty(); }
    bool Contains(char32_t Ch) const;
    // A member (not a member, when negated).
    bool Satisfies(char32_t Ch) const { return Contains(Ch) != Negated; }
};

// The same matcher over code points already folded to lower case.
int MatchPattern(std::u32string_view Pattern, std::u32string_view Text);
// Rest of the pattern and rest of the text at a star whose set (empty for a plain
// star) is StarSet.
int MatchAfterStar(std::u32string_view Rest, std::u32string_view Text, const TStarSet& StarSet);
// Reads the set that follows the star at Pos ("*<...>") into StarSet and moves Pos
// just past its closing '>'; a set without one comes back empty.
void ReadStarSet(std::u32string_view Pattern, std::size_t& Pos, TStarSet& StarSet);

// UTF-8 text to code points, folding A-Z only.
std::u32string FoldedCodePoints(std::string_view Text);

}  // namespace vrln
