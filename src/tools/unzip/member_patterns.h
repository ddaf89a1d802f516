// Member selection the way unzip users write it: "*", "?", "[a-c]" and "[!a-c]" sets,
// "\" quoting the next character, a "*" running across "/" and case-sensitive unless
// asked otherwise (-C). A member is selected when it matches a pattern (or there is
// none) and no pattern of the excluded ones (-x). The reader's own matcher folds case
// and writes sets as "<...>", so the tool decides the selection itself and hands the
// reader each chosen name as a literal pattern.
#pragma once

#include <string>
#include <vector>

namespace vrln {

class TMemberPatterns {
public:
    TMemberPatterns(std::vector<std::string> Patterns, std::vector<std::string> Excluded, bool CaseInsensitive);

    // No pattern and no exclusion: every member.
    bool Empty() const { return FPatterns.empty() && FExcluded.empty(); }
    // Name as shown, folders separated by "/". Marks the patterns that matched.
    bool Selects(const std::string& Name);
    // The patterns, and the excluded ones, that matched no member so far, in
    // command-line order.
    std::vector<std::string> Unmatched() const { return UnmatchedOf(FPatterns); }
    std::vector<std::string> UnmatchedExcluded() const { return UnmatchedOf(FExcluded); }

private:
    struct TPattern {
        std::string Text;
        bool Matched = false;
    };
    // Marks and reports the patterns of List that Name matches.
    bool MatchesAny(std::vector<TPattern>& List, const std::string& Name) const;
    static std::vector<std::string> UnmatchedOf(const std::vector<TPattern>& List);

    std::vector<TPattern> FPatterns;
    std::vector<TPattern> FExcluded;
    bool FCaseInsensitive;
};

// A pattern of the reader's matcher that matches exactly Name (its "*", "?" and "<"
// become one-character sets). The reader folds case, so it may also match a name that
// differs in case only.
std::string ReaderLiteralPattern(const std::string& Name);

}  // namespace vrln
