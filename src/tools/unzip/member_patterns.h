// Member selection the way unzip users write it: "*", "?", "[a-c]" and "[!a-c]" sets,
// "\" quoting the next character, a "*" running across "/" and case-sensitive unless
// asked otherwise (-C). The reader's own matcher folds case and writes sets as "<...>",
// so the tool decides the selection itself and hands the reader each chosen name as a
// literal pattern.
#pragma once

#include <string>
#include <vector>

namespace vrln {

class TMemberPatterns {
public:
    TMemberPatterns(std::vector<std::string> Patterns, bool CaseInsensitive);

    // No pattern selects every member.
    bool Empty() const { return FPatterns.empty(); }
    // Name as shown, folders separated by "/". Marks the patterns that matched.
    bool Selects(const std::string& Name);
    // The patterns that matched no member so far, in command-line order.
    std::vector<std::string> Unmatched() const;

private:
    std::vector<std::string> FPatterns;
    std::vector<bool> FMatched;
    bool FCaseInsensitive;
};

// A pattern of the reader's matcher that matches exactly Name (its "*", "?" and "<"
// become one-character sets). The reader folds case, so it may also match a name that
// differs in case only.
std::string ReaderLiteralPattern(const std::string& Name);

}  // namespace vrln
