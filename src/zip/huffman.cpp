#include "zip/huffman.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "zip/decode_context.h"

namespace vrln {

namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMaxSymbols = 288;
// A link names its sub-table by a 16-bit offset, so one table holds at most this many
// entries. The decoders' widths and lengths stay far below it (a few thousand entries).
constexpr size_t kMaxTableEntries = size_t{1} << 16;

struct Level {
    uint32_t Table;  // offset of its first entry from the first level
    unsigned Start;  // code bits covered by the levels above
    unsigned Width;
    uint32_t Prefix;  // the low Start bits every code of this table shares
};

constexpr HuftEntry kInvalidEntry = MakeHuftEntry(hkInvalid, 0, 0);

// The low Len bits of Code in reverse order.
inline uint32_t Reversed(uint32_t Code, unsigned Len) {
    static constexpr auto kReversedBytes = [] {
        std::array<uint8_t, 256> table{};
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned bit = 0; bit < 8; ++bit)
                if (i & (1u << bit)) table[i] |= static_cast<uint8_t>(0x80u >> bit);
        return table;
    }();
    const uint32_t reversed16 = uint32_t{kReversedBytes[Code & 0xFF]} << 8 | kReversedBytes[(Code >> 8) & 0xFF];
    return reversed16 >> (16 - Len);
}

// The code after Code among those of length Len, both bit-reversed: the carry runs
// down from bit Len - 1 to the highest clear bit, which it sets; 0 after the last.
inline uint32_t NextCode(uint32_t Code, unsigned Len) {
    const uint32_t open = ~Code & BitMask(Len);
    if (open == 0) return 0;
    const uint32_t bit = 1u << (31 - __builtin_clz(open));
    return (Code & (bit - 1)) | bit;
}

// Symbols 0..Count-1 cut into kRuns runs of neighbours, visited in step (the first of
// each run, then the second of each...), each visit told its run: work that keeps one
// chain per run through memory then runs the chains side by side.
constexpr unsigned kRuns = 4;
template <typename Visit>
void VisitInRuns(unsigned Count, Visit visit) {
    static_assert(kRuns == 4, "the first loop visits four runs");
    const unsigned span = (Count + kRuns - 1) / kRuns;
    // The last run is the shortest; every run has at least this many symbols.
    const unsigned common = Count > (kRuns - 1) * span ? Count - (kRuns - 1) * span : 0;
    unsigned i = 0;
    for (; i < common; ++i) {
        visit(0, i);
        visit(1, span + i);
        visit(2, 2 * span + i);
        visit(3, 3 * span + i);
    }
    for (; i < span; ++i)
        for (unsigned run = 0; run < kRuns; ++run)
            if (run * span + i < Count) visit(run, run * span + i);
}

}  // namespace

int BuildHuffmanTable(DecodeContext& Context, HuffmanStore& Store, const uint8_t* Lengths, unsigned Count,
                      unsigned SimpleCount, const uint16_t* Bases, const uint8_t* Extras, HuffmanTable& Table) {
    Table.Present = false;
    if (Count > kMaxSymbols) return hsOverSubscribed;

    // Counted in runs of neighbouring symbols, each with counts of its own: an
    // increment then waits only for the previous one of its run, and the runs tell
    // where each one's symbols go in the sorted order below. Lengths over the longest
    // allowed are counted in one more slot.
    unsigned runCount[kRuns][kMaxCodeLength + 2] = {};
    VisitInRuns(Count, [&](unsigned run, unsigned symbol) {
        ++runCount[run][std::min<unsigned>(Lengths[symbol], kMaxCodeLength + 1)];
    });
    unsigned lengthCount[kMaxCodeLength + 1] = {};
    for (unsigned r = 0; r < kRuns; ++r) {
        if (runCount[r][kMaxCodeLength + 1] != 0) return hsOverSubscribed;
        for (unsigned l = 0; l <= kMaxCodeLength; ++l) lengthCount[l] += runCount[r][l];
    }
    if (lengthCount[0] == Count) {
        Table.LookupBits = 0;
        return hsOk;
    }

    unsigned shortest = 1;
    while (lengthCount[shortest] == 0) ++shortest;
    unsigned longest = kMaxCodeLength;
    while (lengthCount[longest] == 0) --longest;
    unsigned rootBits = static_cast<unsigned>(std::max(Table.LookupBits, 0));
    if (!Table.KeepWidth) rootBits = std::clamp(rootBits, shortest, longest);
    Table.LookupBits = static_cast<int>(rootBits);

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

    // Symbols ordered by code length, then by symbol number, the unused ones (length
    // 0) last; each run fills places of its own.
    uint16_t sorted[kMaxSymbols];
    unsigned place[kRuns][kMaxCodeLength + 1];
    unsigned next = 0;
    for (unsigned l = 1; l <= kMaxCodeLength + 1; ++l)
        for (unsigned r = 0; r < kRuns; ++r) {
            place[r][l % (kMaxCodeLength + 1)] = next;
            next += runCount[r][l % (kMaxCodeLength + 1)];
        }
    VisitInRuns(Count, [&](unsigned run, unsigned symbol) {
        sorted[place[run][Lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    });

    // The table grows at the end of the store; Entries is the store's memory, taken
    // again whenever the store grows, and base the first level's place in it.
    const size_t base = Store.FUsed;
    HuftEntry* entries = nullptr;
    size_t used = 0;  // entries of this table so far
    // Reserves 2^Width entries behind the table's blocks (left for the caller to write)
    // and returns their offset from the first level.
    auto newBlock = [&](unsigned width) {
        const size_t at = used;
        used += size_t{1} << width;
        if (used > kMaxTableEntries) throw std::bad_alloc();
        if (base + used > Store.FEntries.size())
            Store.FEntries.resize(std::max(base + used, 2 * Store.FEntries.size()));
        entries = Store.FEntries.data() + base;
        return static_cast<uint32_t>(at);
    };
    try {
        Level levels[kMaxCodeLength + 1];
        int depth = 0;
        levels[0] = {newBlock(rootBits), 0, rootBits, 0};

        // Codes no longer than the first level are written once each into the first
        // 2^len entries of the first-level table, which are then doubled for the next
        // length: an entry depends only on the index's low len bits. rootFilled is the
        // length whose 2^rootFilled entries are complete so far.
        unsigned rootFilled = 0;
        auto growRoot = [&](unsigned to) {
            if (rootFilled == 0) rootFilled = std::min(shortest, to);
            for (; rootFilled < to; ++rootFilled)
                std::memcpy(entries + (size_t{1} << rootFilled), entries, sizeof(HuftEntry) << rootFilled);
        };

        // The leaf of the code at Index in Sorted, Bits of which are left to drop at
        // its level.
        auto leafFor = [&](unsigned index, unsigned bits) {
            if (index >= realCodes) return MakeHuftEntry(hkInvalid, bits, 0);
            const unsigned symbol = sorted[index];
            if (symbol < SimpleCount) return MakeHuftEntry(symbol < 256 ? hkLiteral : hkEndOfBlock, bits, symbol);
            const unsigned extra = Extras[symbol - SimpleCount];
            const unsigned drop = Table.ExtrasInBits && extra < hkEndOfBlock ? bits + extra : bits;
            return MakeHuftEntry(extra, drop, Bases[symbol - SimpleCount]);
        };

        unsigned index = 0;  // position in Sorted; at RealCodes and beyond: dummy codes
        unsigned len = shortest;
        // Codes that end in the first level, most of them: one entry each, at the code
        // read first bit first. They are counted in canonical order, where the next
        // code is one more, so that no code waits for the one before.
        uint32_t canonical = 0;
        for (; len <= std::min(longest, rootBits); ++len, canonical <<= 1) {
            growRoot(len);
            for (unsigned leftOfLen = lengthCount[len]; leftOfLen > 0; --leftOfLen, ++index, ++canonical)
                entries[Reversed(canonical, len)] = leafFor(index, len);
        }
        growRoot(rootBits);  // the whole first level, before links go in
        // The current code, bit-reversed (first-read bit lowest).
        uint32_t code = len <= longest ? Reversed(canonical, len) : 0;
        // Longer codes, through sub-tables.
        for (; len <= longest; ++len) {
            for (unsigned leftOfLen = lengthCount[len]; leftOfLen > 0; --leftOfLen, ++index) {
                // Back out of sub-tables this code does not belong to.
                while (depth > 0 && (code & BitMask(levels[depth].Start)) != levels[depth].Prefix) --depth;

                // Open sub-tables until this code ends inside the current level.
                while (len > levels[depth].Start + levels[depth].Width) {
                    const Level parent = levels[depth];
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
                    const uint32_t sub = newBlock(width);
                    std::fill_n(entries + sub, size_t{1} << width, kInvalidEntry);
                    entries[parent.Table + ((code >> parent.Start) & BitMask(parent.Width))] =
                        MakeHuftEntry(16 + width, parent.Width, sub);
                    ++depth;
                    levels[depth] = {sub, start, width, code & BitMask(start)};
                }

                const Level& cur = levels[depth];
                const unsigned bits = len - cur.Start;
                const HuftEntry leaf = leafFor(index, bits);
                HuftEntry* const table = entries + cur.Table;
                for (uint32_t i = (code >> cur.Start) & BitMask(bits); i < (1u << cur.Width); i += 1u << bits)
                    table[i] = leaf;
                code = NextCode(code, len);
            }
        }
    } catch (const std::bad_alloc&) {
        if (Context.ShowError) Context.ShowError("*** inflate out of memory ***", "Error");
        return hsOutOfMemory;
    }

    Store.FUsed = base + used;
    Table.Offset = static_cast<uint32_t>(base);
    Table.Present = true;
    return (left != 0 && longest != 1) ? hsIncomplete : hsOk;
}

}  // namespace vrln
