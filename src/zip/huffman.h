// Multi-level Huffman decoding tables, shared by inflate and explode.
//
// A table is indexed by the next bits of the input, first-arriving bit lowest. An
// entry is a leaf (a literal, the end-of-block code, or a length/distance base with
// its extra-bit count), a link to a sub-table for the next Kind - 16 bits, or an
// invalid code. Each table block is allocated with one hidden entry in front whose
// Link chains the blocks of one code, so the whole code is freed by following it.
#pragma once

#include <cstdint>

namespace vrln {

class DecodeContext;

enum : uint8_t {
    hkEndOfBlock = 15,
    hkLiteral = 16,
    hkInvalid = 99,
    // 0..13: leaf with that many extra bits; 17..32: link to a (Kind - 16)-bit sub-table.
};

// Plain data, so that a table block is allocated without touching its entries: the
// builder writes every one of them.
struct HuftEntry {
    uint8_t Kind;
    uint8_t Bits;    // bits to drop: remaining code length (leaf) or table width (link)
    uint16_t Value;  // literal byte, symbol, or length/distance base
    HuftEntry* Link;
};

// Status values of the table builder and of inflate's block decoders.
constexpr int hsOk = 0;
constexpr int hsIncomplete = 1;      // also "bad data" for the block decoders
constexpr int hsOverSubscribed = 2;  // also "bad block type"
constexpr int hsOutOfMemory = 3;

// Builds the decoding table for Count code lengths (0 to 16 each). Symbols below
// SimpleCount are literals (below 256) or the end-of-block code; the others take
// Bases/Extras at symbol - SimpleCount. LookupBits is the wanted first-level width
// in, the width used out. Table is null when every length is 0. Returns hsOk,
// hsIncomplete (usable; a single code of length 1 counts as complete),
// hsOverSubscribed (no table) or hsOutOfMemory (no table; reported through the
// context's ShowError).
int BuildHuffmanTable(DecodeContext& Context, const uint8_t* Lengths, unsigned Count, unsigned SimpleCount,
                      const uint16_t* Bases, const uint8_t* Extras, HuftEntry*& Table, int& LookupBits);

// Frees every block of the table's chain; Table is null afterwards.
int FreeHuffmanTable(HuftEntry*& Table);

// Owns a table for the length of a scope.
class HuffmanTable {
public:
    HuffmanTable() = default;
    HuffmanTable(const HuffmanTable&) = delete;
    HuffmanTable& operator=(const HuffmanTable&) = delete;
    ~HuffmanTable() { FreeHuffmanTable(Table); }

    HuftEntry* Table = nullptr;
    int LookupBits = 0;
};

}  // namespace vrln
