#include "zip/huffman.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zip/decode_context.h"

namespace vrln {

namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMaxSymbols = 288;

struct Level {
    HuftEntry* Table;  // first entry (behind the hidden chain entry)
    unsigned Start;    // code bits covered by the levels above
    unsigned Width;
    uint32_t Prefix;  // the low Start bits every code of this table shares
};

constexpr HuftEntry kInvalidEntry{hkInvalid, 0, 0, nullptr};

// Allocates a table block of 2^Width entries plus the hidden chain entry, appends it
// to the chain and returns its first entry. The entries are left for the caller to
// write.
HuftEntry* NewBlock(unsigned width, HuftEntry**& chainTail) {
    HuftEntry* block = new HuftEntry[(size_t{1} << width) + 1];
    block->Link = nullptr;
    *chainTail = block + 1;
    chainTail = &block->Link;
    return block + 1;
}

}  // namespace

int BuildHuffmanTable(DecodeContext& Context, const uint8_t* Lengths, unsigned Count, unsigned SimpleCount,
                      const uint16_t* Bases, const uint8_t* Extras, HuftEntry*& Table, int& LookupBits) {
    Table = nullptr;
    if (Count > kMaxSymbols) return hsOverSubscribed;

    unsigned lengthCount[kMaxCodeLength + 1] = {};
    for (unsigned i = 0; i < Count; ++i) {
        if (Lengths[i] > kMaxCodeLength) return hsOverSubscribed;
        ++lengthCount[Lengths[i]];
    }
    if (lengthCount[0] == Count) {
        LookupBits = 0;
        return hsOk;
    }

    unsigned shortest = 1;
    while (lengthCount[shortest] == 0) ++shortest;
    unsigned longest = kMaxCodeLength;
    while (lengthCount[longest] == 0) --longest;
    unsigned rootBits = static_cast<unsigned>(std::max(LookupBits, 0));
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    LookupBits = static_cast<int>(rootBits);

    // Kraft check; the code space left over becomes dummy codes of the longest length.
    int left = 1 << shortest;
    for (unsigned j = shortest; j < longest; ++j) {
        left -= static_cast<int>(lengthCount[j]);
        if (left < 0) return hsOverSubscribed;
        left <<= 1;
    }
    left -= static_cast<int>(lengthCount[longest]);
    if (left < 0) return hsOverSubscribed;
    const unsigned realCodes = Count - lengthCount[0];
    lengthCount[longest] += static_cast<unsigned>(left);

    // Symbols ordered by code length, then by symbol number.
    uint16_t sorted[kMaxSymbols];
    unsigned offset[kMaxCodeLength + 2] = {};
    for (unsigned l = 1; l <= kMaxCodeLength; ++l)
        offset[l + 1] = offset[l] + (l == longest ? lengthCount[l] - static_cast<unsigned>(left) : lengthCount[l]);
    for (unsigned i = 0; i < Count; ++i)
        if (Lengths[i] != 0) sorted[offset[Lengths[i]]++] = static_cast<uint16_t>(i);

    HuftEntry* first = nullptr;
    HuftEntry** chainTail = &first;
    try {
        Level levels[kMaxCodeLength + 1];
        int depth = 0;
        levels[0] = {NewBlock(rootBits, chainTail), 0, rootBits, 0};

        // Codes no longer than the first level are written once each into the first
        // 2^len entries of the first-level table, which are then doubled for the next
        // length: an entry depends only on the index's low len bits. rootFilled is the
        // length whose 2^rootFilled entries are complete so far.
        HuftEntry* const root = levels[0].Table;
        unsigned rootFilled = 0;
        auto growRoot = [&](unsigned to) {
            if (rootFilled == 0) rootFilled = std::min(shortest, to);
            for (; rootFilled < to; ++rootFilled)
                std::memcpy(root + (size_t{1} << rootFilled), root, sizeof(HuftEntry) << rootFilled);
        };

        uint32_t code = 0;   // the current code, bit-reversed (first-read bit lowest)
        unsigned index = 0;  // position in Sorted; at RealCodes and beyond: dummy codes
        for (unsigned len = shortest; len <= longest; ++len) {
            growRoot(std::min(len, rootBits));
            for (unsigned leftOfLen = lengthCount[len]; leftOfLen > 0; --leftOfLen, ++index) {
                // Back out of sub-tables this code does not belong to.
                while (depth > 0 && (code & BitMask(levels[depth].Start)) != levels[depth].Prefix) --depth;

                // Open sub-tables until this code ends inside the current level.
                while (len > levels[depth].Start + levels[depth].Width) {
                    const Level& parent = levels[depth];
                    const unsigned start = parent.Start + parent.Width;
                    const unsigned limit = std::min(rootBits, longest - start);
                    unsigned width = len - start;
                    uint32_t free = 1u << width;
                    if (free > leftOfLen) {
                        // Widen while the codes still to come leave room at the next length.
                        free -= leftOfLen;
                        unsigned l = len;
                        while (++width < limit) {
                            free <<= 1;
                            if (free <= lengthCount[++l]) break;
                            free -= lengthCount[l];
                        }
                    }
                    HuftEntry* sub = NewBlock(width, chainTail);
                    std::fill_n(sub, size_t{1} << width, kInvalidEntry);
                    HuftEntry& linkEntry = parent.Table[(code >> parent.Start) & BitMask(parent.Width)];
                    linkEntry.Kind = static_cast<uint8_t>(16 + width);
                    linkEntry.Bits = static_cast<uint8_t>(parent.Width);
                    linkEntry.Value = 0;
                    linkEntry.Link = sub;
                    ++depth;
                    levels[depth] = {sub, start, width, code & BitMask(start)};
                }

                HuftEntry leaf = kInvalidEntry;
                const Level& cur = levels[depth];
                leaf.Bits = static_cast<uint8_t>(len - cur.Start);
                if (index < realCodes) {
                    const unsigned symbol = sorted[index];
                    if (symbol < SimpleCount) {
                        leaf.Kind = symbol < 256 ? hkLiteral : hkEndOfBlock;
                        leaf.Value = static_cast<uint16_t>(symbol);
                    } else {
                        leaf.Kind = Extras[symbol - SimpleCount];
                        leaf.Value = Bases[symbol - SimpleCount];
                    }
                }
                if (depth == 0) {
                    root[code & BitMask(len)] = leaf;
                } else {
                    const unsigned step = 1u << leaf.Bits;
                    for (uint32_t i = (code >> cur.Start) & BitMask(leaf.Bits); i < (1u << cur.Width); i += step)
                        cur.Table[i] = leaf;
                }

                // Next code of this length, counted in bit-reversed form.
                uint32_t bit = 1u << (len - 1);
                while (code & bit) bit >>= 1;
                code = bit != 0 ? (code & (bit - 1)) | bit : 0;
            }
        }
    } catch (const std::bad_alloc&) {
        FreeHuffmanTable(first);
        if (Context.ShowError) Context.ShowError("*** inflate out of memory ***", "Error");
        return hsOutOfMemory;
    }

    Table = first;
    return (left != 0 && longest != 1) ? hsIncomplete : hsOk;
}

int FreeHuffmanTable(HuftEntry*& Table) {
    HuftEntry* block = Table;
    while (block != nullptr) {
        HuftEntry* hidden = block - 1;
        HuftEntry* next = hidden->Link;
        delete[] hidden;
        block = next;
    }
    Table = nullptr;
    return hsOk;
}

}  // namespace vrln
