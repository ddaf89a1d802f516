// Explode (method 6): a 4K or 8K sliding dictionary with two or three Shannon-Fano
// trees. The trees come first, as run-length coded code lengths read byte by byte;
// the decoding tables are built by the shared Huffman table builder, and since this
// method sends its codes with every bit inverted, lookups index them with the
// complement of the input bits.
//
// General-purpose flag bit 1 selects the 8K dictionary (7 raw low distance bits, else
// 6), bit 2 the literal tree (minimum match 3; without it literals are raw bytes and
// the minimum match is 2).

#include <array>

#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/huffman.h"
#include "zip/window_copy.h"

namespace vrln {
namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr unsigned kLiteralCount = 256;
constexpr unsigned kTreeCount = 64;
constexpr int kBadTreeDescription = 4;
// A member larger than this gets a wider first-level distance table.
constexpr int32_t kLargeMember = 200000;

template <uint16_t First, uint16_t Step>
constexpr std::array<uint16_t, kTreeCount> BaseTable() {
    std::array<uint16_t, kTreeCount> t{};
    for (unsigned s = 0; s < kTreeCount; ++s) t[s] = uint16_t(First + Step * s);
    return t;
}

constexpr auto kLengthBases3 = BaseTable<3, 1>();  // with the literal tree
constexpr auto kLengthBases2 = BaseTable<2, 1>();  // without it
constexpr auto kDistanceBases8K = BaseTable<1, 128>();
constexpr auto kDistanceBases4K = BaseTable<1, 64>();
// Only length symbol 63 has extra bits: 8 of them. The distance tree shares the table.
constexpr auto kExtraBits = [] {
    std::array<uint8_t, kTreeCount> t{};
    t[kTreeCount - 1] = 8;
    return t;
}();

// Reads one tree description: a count byte, then runs of (length, repeat) nibbles.
// Returns 0, or kBadTreeDescription unless exactly Count lengths were given.
int ReadTreeLengths(DecodeContext& context, uint8_t* lengths, unsigned count) {
    context.ReadInputByte();
    unsigned runs = unsigned(context.LastInputByte & 0xFF) + 1;
    unsigned filled = 0;
    while (runs-- > 0) {
        context.ReadInputByte();
        const unsigned b = context.LastInputByte & 0xFF;
        const uint8_t length = uint8_t((b & 0x0F) + 1);
        const unsigned repeat = (b >> 4) + 1;
        if (filled + repeat > count) return kBadTreeDescription;
        for (unsigned i = 0; i < repeat; ++i) lengths[filled++] = length;
    }
    return filled == count ? 0 : kBadTreeDescription;
}

int ReadTree(DecodeContext& context, unsigned count, const uint16_t* bases, HuffmanTable& tree, int width) {
    uint8_t lengths[kLiteralCount];
    const int status = ReadTreeLengths(context, lengths, count);
    if (status != 0) return status;
    tree.LookupBits = width;
    const unsigned simpleCount = bases ? 0 : count;
    return BuildHuffmanTable(context, context.Tables, lengths, count, simpleCount, bases,
                             bases ? kExtraBits.data() : nullptr, tree);
}

class ExplodeBits {
public:
    explicit ExplodeBits(DecodeContext& context) : FContext(context) {}

    uint32_t Take(unsigned n) {
        FContext.NeedBits(n, FBits, FCount);
        const uint32_t v = FBits & BitMask(n);
        DecodeContext::DropBits(n, FBits, FCount);
        return v;
    }

    // The leaf for the next inverted code; false on an invalid code.
    bool Decode(const HuftEntry* table, unsigned width, HuftEntry& leaf) {
        FContext.NeedBits(width, FBits, FCount);
        HuftEntry e = table[~FBits & BitMask(width)];
        while (HuftKind(e) > hkLiteral) {
            if (HuftKind(e) == hkInvalid) return false;
            DecodeContext::DropBits(HuftBits(e), FBits, FCount);
            width = HuftKind(e) - hkLiteral;
            FContext.NeedBits(width, FBits, FCount);
            e = table[HuftValue(e) + (~FBits & BitMask(width))];
        }
        DecodeContext::DropBits(HuftBits(e), FBits, FCount);
        leaf = e;
        return true;
    }

private:
    DecodeContext& FContext;
    uint32_t FBits = 0;
    uint16_t FCount = 0;
};

// A built tree, ready for lookups.
struct Tree {
    const HuftEntry* Root;
    unsigned Width;
};

// The decoding loop of both variants (Literals is null without the literal tree).
// Returns false when it stopped on an invalid code, with the window left unflushed.
bool DecodeMember(DecodeContext& context, unsigned dictionaryBits, const Tree* literals, const Tree& lengths,
                  const Tree& distances) {
    ExplodeBits in(context);
    int64_t remaining = context.ExpectedSize;
    uint32_t w = 0;
    bool firstPass = true;
    while (remaining > 0 && !context.InputOverrun()) {
        if (in.Take(1)) {
            uint8_t literal;
            if (literals) {
                HuftEntry e;
                if (!in.Decode(literals->Root, literals->Width, e)) return false;
                literal = uint8_t(HuftValue(e));
            } else {
                literal = uint8_t(in.Take(8));
            }
            --remaining;
            PutWindowByte<kWindowSize>(context, w, literal, firstPass);
            continue;
        }
        const uint32_t low = in.Take(dictionaryBits);
        HuftEntry distance, length;
        if (!in.Decode(distances.Root, distances.Width, distance)) return false;
        if (!in.Decode(lengths.Root, lengths.Width, length)) return false;
        uint32_t count = HuftValue(length);
        if (HuftKind(length) != 0) count += in.Take(HuftKind(length));
        // A final match longer than what is left is copied whole; the context's size
        // guard catches the overshoot.
        remaining -= count;
        CopyWindowMatch<kWindowSize>(context, w, low + HuftValue(distance), count, firstPass);
    }
    context.FlushWindow(int32_t(w));
    return true;
}

}  // namespace

void Explode(DecodeContext& Context) {
    const bool largeDictionary = (Context.Flags & 2) != 0;
    const bool literalTree = (Context.Flags & 4) != 0;
    const int distanceWidth = Context.CompressedLeft > kLargeMember ? 8 : 7;

    Context.Tables.Clear();
    HuffmanTable literals, lengths, distances;
    if (literalTree && ReadTree(Context, kLiteralCount, nullptr, literals, 9) != 0) return;
    if (ReadTree(Context, kTreeCount, literalTree ? kLengthBases3.data() : kLengthBases2.data(), lengths, 7) != 0)
        return;
    if (ReadTree(Context, kTreeCount, largeDictionary ? kDistanceBases8K.data() : kDistanceBases4K.data(), distances,
                 distanceWidth) != 0)
        return;

    // Every tree is present: each has at least one length of 1 or more.
    const auto tree = [&Context](const HuffmanTable& table) {
        return Tree{Context.Tables.Root(table), unsigned(table.LookupBits)};
    };
    const Tree literalLookup = literalTree ? tree(literals) : Tree{};
    DecodeMember(Context, largeDictionary ? 7 : 6, literalTree ? &literalLookup : nullptr, tree(lengths),
                 tree(distances));
    Context.FlushOutput();
}

}  // namespace vrln
