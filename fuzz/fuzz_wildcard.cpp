// The wildcard matcher against a plain backtracking matcher of ours that follows
// the rules of support/wildcard.h word for word (memoised, so it stays fast). Input:
// the pattern, a NUL byte, the text. Both must agree on every pair, and the outcome
// code must be one of the documented ones.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/wildcard.h"

namespace {

class ReferenceMatcher {
public:
    ReferenceMatcher(std::u32string pattern, std::u32string text)
        : P(std::move(pattern)), T(std::move(text)), FMemo((P.size() + 1) * (T.size() + 1), -1) {}

    bool Matches(size_t p, size_t t) {
        int8_t& known = FMemo[p * (T.size() + 1) + t];
        if (known < 0) known = Decide(p, t) ? 1 : 0;
        return known == 1;
    }

private:
    enum class SetAnswer { Accepted, Refused, Malformed };

    struct StarSet {
        std::vector<std::pair<char32_t, char32_t>> Ranges;
        bool Negated = false;
        bool Satisfies(char32_t c) const {
            bool in = false;
            for (const auto& [first, last] : Ranges) in = in || (first <= c && c <= last);
            return in != Negated;
        }
    };

    bool Decide(size_t p, size_t t) {
        const size_t n = P.size(), m = T.size();
        if (p == n) return t == m;
        if (P[p] == U'*') {
            if (p + 1 < n && P[p + 1] == U'<') {
                StarSet set;
                size_t after = 0;
                if (!ReadStarSet(p + 2, set, after)) return false;
                // A star set never ends the match on an exhausted text.
                if (t == m) return false;
                for (size_t k = t;; ++k) {
                    if (Matches(after, k)) return true;
                    if (k == m || !set.Satisfies(T[k])) return false;
                }
            }
            // The stars and question marks after a plain star belong to it: a '<'
            // after them opens a plain set ("**<a-c>" is a star and one set character).
            size_t rest = p + 1, needed = 0;
            for (; rest < n && (P[rest] == U'*' || P[rest] == U'?'); ++rest) needed += P[rest] == U'?';
            for (size_t k = t + needed; k <= m; ++k)
                if (Matches(rest, k)) return true;
            return false;
        }
        if (t == m) return false;
        if (P[p] == U'<') {
            size_t after = 0;
            return Set(p, T[t], after) == SetAnswer::Accepted && Matches(after, t + 1);
        }
        return (P[p] == U'?' || P[p] == T[t]) && Matches(p + 1, t + 1);
    }

    // "<...>" at p: members "c" and ranges "c-d"; "!" or "^" first negates. Once a
    // member accepts, the rest of the set up to the next '>' is passed over unread.
    SetAnswer Set(size_t p, char32_t ch, size_t& after) const {
        const size_t n = P.size();
        size_t q = p + 1;
        if (q >= n) return SetAnswer::Malformed;
        const bool negated = P[q] == U'!' || P[q] == U'^';
        if (negated && ++q >= n) return SetAnswer::Malformed;
        if (P[q] == U'>') return SetAnswer::Malformed;
        bool accepted = false;
        for (;;) {
            const char32_t first = P[q];
            char32_t last = first;
            if (++q >= n) return SetAnswer::Malformed;
            if (P[q] == U'-') {
                if (++q >= n || P[q] == U'>') return SetAnswer::Malformed;
                last = P[q];
                if (++q >= n) return SetAnswer::Malformed;
            }
            if (first <= ch && ch <= last) {
                accepted = true;
                break;
            }
            if (P[q] == U'>') break;
        }
        if (accepted == negated) return SetAnswer::Refused;
        while (q < n && P[q] != U'>') ++q;
        if (q >= n) return SetAnswer::Malformed;
        after = q + 1;
        return SetAnswer::Accepted;
    }

    // The set of "*<...>" from q (just past "*<"): false when it is empty or not
    // closed. A reversed range adds nothing; a range may end in '>'.
    bool ReadStarSet(size_t q, StarSet& set, size_t& after) const {
        const size_t n = P.size();
        if (q < n && (P[q] == U'!' || P[q] == U'^')) {
            set.Negated = true;
            ++q;
        }
        while (q < n && P[q] != U'>') {
            if (q + 2 < n && P[q + 1] == U'-') {
                if (P[q] <= P[q + 2]) set.Ranges.emplace_back(P[q], P[q + 2]);
                q += 3;
            } else if (q + 1 < n && P[q + 1] == U'-') {
                return false;
            } else {
                set.Ranges.emplace_back(P[q], P[q]);
                ++q;
            }
        }
        if (q >= n || set.Ranges.empty()) return false;
        after = q + 1;
        return true;
    }

    std::u32string P, T;
    std::vector<int8_t> FMemo;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    const size_t nul = input.find('\0');
    if (nul == std::string::npos || Size > 256) return 0;
    const std::string pattern = input.substr(0, nul), text = input.substr(nul + 1);
    // The matcher backtracks without memory: its time grows as the text's length to
    // the power of the number of stars. A few stars keep every input fast.
    if (std::count(pattern.begin(), pattern.end(), '*') > 4) return 0;

    const int outcome = vrln::MatchPattern(pattern, text);
    if (outcome < 1 || outcome > 6) std::abort();
    ReferenceMatcher reference(vrln::FoldedCodePoints(pattern), vrln::FoldedCodePoints(text));
    const bool expected = reference.Matches(0, 0);
    if (vrln::IsMatch(pattern, text) != expected || (outcome == 1) != expected) {
        std::fprintf(stderr, "pattern \"%s\" text \"%s\": matcher %d, reference %s\n", pattern.c_str(), text.c_str(),
                     outcome, expected ? "match" : "no match");
        std::abort();
    }
    return 0;
}
