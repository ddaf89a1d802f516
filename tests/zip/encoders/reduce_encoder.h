// "Reduce" encoder for tests (compression factors 1 to 4): LZ77 matches escaped
// behind the byte 144, then every byte of the escaped stream coded against the
// follower set of the byte before it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../kit/bit_writer.h"
#include "match_finder.h"

namespace vrln::testenc {

struct ReduceOptions {
    int MaxFollowers = 32;  // at most 63, the largest count the 6-bit field holds
    bool UseZeroHistory = true;
    int ChainLimit = 32;
};

inline int FollowerIndexBits(int Count) {
    if (Count == 0) return 8;
    int b = 1;
    while ((1 << b) < Count) ++b;
    return b;
}

inline std::string ReduceEncode(std::string_view Data, int Factor, const ReduceOptions& Options = {}) {
    const int lengthMask = (1 << (8 - Factor)) - 1;
    const int shift = 8 - Factor;
    MatchRules rules;
    rules.MinLength = 3;
    rules.MaxLength = lengthMask + 255 + 3;
    rules.MaxDistance = (1 << Factor) * 256;
    rules.ChainLimit = Options.ChainLimit;
    rules.UseZeroHistory = Options.UseZeroHistory;
    // 144 followed by 0 is the literal 144, so a length-3 match near enough to have a
    // zero escape byte cannot be sent; take one byte less and it becomes literals.
    auto accept = [](int Length, int Distance) { return (Length == 3 && Distance <= 256) ? 0 : Length; };
    std::vector<Token> tokens = FindTokens(Data, rules, accept);

    std::vector<uint8_t> stream;
    stream.reserve(Data.size() + Data.size() / 8);
    for (const Token& t : tokens) {
        if (!t.IsMatch) {
            stream.push_back(t.Literal);
            if (t.Literal == 144) stream.push_back(0);
            continue;
        }
        int len = t.Length - 3;
        int far = t.Distance - 1;
        stream.push_back(144);
        stream.push_back(uint8_t(((far >> 8) << shift) | std::min(len, lengthMask)));
        if (len >= lengthMask) stream.push_back(uint8_t(len - lengthMask));
        stream.push_back(uint8_t(far & 0xFF));
    }

    // Follower sets: the most frequent successors of each byte in the escaped stream.
    std::vector<std::array<uint32_t, 256>> pairs(256);
    for (auto& row : pairs) row.fill(0);
    uint8_t last = 0;
    for (uint8_t b : stream) {
        ++pairs[last][b];
        last = b;
    }
    std::array<std::vector<uint8_t>, 256> followers;
    std::array<std::array<int, 256>, 256> indexOf;
    for (int x = 0; x < 256; ++x) {
        indexOf[x].fill(-1);
        std::vector<int> order;
        for (int y = 0; y < 256; ++y)
            if (pairs[x][y] >= 2) order.push_back(y);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pairs[x][a] > pairs[x][b]; });
        if (int(order.size()) > Options.MaxFollowers) order.resize(size_t(Options.MaxFollowers));
        for (int y : order) {
            indexOf[x][y] = int(followers[x].size());
            followers[x].push_back(uint8_t(y));
        }
    }

    ziptest::BitWriter bits;
    for (int x = 255; x >= 0; --x) {
        bits.Put(uint32_t(followers[x].size()), 6);
        for (uint8_t y : followers[x]) bits.Put(y, 8);
    }
    last = 0;
    for (uint8_t b : stream) {
        const int count = int(followers[last].size());
        if (count == 0) {
            bits.Put(b, 8);
        } else if (indexOf[last][b] >= 0) {
            bits.Put(0, 1);
            bits.Put(uint32_t(indexOf[last][b]), FollowerIndexBits(count));
        } else {
            bits.Put(1, 1);
            bits.Put(b, 8);
        }
        last = b;
    }
    return bits.Bytes();
}

}  // namespace vrln::testenc
