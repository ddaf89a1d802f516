#include "zip/huffman.h"

#include <algorithm>
#include <new>

#include "zip/decode_context.h"

namespace vrln {

namespace {

constexpr unsigned MaxCodeLength = 16;
constexpr unsigned MaxSymbols = 288;

struct Level {
    HuftEntry* Table;  // first entry (behind the hidden chain entry)
    unsigned Start;    // code bits covered by the levels above
    unsigned Width;
    uint32_t Prefix;   // the low Start bits every code of this table shares
};

// Allocates a table block of 2^Width entries plus the hidden chain entry, appends it
// to the chain and returns its first entry.
HuftEntry* NewBlock(unsigned Width, HuftEntry**& ChainTail) {
    HuftEntry* Block = new HuftEntry[(size_t{1} << Width) + 1];
    *ChainTail = Block + 1;
    ChainTail = &Block->Link;
    return Block + 1;
}

}  // namespace

int BuildHuffmanTable(DecodeContext& Context, const uint8_t* Lengths, unsigned Count,
                      unsigned SimpleCount, const uint16_t* Bases, const uint8_t* Extras,
                      HuftEntry*& Table, int& LookupBits) {
    Table = nullptr;
    if (Count > MaxSymbols) return hsOverSubscribed;

    unsigned LengthCount[MaxCodeLength + 1] = {};
    for (unsigned I = 0; I < Count; ++I) {
        if (Lengths[I] > MaxCodeLength) return hsOverSubscribed;
        ++LengthCount[Lengths[I]];
    }
    if (LengthCount[0] == Count) {
        LookupBits = 0;
        return hsOk;
    }

    unsigned Shortest = 1;
    while (LengthCount[Shortest] == 0) ++Shortest;
    unsigned Longest = MaxCodeLength;
    while (LengthCount[Longest] == 0) --Longest;
    unsigned RootBits = static_cast<unsigned>(std::max(LookupBits, 0));
    if (RootBits < Shortest) RootBits = Shortest;
    if (RootBits > Longest) RootBits = Longest;
    LookupBits = static_cast<int>(RootBits);

    // Kraft check; the code space left over becomes dummy codes of the longest length.
    int Left = 1 << Shortest;
    for (unsigned J = Shortest; J < Longest; ++J) {
        Left -= static_cast<int>(LengthCount[J]);
        if (Left < 0) return hsOverSubscribed;
        Left <<= 1;
    }
    Left -= static_cast<int>(LengthCount[Longest]);
    if (Left < 0) return hsOverSubscribed;
    const unsigned RealCodes = Count - LengthCount[0];
    LengthCount[Longest] += static_cast<unsigned>(Left);

    // Symbols ordered by code length, then by symbol number.
    uint16_t Sorted[MaxSymbols];
    unsigned Offset[MaxCodeLength + 2] = {};
    for (unsigned L = 1; L <= MaxCodeLength; ++L)
        Offset[L + 1] = Offset[L] + (L == Longest ? LengthCount[L] - static_cast<unsigned>(Left) : LengthCount[L]);
    for (unsigned I = 0; I < Count; ++I)
        if (Lengths[I] != 0) Sorted[Offset[Lengths[I]]++] = static_cast<uint16_t>(I);

    HuftEntry* First = nullptr;
    HuftEntry** ChainTail = &First;
    try {
        Level Levels[MaxCodeLength + 1];
        int Depth = 0;
        Levels[0] = {NewBlock(RootBits, ChainTail), 0, RootBits, 0};

        uint32_t Code = 0;  // the current code, bit-reversed (first-read bit lowest)
        unsigned Index = 0;  // position in Sorted; at RealCodes and beyond: dummy codes
        for (unsigned Len = Shortest; Len <= Longest; ++Len) {
            for (unsigned LeftOfLen = LengthCount[Len]; LeftOfLen > 0; --LeftOfLen, ++Index) {
                // Back out of sub-tables this code does not belong to.
                while (Depth > 0 && (Code & BitMask(Levels[Depth].Start)) != Levels[Depth].Prefix) --Depth;

                // Open sub-tables until this code ends inside the current level.
                while (Len > Levels[Depth].Start + Levels[Depth].Width) {
                    const Level& Parent = Levels[Depth];
                    const unsigned Start = Parent.Start + Parent.Width;
                    const unsigned Limit = std::min(RootBits, Longest - Start);
                    unsigned Width = Len - Start;
                    uint32_t Free = 1u << Width;
                    if (Free > LeftOfLen) {
                        // Widen while the codes still to come leave room at the next length.
                        Free -= LeftOfLen;
                        unsigned L = Len;
                        while (++Width < Limit) {
                            Free <<= 1;
                            if (Free <= LengthCount[++L]) break;
                            Free -= LengthCount[L];
                        }
                    }
                    HuftEntry* Sub = NewBlock(Width, ChainTail);
                    HuftEntry& LinkEntry = Parent.Table[(Code >> Parent.Start) & BitMask(Parent.Width)];
                    LinkEntry.Kind = static_cast<uint8_t>(16 + Width);
                    LinkEntry.Bits = static_cast<uint8_t>(Parent.Width);
                    LinkEntry.Value = 0;
                    LinkEntry.Link = Sub;
                    ++Depth;
                    Levels[Depth] = {Sub, Start, Width, Code & BitMask(Start)};
                }

                HuftEntry Leaf;
                const Level& Cur = Levels[Depth];
                Leaf.Bits = static_cast<uint8_t>(Len - Cur.Start);
                if (Index < RealCodes) {
                    const unsigned Symbol = Sorted[Index];
                    if (Symbol < SimpleCount) {
                        Leaf.Kind = Symbol < 256 ? hkLiteral : hkEndOfBlock;
                        Leaf.Value = static_cast<uint16_t>(Symbol);
                    } else {
                        Leaf.Kind = Extras[Symbol - SimpleCount];
                        Leaf.Value = Bases[Symbol - SimpleCount];
                    }
                }
                const unsigned Step = 1u << Leaf.Bits;
                for (uint32_t I = (Code >> Cur.Start) & BitMask(Leaf.Bits); I < (1u << Cur.Width); I += Step)
                    Cur.Table[I] = Leaf;

                // Next code of this length, counted in bit-reversed form.
                uint32_t Bit = 1u << (Len - 1);
                while (Code & Bit) Bit >>= 1;
                Code = Bit != 0 ? (Code & (Bit - 1)) | Bit : 0;
            }
        }
    } catch (const std::bad_alloc&) {
        FreeHuffmanTable(First);
        if (Context.ShowError) Context.ShowError("*** inflate out of memory ***", "Error");
        return hsOutOfMemory;
    }

    Table = First;
    return (Left != 0 && Longest != 1) ? hsIncomplete : hsOk;
}

int FreeHuffmanTable(HuftEntry*& Table) {
    HuftEntry* Block = Table;
    while (Block != nullptr) {
        HuftEntry* Hidden = Block - 1;
        HuftEntry* Next = Hidden->Link;
        delete[] Hidden;
        Block = Next;
    }
    Table = nullptr;
    return hsOk;
}

}  // namespace vrln
