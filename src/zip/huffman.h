// Multi-level Huffman decoding tables, shared by inflate and explode.
//
// A table is indexed by the next bits of the input, first-arriving bit lowest. An
// entry is a leaf (a literal, the end-of-block code, or a length/distance base with
// its extra-bit count), a link to a sub-table for the next Kind - 16 bits, or an
// invalid code. The tables a decoder uses together live one after the other in a
// HuffmanStore that the decoding context keeps for the whole run, so building the
// tables of a block allocates nothing once the store has grown to its working size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrln {

class DecodeContext;

enum : uint8_t {
    hkEndOfBlock = 15,
    hkLiteral = 16,
    hkInvalid = 99,
    // 0..13: leaf with that many extra bits; 17..32: link to a (Kind - 16)-bit sub-table.
};

// An entry packed into one 32-bit word, so that a decoder reads it with one load:
// bits to drop in the low byte (remaining code length for a leaf, plus its extra bits
// in a table built with ExtrasInBits; the table's width for a link), Kind in the
// second byte and Value in the high half (literal byte, symbol, length/distance base,
// or for a link the sub-table's offset from the first level of its table).
using HuftEntry = uint32_t;
constexpr HuftEntry MakeHuftEntry(unsigned Kind, unsigned Bits, unsigned Value) {
    return Bits | Kind << 8 | Value << 16;
}
constexpr unsigned HuftBits(HuftEntry E) { return E & 0xFF; }
constexpr unsigned HuftKind(HuftEntry E) { return (E >> 8) & 0xFF; }
constexpr unsigned HuftValue(HuftEntry E) { return E >> 16; }

// Status values of the table builder and of inflate's block decoders.
constexpr int hsOk = 0;
constexpr int hsIncomplete = 1;      // also "bad data" for the block decoders
constexpr int hsOverSubscribed = 2;  // also "bad block type"
constexpr int hsOutOfMemory = 3;

// The extra bits of a leaf built with ExtrasInBits, from the bits as they stood
// before the leaf was dropped: they follow its code, at the top of its bits to drop.
constexpr uint32_t HuftExtraValue(uint64_t BitsBefore, HuftEntry Leaf) {
    return (static_cast<uint32_t>(BitsBefore) & ((1u << HuftBits(Leaf)) - 1)) >> (HuftBits(Leaf) - HuftKind(Leaf));
}

// Where a built table lies in its store.
struct HuffmanTable {
    int LookupBits = 0;  // the wanted first-level width in, the width used out
    // In: a leaf's bits to drop include its extra bits, so a decoder drops code and
    // extra bits in one step (inflate, whose extra bits follow the code unchanged).
    bool ExtrasInBits = false;
    // In: the first level is LookupBits wide even where every code is shorter, so a
    // decoder may index it with a fixed mask.
    bool KeepWidth = false;
    bool Present = false;  // false when every length was 0 or the build failed
    uint32_t Offset = 0;   // of the first level, in entries
};

// Room for the tables of one block (or one explode member). Clear makes it empty for
// the next set of tables; its memory is kept.
class HuffmanStore {
public:
    void Clear() { FUsed = 0; }
    // The first level of a present table. Valid until the next build into this store.
    const HuftEntry* Root(const HuffmanTable& Table) const { return FEntries.data() + Table.Offset; }

private:
    friend int BuildHuffmanTable(DecodeContext&, HuffmanStore&, const uint8_t*, unsigned, unsigned, const uint16_t*,
                                 const uint8_t*, HuffmanTable&);
    std::vector<HuftEntry> FEntries;
    size_t FUsed = 0;
};

// Builds, behind the tables already in Store, the decoding table for Count code
// lengths (0 to 16 each). Symbols below SimpleCount are literals (below 256) or the
// end-of-block code; the others take Bases/Extras at symbol - SimpleCount. No table
// is present when every length is 0. Returns hsOk, hsIncomplete (usable; a single
// code of length 1 counts as complete), hsOverSubscribed (no table) or hsOutOfMemory
// (no table; reported through the context's ShowError).
int BuildHuffmanTable(DecodeContext& Context, HuffmanStore& Store, const uint8_t* Lengths, unsigned Count,
                      unsigned SimpleCount, const uint16_t* Bases, const uint8_t* Extras, HuffmanTable& Table);

}  // namespace vrln
