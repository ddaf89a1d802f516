#include "unzip/member_patterns.h"

#include <fnmatch.h>

namespace vrln {

TMemberPatterns::TMemberPatterns(std::vector<std::string> Patterns, bool CaseInsensitive)
    : FPatterns(std::move(Patterns)), FMatched(FPatterns.size(), false), FCaseInsensitive(CaseInsensitive) {}

bool TMemberPatterns::Selects(const std::string& Name) {
    if (FPatterns.empty()) return true;
    bool selected = false;
    // No FNM_PATHNAME: a "*" also takes "/", as in unzip.
    const int flags = FCaseInsensitive ? FNM_CASEFOLD : 0;
    for (size_t i = 0; i < FPatterns.size(); ++i)
        if (::fnmatch(FPatterns[i].c_str(), Name.c_str(), flags) == 0) {
            FMatched[i] = true;
            selected = true;
        }
    return selected;
}

std::vector<std::string> TMemberPatterns::Unmatched() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < FPatterns.size(); ++i)
        if (!FMatched[i]) out.push_back(FPatterns[i]);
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
