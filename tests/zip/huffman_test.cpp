// The Huffman table builder: statuses, lookup widths, and every code of assorted
// length sets decoded back through the multi-level tables.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "zip/decode_context.h"
#include "zip/huffman.h"

namespace vrln {
namespace {

// Builds into an emptied store, so each test reads the table it just built.
int Build(DecodeContext& c, const std::vector<uint8_t>& lengths, HuffmanTable& t, int lookup,
          unsigned simpleCount = 1000) {
    static const uint16_t bases[288] = {};
    static const uint8_t extras[288] = {};
    t.LookupBits = lookup;
    c.Tables.Clear();
    return BuildHuffmanTable(c, c.Tables, lengths.data(), unsigned(lengths.size()),
                             std::min<unsigned>(simpleCount, 288), bases, extras, t);
}

// Decodes the canonical code of every symbol through the tables and checks symbol,
// total bits dropped and the link entries met on the way.
void ExpectEveryCodeDecodes(const std::vector<uint8_t>& lengths, const HuffmanStore& store, const HuffmanTable& t) {
    const HuftEntry* const root = store.Root(t);
    std::map<int, int> count;
    for (uint8_t l : lengths)
        if (l) ++count[l];
    uint32_t code = 0, next[18] = {};
    for (int l = 1; l <= 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned len = lengths[symbol];
        if (!len) continue;
        const uint32_t c = next[len]++;
        uint32_t reversed = 0;
        for (unsigned i = 0; i < len; ++i) reversed |= ((c >> (len - 1 - i)) & 1u) << i;
        HuftEntry e = root[reversed & BitMask(unsigned(t.LookupBits))];
        unsigned used = 0, width = unsigned(t.LookupBits);
        while (HuftKind(e) > hkLiteral) {
            ASSERT_NE(HuftKind(e), hkInvalid) << "symbol " << symbol;
            EXPECT_EQ(HuftBits(e), width);
            used += HuftBits(e);
            width = HuftKind(e) - 16u;
            e = root[HuftValue(e) + ((reversed >> used) & BitMask(width))];
        }
        EXPECT_EQ(HuftValue(e), symbol);
        EXPECT_EQ(used + HuftBits(e), len) << "symbol " << symbol;
    }
}

// A complete code of Count symbols, no code longer than MaxLength, by splitting random leaves.
std::vector<uint8_t> RandomCompleteLengths(unsigned count, unsigned maxLength, std::mt19937& gen) {
    std::vector<uint8_t> depths = {0};
    while (depths.size() < count) {
        const size_t i = gen() % depths.size();
        if (depths[i] >= maxLength) continue;
        ++depths[i];
        depths.push_back(depths[i]);
    }
    std::shuffle(depths.begin(), depths.end(), gen);
    return depths;
}

TEST(Huffman, StatusesFollowTheCodeSpace) {
    DecodeContext c;
    const struct {
        std::vector<uint8_t> Lengths;
        int Status;
        bool HasTable;
    } cases[] = {
        {{0, 0, 0}, hsOk, false},  // no symbols
        {{0, 1, 0}, hsOk, true},   // one code of length 1 counts as complete
        {{1, 1}, hsOk, true},
        {{1, 2, 0}, hsIncomplete, true},  // usable, with one invalid code
        {{1, 1, 1}, hsOverSubscribed, false},
        {{2, 2, 2, 2, 2}, hsOverSubscribed, false},
        {{3, 3, 2, 2, 2}, hsOk, true},
        {{1, 1, 17}, hsOverSubscribed, false},  // longer than any code may be
        {{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 200}, hsOverSubscribed, false},
    };
    for (const auto& Case : cases) {
        HuffmanTable t;
        EXPECT_EQ(Build(c, Case.Lengths, t, 7), Case.Status);
        EXPECT_EQ(t.Present, Case.HasTable);
    }
}

TEST(Huffman, MissingCodeOfAnIncompleteSetIsInvalid) {
    DecodeContext c;
    HuffmanTable t;
    ASSERT_EQ(Build(c, {1, 2, 0}, t, 7), hsIncomplete);
    ASSERT_EQ(t.LookupBits, 2);
    const HuftEntry* root = c.Tables.Root(t);
    EXPECT_EQ(HuftValue(root[0]), 0u);  // "0"
    EXPECT_EQ(HuftValue(root[2]), 0u);
    EXPECT_EQ(HuftValue(root[1]), 1u);        // "10" read first bit first
    EXPECT_EQ(HuftKind(root[3]), hkInvalid);  // "11"
    ExpectEveryCodeDecodes({1, 2, 0}, c.Tables, t);
}

TEST(Huffman, LookupWidthIsClampedToTheCodeLengths) {
    DecodeContext c;
    const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 3, 3, 4, 5, 5};
    for (auto [Wanted, Used] : {std::pair{9, 5}, {1, 3}, {4, 4}}) {
        HuffmanTable t;
        ASSERT_EQ(Build(c, lengths, t, Wanted), hsOk);
        EXPECT_EQ(t.LookupBits, Used);
        ExpectEveryCodeDecodes(lengths, c.Tables, t);
    }
    // Kept at the width asked for: wider than every code (each entry then repeats the
    // one its low 5 bits name) or narrower than the shortest (all through sub-tables).
    for (int wanted : {9, 1}) {
        HuffmanTable t;
        t.LookupBits = wanted;
        t.KeepWidth = true;
        c.Tables.Clear();
        ASSERT_EQ(BuildHuffmanTable(c, c.Tables, lengths.data(), unsigned(lengths.size()), 1000, nullptr, nullptr, t),
                  hsOk);
        EXPECT_EQ(t.LookupBits, wanted);
        ExpectEveryCodeDecodes(lengths, c.Tables, t);
        const HuftEntry* root = c.Tables.Root(t);
        for (uint32_t i = 32; i < (1u << wanted); ++i) ASSERT_EQ(root[i], root[i & 31]) << i;
    }
}

TEST(Huffman, LeavesCarryKindsFromTheSymbolClass) {
    DecodeContext c;
    const std::vector<uint8_t> lengths = {2, 2, 2, 3, 3};  // symbols 0,1 simple; 2 end; 3,4 with bases
    const uint16_t bases[] = {77, 99};                     // indexed from SimpleCount
    const uint8_t extras[] = {5, 99};
    HuffmanTable t;
    t.LookupBits = 3;
    ASSERT_EQ(BuildHuffmanTable(c, c.Tables, lengths.data(), 5, 3, bases, extras, t), hsOk);
    const HuftEntry* root = c.Tables.Root(t);
    // Codes: 0->00, 1->01, 2->10, 3->110, 4->111 (read first bit first).
    EXPECT_EQ(HuftKind(root[0b000]), hkLiteral);
    EXPECT_EQ(HuftKind(root[0b010]), hkLiteral);
    EXPECT_EQ(HuftKind(root[0b001]), hkLiteral);  // symbol 2 < 256 is still a literal here
    EXPECT_EQ(HuftKind(root[0b011]), 5u);
    EXPECT_EQ(HuftValue(root[0b011]), 77u);
    EXPECT_EQ(HuftKind(root[0b111]), hkInvalid);

    // Built to drop extra bits with the code: the leaf's bits cover both, and the extra
    // bits come back from the bits as they stood before the leaf was dropped.
    HuffmanTable withExtras;
    withExtras.LookupBits = 3;
    withExtras.ExtrasInBits = true;
    ASSERT_EQ(BuildHuffmanTable(c, c.Tables, lengths.data(), 5, 3, bases, extras, withExtras), hsOk);
    root = c.Tables.Root(withExtras);
    const HuftEntry leaf = root[0b011];
    EXPECT_EQ(HuftKind(leaf), 5u);
    EXPECT_EQ(HuftBits(leaf), 3u + 5u);
    EXPECT_EQ(HuftValue(leaf), 77u);
    const uint64_t bitsBefore = 0b011 | 0b10110u << 3 | uint64_t{0xABCD} << 8;
    EXPECT_EQ(HuftExtraValue(bitsBefore, leaf), 0b10110u);
    EXPECT_EQ(HuftBits(root[0b000]), 2u);  // literals and invalid codes carry no extra bits
    EXPECT_EQ(HuftKind(root[0b111]), hkInvalid);
}

TEST(Huffman, SymbolsAtOrAbove256BelowSimpleCountEndTheBlock) {
    DecodeContext c;
    std::vector<uint8_t> lengths(257, 0);
    lengths[65] = 1;
    lengths[256] = 1;
    HuffmanTable t;
    ASSERT_EQ(Build(c, lengths, t, 9, 257), hsOk);
    EXPECT_EQ(HuftKind(c.Tables.Root(t)[0]), hkLiteral);
    EXPECT_EQ(HuftKind(c.Tables.Root(t)[1]), hkEndOfBlock);
}

TEST(Huffman, SubTablesDecodeEveryCode) {
    DecodeContext c;
    // The fixed literal/length code with a 7-bit first level: 8- and 9-bit codes go
    // through sub-tables.
    std::vector<uint8_t> fixed(288);
    for (size_t i = 0; i < 288; ++i) fixed[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    HuffmanTable t;
    ASSERT_EQ(Build(c, fixed, t, 7), hsOk);
    ExpectEveryCodeDecodes(fixed, c.Tables, t);

    std::mt19937 gen(50);
    for (int round = 0; round < 200; ++round) {
        const unsigned count = 2 + gen() % 287;
        const unsigned maxLength = 9 + gen() % 8;  // up to 16, as explode uses
        std::vector<uint8_t> lengths = RandomCompleteLengths(count, maxLength, gen);
        HuffmanTable r;
        const int lookup = 1 + int(gen() % 10);
        ASSERT_EQ(Build(c, lengths, r, lookup), hsOk);
        ExpectEveryCodeDecodes(lengths, c.Tables, r);
        if (HasFatalFailure()) return;
    }
}

TEST(Huffman, TablesBuiltOneAfterAnotherKeepDecodingWhileTheStoreGrows) {
    // A fresh store grows during the later builds; the tables built before keep their
    // entries, and a failed build adds nothing behind them.
    DecodeContext c;
    std::mt19937 gen(7);
    std::vector<std::vector<uint8_t>> codes;
    std::vector<HuffmanTable> tables;
    for (int i = 0; i < 12; ++i) {
        codes.push_back(RandomCompleteLengths(200 + gen() % 88, 15, gen));
        HuffmanTable t;
        t.LookupBits = 10;
        ASSERT_EQ(BuildHuffmanTable(c, c.Tables, codes.back().data(), unsigned(codes.back().size()), 288, nullptr,
                                    nullptr, t),
                  hsOk);
        tables.push_back(t);
        const std::vector<uint8_t> overSubscribed = {1, 1, 1};
        HuffmanTable bad;
        bad.LookupBits = 7;
        EXPECT_EQ(BuildHuffmanTable(c, c.Tables, overSubscribed.data(), 3, 3, nullptr, nullptr, bad), hsOverSubscribed);
        EXPECT_FALSE(bad.Present);
    }
    for (size_t i = 0; i < tables.size(); ++i) ExpectEveryCodeDecodes(codes[i], c.Tables, tables[i]);
}

}  // namespace
}  // namespace vrln
