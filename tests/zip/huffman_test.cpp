// The Huffman table builder: statuses, lookup widths, and every code of assorted
// length sets decoded back through the multi-level tables.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "zip/decode_context.h"
#include "zip/huffman.h"

namespace vrln {
namespace {

struct Built {
    int Status;
    HuffmanTable Table;
};

int Build(DecodeContext& C, const std::vector<uint8_t>& Lengths, HuffmanTable& T, int Lookup,
          unsigned SimpleCount = 1000) {
    static const uint16_t Bases[288] = {};
    static const uint8_t Extras[288] = {};
    T.LookupBits = Lookup;
    return BuildHuffmanTable(C, Lengths.data(), unsigned(Lengths.size()), std::min<unsigned>(SimpleCount, 288), Bases,
                             Extras, T.Table, T.LookupBits);
}

// Decodes the canonical code of every symbol through the tables and checks symbol,
// total bits dropped and the link entries met on the way.
void ExpectEveryCodeDecodes(const std::vector<uint8_t>& Lengths, const HuffmanTable& T) {
    std::map<int, int> Count;
    for (uint8_t L : Lengths)
        if (L) ++Count[L];
    uint32_t Code = 0, Next[18] = {};
    for (int L = 1; L <= 16; ++L) Next[L] = Code = (Code + Count[L - 1]) << 1;
    for (size_t Symbol = 0; Symbol < Lengths.size(); ++Symbol) {
        const unsigned Len = Lengths[Symbol];
        if (!Len) continue;
        const uint32_t C = Next[Len]++;
        uint32_t Reversed = 0;
        for (unsigned I = 0; I < Len; ++I) Reversed |= ((C >> (Len - 1 - I)) & 1u) << I;
        const HuftEntry* E = &T.Table[Reversed & BitMask(unsigned(T.LookupBits))];
        unsigned Used = 0, Width = unsigned(T.LookupBits);
        while (E->Kind > hkLiteral) {
            ASSERT_NE(E->Kind, hkInvalid) << "symbol " << Symbol;
            EXPECT_EQ(E->Bits, Width);
            Used += E->Bits;
            Width = E->Kind - 16u;
            E = &E->Link[(Reversed >> Used) & BitMask(Width)];
        }
        EXPECT_EQ(E->Value, Symbol);
        EXPECT_EQ(Used + E->Bits, Len) << "symbol " << Symbol;
    }
}

// A complete code of Count symbols, no code longer than MaxLength, by splitting random leaves.
std::vector<uint8_t> RandomCompleteLengths(unsigned Count, unsigned MaxLength, std::mt19937& Gen) {
    std::vector<uint8_t> Depths = {0};
    while (Depths.size() < Count) {
        const size_t I = Gen() % Depths.size();
        if (Depths[I] >= MaxLength) continue;
        ++Depths[I];
        Depths.push_back(Depths[I]);
    }
    std::shuffle(Depths.begin(), Depths.end(), Gen);
    return Depths;
}

TEST(Huffman, StatusesFollowTheCodeSpace) {
    DecodeContext C;
    const struct {
        std::vector<uint8_t> Lengths;
        int Status;
        bool HasTable;
    } Cases[] = {
        {{0, 0, 0}, hsOk, false},          // no symbols
        {{0, 1, 0}, hsOk, true},           // one code of length 1 counts as complete
        {{1, 1}, hsOk, true},
        {{1, 2, 0}, hsIncomplete, true},   // usable, with one invalid code
        {{1, 1, 1}, hsOverSubscribed, false},
        {{2, 2, 2, 2, 2}, hsOverSubscribed, false},
        {{3, 3, 2, 2, 2}, hsOk, true},
    };
    for (const auto& Case : Cases) {
        HuffmanTable T;
        EXPECT_EQ(Build(C, Case.Lengths, T, 7), Case.Status);
        EXPECT_EQ(T.Table != nullptr, Case.HasTable);
    }
}

TEST(Huffman, MissingCodeOfAnIncompleteSetIsInvalid) {
    DecodeContext C;
    HuffmanTable T;
    ASSERT_EQ(Build(C, {1, 2, 0}, T, 7), hsIncomplete);
    ASSERT_EQ(T.LookupBits, 2);
    EXPECT_EQ(T.Table[0].Value, 0);       // "0"
    EXPECT_EQ(T.Table[2].Value, 0);
    EXPECT_EQ(T.Table[1].Value, 1);       // "10" read first bit first
    EXPECT_EQ(T.Table[3].Kind, hkInvalid);  // "11"
    ExpectEveryCodeDecodes({1, 2, 0}, T);
}

TEST(Huffman, LookupWidthIsClampedToTheCodeLengths) {
    DecodeContext C;
    const std::vector<uint8_t> Lengths = {3, 3, 3, 3, 3, 3, 3, 4, 5, 5};
    for (auto [Wanted, Used] : {std::pair{9, 5}, {1, 3}, {4, 4}}) {
        HuffmanTable T;
        ASSERT_EQ(Build(C, Lengths, T, Wanted), hsOk);
        EXPECT_EQ(T.LookupBits, Used);
        ExpectEveryCodeDecodes(Lengths, T);
    }
}

TEST(Huffman, LeavesCarryKindsFromTheSymbolClass) {
    DecodeContext C;
    const std::vector<uint8_t> Lengths = {2, 2, 2, 3, 3};  // symbols 0,1 simple; 2 end; 3,4 with bases
    const uint16_t Bases[] = {77, 99};  // indexed from SimpleCount
    const uint8_t Extras[] = {5, 99};
    HuffmanTable T;
    T.LookupBits = 3;
    ASSERT_EQ(BuildHuffmanTable(C, Lengths.data(), 5, 3, Bases, Extras, T.Table, T.LookupBits), hsOk);
    // Codes: 0->00, 1->01, 2->10, 3->110, 4->111 (read first bit first).
    EXPECT_EQ(T.Table[0b000].Kind, hkLiteral);
    EXPECT_EQ(T.Table[0b010].Kind, hkLiteral);
    EXPECT_EQ(T.Table[0b001].Kind, hkLiteral);  // symbol 2 < 256 is still a literal here
    EXPECT_EQ(T.Table[0b011].Kind, 5);
    EXPECT_EQ(T.Table[0b011].Value, 77);
    EXPECT_EQ(T.Table[0b111].Kind, hkInvalid);
}

TEST(Huffman, SymbolsAtOrAbove256BelowSimpleCountEndTheBlock) {
    DecodeContext C;
    std::vector<uint8_t> Lengths(257, 0);
    Lengths[65] = 1;
    Lengths[256] = 1;
    HuffmanTable T;
    ASSERT_EQ(Build(C, Lengths, T, 9, 257), hsOk);
    EXPECT_EQ(T.Table[0].Kind, hkLiteral);
    EXPECT_EQ(T.Table[1].Kind, hkEndOfBlock);
}

TEST(Huffman, SubTablesDecodeEveryCode) {
    DecodeContext C;
    // The fixed literal/length code with a 7-bit first level: 8- and 9-bit codes go
    // through sub-tables.
    std::vector<uint8_t> Fixed(288);
    for (size_t I = 0; I < 288; ++I) Fixed[I] = I < 144 ? 8 : I < 256 ? 9 : I < 280 ? 7 : 8;
    HuffmanTable T;
    ASSERT_EQ(Build(C, Fixed, T, 7), hsOk);
    ExpectEveryCodeDecodes(Fixed, T);

    std::mt19937 Gen(50);
    for (int Round = 0; Round < 200; ++Round) {
        const unsigned Count = 2 + Gen() % 287;
        const unsigned MaxLength = 9 + Gen() % 8;  // up to 16, as explode uses
        std::vector<uint8_t> Lengths = RandomCompleteLengths(Count, MaxLength, Gen);
        HuffmanTable R;
        const int Lookup = 1 + int(Gen() % 10);
        ASSERT_EQ(Build(C, Lengths, R, Lookup), hsOk);
        ExpectEveryCodeDecodes(Lengths, R);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vrln
