#include "unzip/member_patterns.h"

#include <fnmatch.h>

namespace vrln {

TMemberPatterns::TMemberPatterns(std::vector<std::string> Patterns, std::vector<std::string> Excluded,
                                 bool CaseInsensitive)
    : FCaseInsensitive(CaseInsensitive) {
    for (std::string& p : Patterns) FPatterns.push_back({std::move(p)});
    for (std::string& p : Excluded) FExcluded.push_back({std::move(p)});
}

bool TMemberPatterns::MatchesAny(std::vector<TPattern>& List, const std::string& Name) const {
    bool matched = false;
    // No FNM_PATHNAME: a "*" also takes "/", as in unzip.
    const int flags = FCaseInsensitive ? FNM_CASEFOLD : 0;
    for (TPattern& p : List)
        if (::fnmatch(p.Text.c_str(), Name.c_str(), flags) == 0) {
            p.Matched = true;
            matched = true;
        }
    return matched;
}

bool TMemberPatterns::Selects(const std::string& Name) {
    if (!FPatterns.empty() && !MatchesAny(FPatterns, Name)) return false;
    // Only the members the patterns chose are tried against the exclusions (an
    // exclusion that only matches members left out anyway "matched no member").
    return !MatchesAny(FExcluded, Name);
}

std::vector<std::string> TMemberPatterns::UnmatchedOf(const std::vector<TPattern>& List) {
    std::vector<std::string> out;
    for (const TPattern& p : List)
        if (!p.Matched) out.push_back(p.Text);
    return out;
}

std::string ReaderLiteralPattern(const std::string& Name) {
    std::string out;
    for (const char c : Name) {
        if (c == '*' || c == '?' || c == '<') {
            out += '<';
            out += c;
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vrln
