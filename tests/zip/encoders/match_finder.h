// Greedy LZ77 match search shared by the reduce and implode test encoders. The
// history before the first byte counts as zero bytes, as both decoders supply
// zeros for sources that lie before the start of the output in their first window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrln::testenc {

struct Token {
    bool IsMatch = false;
    uint8_t Literal = 0;
    int Length = 0;
    int Distance = 0;
};

struct MatchRules {
    int MinLength = 3;
    int MaxLength = 258;
    int MaxDistance = 4096;
    int ChainLimit = 32;
    bool UseZeroHistory = true;
};

// A match is offered to Accept(length, distance), which may shorten or refuse it (0).
template <typename AcceptFn>
std::vector<Token> FindTokens(std::string_view Data, const MatchRules& Rules, AcceptFn Accept) {
    const size_t pad = Rules.UseZeroHistory ? size_t(Rules.MaxDistance) : 0;
    std::string buf(pad, '\0');
    buf.append(Data);
    const size_t n = buf.size();

    // Two-byte hash chains: enough to find the two-byte matches some variants allow.
    std::vector<int32_t> head(65536, -1);
    std::vector<int32_t> prev(n, -1);
    auto key = [&](size_t i) { return (uint8_t(buf[i]) << 8) | uint8_t(buf[i + 1]); };
    auto insert = [&](size_t i) {
        if (i + 1 >= n) return;
        int k = key(i);
        prev[i] = head[k];
        head[k] = int32_t(i);
    };
    for (size_t i = 0; i < pad; ++i) insert(i);

    std::vector<Token> tokens;
    size_t pos = pad;
    while (pos < n) {
        int bestLen = 0;
        int bestDist = 0;
        if (pos + 1 < n) {
            const int maxLen = int(std::min<size_t>(size_t(Rules.MaxLength), n - pos));
            int chain = Rules.ChainLimit;
            for (int32_t cand = head[key(pos)]; cand >= 0 && chain-- > 0; cand = prev[cand]) {
                int dist = int(pos - size_t(cand));
                if (dist > Rules.MaxDistance) break;
                int len = 0;
                while (len < maxLen && buf[size_t(cand) + len] == buf[pos + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = dist;
                    if (len == maxLen) break;
                }
            }
        }
        if (bestLen >= Rules.MinLength) bestLen = Accept(bestLen, bestDist);
        if (bestLen >= Rules.MinLength) {
            tokens.push_back(Token{true, 0, bestLen, bestDist});
            for (int i = 0; i < bestLen; ++i) insert(pos + i);
            pos += size_t(bestLen);
        } else {
            tokens.push_back(Token{false, uint8_t(buf[pos]), 0, 0});
            insert(pos);
            ++pos;
        }
    }
    return tokens;
}

}  // namespace vrln::testenc
