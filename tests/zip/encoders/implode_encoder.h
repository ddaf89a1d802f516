// "Implode" encoder for tests: 4K or 8K dictionary, two or three Shannon-Fano trees.
// Every symbol of each tree gets a code (the tree descriptions list them all), the
// codes are canonical by length then symbol and are sent inverted, most significant
// bit first, which is how the decoder's bit-reversed tables read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "../kit/bit_writer.h"
#include "match_finder.h"

namespace vrln::testenc {

struct ImplodeOptions {
    bool LargeDictionary = true;  // 8K (flag bit 1) or 4K
    bool LiteralTree = true;      // three trees (flag bit 2) or two
    bool UseZeroHistory = true;
    int ChainLimit = 32;
};

inline uint16_t ImplodeFlags(const ImplodeOptions& Options) {
    return uint16_t((Options.LargeDictionary ? 2 : 0) | (Options.LiteralTree ? 4 : 0));
}

// Huffman code lengths of at most MaxLength bits for symbols that all occur.
inline std::vector<int> LimitedCodeLengths(std::vector<uint64_t> Freq, int MaxLength) {
    const size_t n = Freq.size();
    for (;;) {
        std::vector<int> parent(2 * n, -1);
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        for (size_t i = 0; i < n; ++i) heap.push({std::max<uint64_t>(Freq[i], 1), int(i)});
        int next = int(n);
        while (heap.size() > 1) {
            Node a = heap.top();
            heap.pop();
            Node b = heap.top();
            heap.pop();
            parent[size_t(a.second)] = next;
            parent[size_t(b.second)] = next;
            heap.push({a.first + b.first, next++});
        }
        std::vector<int> lengths(n, 0);
        int longest = 0;
        for (size_t i = 0; i < n; ++i) {
            for (int p = parent[i]; p >= 0; p = parent[size_t(p)]) ++lengths[i];
            longest = std::max(longest, lengths[i]);
        }
        if (longest <= MaxLength) return lengths;
        for (auto& f : Freq) f = (f + 1) / 2;
    }
}

struct PrefixCode {
    std::vector<int> Lengths;
    std::vector<uint32_t> Codes;  // canonical, most significant bit sent first

    explicit PrefixCode(const std::vector<uint64_t>& Freq) : Lengths(LimitedCodeLengths(Freq, 16)) {
        Codes.assign(Lengths.size(), 0);
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            for (size_t s = 0; s < Lengths.size(); ++s)
                if (Lengths[s] == len) Codes[s] = code++;
            code <<= 1;
        }
    }

    void Put(ziptest::BitWriter& Bits, int Symbol) const {
        for (int i = Lengths[size_t(Symbol)] - 1; i >= 0; --i) Bits.Put(~(Codes[size_t(Symbol)] >> i) & 1, 1);
    }

    // Runs of equal lengths, up to 16 per byte, behind a count byte.
    std::string Description() const {
        std::string runs;
        for (size_t i = 0; i < Lengths.size();) {
            size_t j = i;
            while (j < Lengths.size() && j - i < 16 && Lengths[j] == Lengths[i]) ++j;
            runs.push_back(char(((j - i - 1) << 4) | size_t(Lengths[i] - 1)));
            i = j;
        }
        return std::string(1, char(runs.size() - 1)) + runs;
    }
};

inline std::string ImplodeEncode(std::string_view Data, const ImplodeOptions& Options = {}) {
    const int minLength = Options.LiteralTree ? 3 : 2;
    const int lowBits = Options.LargeDictionary ? 7 : 6;
    MatchRules rules;
    rules.MinLength = minLength;
    rules.MaxLength = minLength + 63 + 255;
    rules.MaxDistance = 64 << lowBits;
    rules.ChainLimit = Options.ChainLimit;
    rules.UseZeroHistory = Options.UseZeroHistory;
    std::vector<Token> tokens = FindTokens(Data, rules, [](int Length, int) { return Length; });

    std::vector<uint64_t> literalFreq(256, 0), lengthFreq(64, 0), distanceFreq(64, 0);
    for (const Token& t : tokens) {
        if (!t.IsMatch) {
            ++literalFreq[t.Literal];
            continue;
        }
        ++lengthFreq[size_t(std::min(t.Length - minLength, 63))];
        ++distanceFreq[size_t((t.Distance - 1) >> lowBits)];
    }
    PrefixCode literals(literalFreq), lengths(lengthFreq), distances(distanceFreq);

    std::string out;
    if (Options.LiteralTree) out += literals.Description();
    out += lengths.Description();
    out += distances.Description();

    ziptest::BitWriter bits;
    for (const Token& t : tokens) {
        if (!t.IsMatch) {
            bits.Put(1, 1);
            if (Options.LiteralTree) literals.Put(bits, t.Literal);
            else bits.Put(t.Literal, 8);
            continue;
        }
        const int far = t.Distance - 1;
        const int extra = t.Length - minLength;
        bits.Put(0, 1);
        bits.Put(uint32_t(far), lowBits);
        distances.Put(bits, far >> lowBits);
        lengths.Put(bits, std::min(extra, 63));
        if (extra >= 63) bits.Put(uint32_t(extra - 63), 8);
    }
    return out + bits.Bytes();
}

}  // namespace vrln::testenc
