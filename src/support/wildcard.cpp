/*
 * Matches a wildcard pattern against a text after both are decoded to code points and their A-Z
 * folded to lower case. '?' takes any one character, '<...>' one character from a set of
 * characters and ranges (negated by a leading '!' or '^'), '*' any run, and '*<...>' a run whose
 * characters are checked with TStarSet::Satisfies. MatchPattern walks pattern and text in step up
 * to the first star, then hands the rest of both to MatchAfterStar, which tries the remaining
 * pattern at chosen text positions by recursing into MatchPattern. MatchRunThenRest covers a star
 * set followed by another star or a '?'. Every routine reports one of the m* outcomes, and only
 * mMatch counts as a match.
 */
#include "support/wildcard.h"

namespace vrln {

namespace {

// The other outcomes tell where an attempt failed: text left when the pattern ended, pattern left
// when the text ended, a set refused the character, a literal differed, or a set was not well
// formed.
constexpr int mMatch = 1;
constexpr int mPatternEnded = 2;
constexpr int mTextEnded = 3;
constexpr int mSetRefused = 4;
constexpr int mLiteralDiffers = 5;
constexpr int mMalformedSet = 6;

// Stands for an undecodable byte: lone low surrogates are never valid characters.
constexpr char32_t EscapedByte(unsigned char byte) { return 0xDC00 + byte; }

// Called only once the text is used up: a remainder of plain stars can take nothing, but a star
// set fails, so "*<a>" never matches an empty text.
bool OnlyStars(std::u32string_view rest) { return !rest.empty() && rest.find_first_not_of(U'*') == rest.npos; }

// A plain or negated set at P[p] == '<' against the text character Ch. On success p
// ends just past the closing '>'.
int MatchSet(std::u32string_view pattern, std::size_t& p, char32_t ch) {
    const std::size_t n = pattern.size();
    ++p;
    if (p >= n) return mMalformedSet;
    bool negated = false;
    if (pattern[p] == U'!' || pattern[p] == U'^') {
        negated = true;
        if (++p >= n) return mMalformedSet;
    }
    // A '>' right after the opening (and after any negation mark) is an empty set; a pattern that
    // ends anywhere inside the set is malformed too.
    if (pattern[p] == U'>') return mMalformedSet;
    bool accepted = false;
    while (!accepted) {
        const char32_t first = pattern[p];
        if (++p >= n) return mMalformedSet;
        if (pattern[p] == U'-') {
            // A range needs a last character, and that character cannot be the closing '>'.
            if (++p >= n || pattern[p] == U'>') return mMalformedSet;
            const char32_t last = pattern[p];
            if (++p >= n) return mMalformedSet;
            // A reversed range such as "z-a" accepts nothing.
            accepted = first <= ch && ch <= last;
        } else {
            accepted = first == ch;
        }
        // Without an accepting member, '>' ends the search; once a member accepts, the loop stops
        // wherever p stands.
        if (!accepted && pattern[p] == U'>') break;
    }
    // Example: "<!a-c>" refuses 'b' (accepted and negated) and takes 'x' (neither accepted nor
    // negated).
    if (accepted == negated) return mSetRefused;
    // Pass over the members after the one that accepted.
    while (p < n && pattern[p] != U'>') ++p;
    if (p >= n) return mMalformedSet;
    ++p;
    return mMatch;
}

// Tries every way of letting a star set take a run of characters before Rest, which
// begins with another star or a '?': these then keep their own meaning.
int MatchRunThenRest(std::u32string_view rest, std::u32string_view u, const TStarSet& starSet) {
    // j is the length of the star set's run; the run grows only while the next character satisfies
    // the set, and the outcome at the last length tried is returned.
    for (std::size_t j = 0;; ++j) {
        const int outcome = MatchPattern(rest, u.substr(j));
        if (outcome == mMatch) return mMatch;
        if (j == u.size() || !starSet.Satisfies(u[j])) return outcome;
    }
}

void DecodeUtf8(std::string_view text, std::u32string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int extra;
        char32_t cp;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            // EscapedByte maps bytes 0x80-0xFF to lone low surrogates U+DC80-U+DCFF, which valid
            // UTF-8 never decodes to, so a malformed byte matches only the same byte; 0xFF becomes
            // U+DCFF.
            out.push_back(EscapedByte(b));
            ++i;
            continue;
        }
        // The whole sequence must lie inside the text; a truncated one is malformed.
        bool valid = i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
        if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        // Only the lead byte is escaped and passed over; the continuation bytes after it are
        // escaped one by one, so a trailing E2 82 gives U+DCE2 U+DC82.
        if (!valid) {
            out.push_back(EscapedByte(b));
            ++i;
            continue;
        }
        // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
}

}  // namespace

bool TStarSet::Contains(char32_t Ch) const {
    for (const Range& r : Members)
        if (r.First <= Ch && Ch <= r.Last) return true;
    return false;
}

std::u32string FoldedCodePoints(std::string_view Text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count bounds the result.
    out.reserve(Text.size());
    DecodeUtf8(Text, out);
    for (char32_t& c : out)
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return out;
}

void ReadStarSet(std::u32string_view Pattern, std::size_t& Pos, TStarSet& StarSet) {
    const std::size_t n = Pattern.size();
    StarSet.Members.clear();
    StarSet.Negated = false;
    // Pos must stand on the '*' of "*<"; MatchPattern checks the '<' before calling.
    std::size_t p = Pos + 2;  // past "*<"
    if (p >= n) {
        Pos = n;
        return;
    }
    if (Pattern[p] == U'!' || Pattern[p] == U'^') {
        StarSet.Negated = true;
        ++p;
    }
    while (p < n && Pattern[p] != U'>') {
        if (p + 2 < n && Pattern[p + 1] == U'-') {
            // A reversed range is read past but adds no member.
            if (Pattern[p] <= Pattern[p + 2]) StarSet.Members.push_back({Pattern[p], Pattern[p + 2]});
            p += 3;
        } else if (p + 1 < n && Pattern[p + 1] == U'-') {
            p = n;  // a range without its last character: the set cannot be closed
        } else {
            StarSet.Members.push_back({Pattern[p], Pattern[p]});
            ++p;
        }
    }
    // An unclosed set leaves no members and moves Pos to the pattern's end.
    if (p >= n) {
        StarSet.Members.clear();
        Pos = n;
        return;
    }
    Pos = p + 1;
}

int MatchAfterStar(std::u32string_view Rest, std::u32string_view Text, const TStarSet& StarSet) {
    // No pattern is left, so the run must take all the remaining text.
    if (Rest.empty()) {
        for (char32_t c : Text)
            if (!StarSet.Satisfies(c)) return mTextEnded;
        return mMatch;
    }
    // A '?' after a star set takes the character after the set's run, as a second
    // star does: the run is tried at every length.
    if (!StarSet.Empty() && (Rest.front() == U'*' || Rest.front() == U'?'))
        return MatchRunThenRest(Rest, Text, StarSet);

    std::size_t r = 0;
    std::size_t u = 0;
    // Reached only when StarSet.Empty() holds or Rest starts with neither: each '?' then claims
    // one character at the start of the run, and further stars add nothing, so "*?x" needs at
    // least one character before the 'x'.
    while (r < Rest.size() && (Rest[r] == U'*' || Rest[r] == U'?')) {
        if (Rest[r] == U'?') {
            if (u == Text.size()) return mTextEnded;
            ++u;
        }
        ++r;
    }
    // Only stars and '?' followed, so the run takes the rest of the text.
    if (r == Rest.size()) return mMatch;
    if (u == Text.size()) return mTextEnded;

    int outcome = mTextEnded;
    const std::u32string_view tail = Rest.substr(r);
    for (std::size_t j = u; j < Text.size(); ++j) {
        // A literal tail is tried only where its first character appears, a set tail at every
        // position.
        if (tail.front() == Text[j] || tail.front() == U'<') {
            outcome = MatchPattern(tail, Text.substr(j));
            if (outcome == mMatch) return mMatch;
        }
        // The run covers Text[u..j), so Text[j] may begin the tail without satisfying the set, but
        // the run cannot extend past a character that fails it.
        if (!StarSet.Empty() && !StarSet.Satisfies(Text[j])) return mTextEnded;
    }
    // The outcome at the last position tried, or mTextEnded when none was tried.
    return outcome;
}

int MatchPattern(std::u32string_view P, std::u32string_view T) {
    // A lone "*" matches any text, even an empty one.
    if (P.size() == 1 && P[0] == U'*') return mMatch;
    std::size_t p = 0;
    std::size_t t = 0;
    TStarSet starSet;
    while (p < P.size()) {
        if (t >= T.size()) return OnlyStars(P.substr(p)) ? mMatch : mTextEnded;
        const char32_t c = P[p];
        if (c == U'*') {
            std::size_t restStart = p;
            if (p + 1 < P.size() && P[p + 1] == U'<') {
                ReadStarSet(P, restStart, starSet);
                // A star set that Empty reports as empty, such as an unclosed one, fails the whole
                // match.
                if (starSet.Empty()) return mTextEnded;
            }
            // Everything from the star on goes to MatchAfterStar, and this loop does not resume.
            return MatchAfterStar(P.substr(restStart), T.substr(t), starSet);
        }
        if (c == U'<') {
            // MatchSet moves p past the set, and t moves by the one character the set took.
            const int outcome = MatchSet(P, p, T[t]);
            if (outcome != mMatch) return outcome;
            ++t;
            continue;
        }
        if (c != U'?' && c != T[t]) return mLiteralDiffers;
        ++p;
        ++t;
    }
    // Example: "a?c" against "abcd" ends with 'd' unread and gives mPatternEnded.
    return t < T.size() ? mPatternEnded : mMatch;
}

int MatchPattern(const std::string& Pattern, const std::string& Text) {
    // The temporary folded strings live until the end of the full expression, so the views stay
    // valid for the whole call.
    return MatchPattern(std::u32string_view(FoldedCodePoints(Pattern)), std::u32string_view(FoldedCodePoints(Text)));
}

// Every other outcome, a malformed set included, counts as no match.
bool IsMatch(const std::string& Pattern, const std::string& Text) { return MatchPattern(Pattern, Text) == mMatch; }

}  // namespace vrln
