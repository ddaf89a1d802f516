// DEFLATE decoding (RFC 1951) for one member on the decoding context.
//
// The bit discipline is the context's (bits are taken only when needed, the last byte is
// supplied again past the end of the member's data), but the bits live in a 64-bit
// register that is topped up eight bytes at a time straight from the input block
// whenever the block holds enough bytes; byte-wise reads through the context, with their
// refills, message dispatch and next-disk handling, happen only at block boundaries.
// Both paths deliver the same bits, so the decoded bytes, the statuses and the events
// do not depend on which one ran.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/huffman.h"
#include "zip/zip_errors.h"

namespace vrln {

namespace {

// Output leaves in blocks of 32768 bytes, as full windows would; the window is a ring
// of two such blocks, so the bytes ahead of the write position are always more than
// the longest distance old and a copy may write a little past its end.
constexpr uint32_t kBlock = DecodeBlockSize;
constexpr uint32_t kRingSize = InflateRingSize;
constexpr uint32_t kOvershoot = 32;
static_assert(kRingSize == 2 * kBlock, "the ring holds two output blocks");

// Literal/length symbols 257..285, then 286 and 287 which decode as invalid.
constexpr uint16_t kLengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                       35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t kLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t kDistanceBases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// First-level widths of the literal/length and distance tables, the same for every
// block so that the decoding loop masks the bits with constants.
constexpr unsigned kLiteralBits = 11;
constexpr unsigned kDistanceBits = 8;

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct InputOverrun {};

class Inflater {
public:
    explicit Inflater(DecodeContext& context) : C(context), Window(context.WindowBuffer) {}

    void Run() {
        try {
            for (;;) {
                bool last = false;
                if (InflateBlock(last) != hsOk) return;  // the window is not flushed
                if (last) break;
            }
        } catch (const InputOverrun&) {
            return;
        }
        C.StreamEnded = true;
        C.UnusedInputBytes = static_cast<int32_t>(Count / 8);
        C.FlushWindowAndOutput(static_cast<int32_t>(W & ~(kBlock - 1)), static_cast<int32_t>(W & (kBlock - 1)));
    }

private:
    DecodeContext& C;
    uint8_t* const Window;
    uint64_t Bits = 0;
    unsigned Count = 0;
    uint32_t W = 0;

    uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(Bits) & BitMask(n); }
    void Drop(unsigned n) {
        Bits >>= n;
        Count -= n;
    }
    void Need(unsigned n) {
        if (Count < n) Fill(n);
    }
    // Keeps at least 48 bits (a length and distance with all their extra bits) in the
    // register when the input block allows it without a refill.
    void Prefetch() {
        if (Count < 48 && C.InputAvailable >= 8 && C.CompressedLeft >= 8) Bulk();
    }

    void Bulk() {
        uint64_t v;
        std::memcpy(&v, C.InputCursor, 8);
        const unsigned take = (63 - Count) >> 3;
        Bits |= v << Count;
        Count += take * 8;
        Bits &= ~uint64_t{0} >> (64 - Count);
        C.InputCursor += take;
        C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - take);
        C.CompressedLeft -= static_cast<int32_t>(take);
        C.LastInputByte = C.InputCursor[-1];
    }

    void Fill(unsigned n) {
        if (C.InputAvailable >= 8 && C.CompressedLeft >= 8) {
            Bulk();
            return;
        }
        while (Count < n) {
            C.ReadInputByte();
            if (C.InputOverrun()) throw InputOverrun{};
            Bits |= static_cast<uint64_t>(C.LastInputByte) << Count;
            Count += 8;
        }
    }

    // Where the output block that W is in ends.
    uint32_t BlockEnd() const { return (W | (kBlock - 1)) + 1; }
    void PutByte(uint8_t byte) {
        Window[W++] = byte;
        if ((W & (kBlock - 1)) == 0) FlushBlock();
    }
    // Called when W has just reached the end of a block.
    void FlushBlock() {
        C.FlushWindowAt(static_cast<int32_t>(W - kBlock), static_cast<int32_t>(kBlock));
        if (W == kRingSize) W = 0;
    }

    int InflateBlock(bool& last) {
        Need(1);
        last = Peek(1) != 0;
        Drop(1);
        Need(2);
        const uint32_t type = Peek(2);
        Drop(2);
        if (type == 3) return hsOverSubscribed;
        try {
            if (type == 0) return InflateStored();
            if (type == 1) return InflateFixed();
            return InflateDynamic();
        } catch (const EBiggerThanUncompressed&) {
            return hsIncomplete;  // more data than declared: damage, judged by the CRC
        } catch (const ETruncatedMember&) {
            return hsIncomplete;  // the archive ends inside the member
        }
    }

    int InflateStored() {
        Drop(Count % 8);
        Need(16);
        uint32_t length = Peek(16);
        Drop(16);
        Need(16);
        if ((~Peek(16) & 0xFFFF) != length) return hsIncomplete;
        Drop(16);
        while (length > 0) {
            if (Count == 0 && C.InputAvailable > 0 && C.CompressedLeft > 0) {
                // Byte-aligned and the register is empty: copy straight from the input block.
                uint32_t n = std::min<uint32_t>(length, C.InputAvailable);
                n = static_cast<uint32_t>(std::min<int64_t>(n, C.CompressedLeft));
                n = std::min<uint32_t>(n, BlockEnd() - W);
                std::memcpy(Window + W, C.InputCursor, n);
                C.InputCursor += n;
                C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - n);
                C.CompressedLeft -= static_cast<int32_t>(n);
                C.LastInputByte = C.InputCursor[-1];
                W += n;
                length -= n;
                if ((W & (kBlock - 1)) == 0) FlushBlock();
                continue;
            }
            Need(8);
            PutByte(static_cast<uint8_t>(Peek(8)));
            Drop(8);
            --length;
        }
        return hsOk;
    }

    int InflateFixed() {
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        C.Tables.Clear();
        HuffmanTable literal = DecodingTable(kLiteralBits);
        int status = BuildHuffmanTable(C, C.Tables, lengths, 288, 257, kLengthBases, kLengthExtras, literal);
        if (status != hsOk) return status;

        std::memset(lengths, 5, 30);
        HuffmanTable distance = DecodingTable(kDistanceBits);
        status = BuildHuffmanTable(C, C.Tables, lengths, 30, 0, kDistanceBases, kDistanceExtras, distance);
        if (status > hsIncomplete) return status;  // incomplete is normal for this code

        return DecodeCodes(literal, distance);
    }

    // A literal/length or distance table as the decoding loops read it.
    static HuffmanTable DecodingTable(unsigned width) {
        HuffmanTable table;
        table.LookupBits = static_cast<int>(width);
        table.KeepWidth = true;
        table.ExtrasInBits = true;
        return table;
    }

    int InflateDynamic() {
        Need(5);
        const unsigned literalCount = 257 + Peek(5);
        Drop(5);
        Need(5);
        const unsigned distanceCount = 1 + Peek(5);
        Drop(5);
        Need(4);
        const unsigned codeLengthCount = 4 + Peek(4);
        Drop(4);
        if (literalCount > 286 || distanceCount > 30) return hsIncomplete;

        uint8_t lengths[286 + 30] = {};
        for (unsigned i = 0; i < codeLengthCount; ++i) {
            Need(3);
            lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Peek(3));
            Drop(3);
        }
        for (unsigned i = codeLengthCount; i < 19; ++i) lengths[kCodeLengthOrder[i]] = 0;

        const unsigned total = literalCount + distanceCount;
        {
            C.Tables.Clear();
            HuffmanTable codeLengths;
            codeLengths.LookupBits = 7;
            const int status = BuildHuffmanTable(C, C.Tables, lengths, 19, 19, nullptr, nullptr, codeLengths);
            if (status != hsOk) return status;
            if (!codeLengths.Present) return hsIncomplete;
            // Code lengths are at most 7 bits, the first level's widest: no sub-tables.
            const HuftEntry* const table = C.Tables.Root(codeLengths);
            const unsigned width = static_cast<unsigned>(codeLengths.LookupBits);
            unsigned previous = 0;
            for (unsigned i = 0; i < total;) {
                Need(width);
                const HuftEntry e = table[Peek(width)];
                if (HuftKind(e) == hkInvalid) return hsIncomplete;
                Drop(HuftBits(e));
                const unsigned symbol = HuftValue(e);
                unsigned repeat;
                unsigned value;
                if (symbol < 16) {
                    lengths[i++] = static_cast<uint8_t>(symbol);
                    previous = symbol;
                    continue;
                } else if (symbol == 16) {
                    Need(2);
                    repeat = 3 + Peek(2);
                    Drop(2);
                    value = previous;
                } else if (symbol == 17) {
                    Need(3);
                    repeat = 3 + Peek(3);
                    Drop(3);
                    value = previous = 0;
                } else {
                    Need(7);
                    repeat = 11 + Peek(7);
                    Drop(7);
                    value = previous = 0;
                }
                if (i + repeat > total) return hsIncomplete;
                std::memset(lengths + i, static_cast<int>(value), repeat);
                i += repeat;
            }
        }

        C.Tables.Clear();
        HuffmanTable literal = DecodingTable(kLiteralBits);
        int status = BuildHuffmanTable(C, C.Tables, lengths, literalCount, 257, kLengthBases, kLengthExtras, literal);
        if (status != hsOk) return status;

        HuffmanTable distance = DecodingTable(kDistanceBits);
        status = BuildHuffmanTable(C, C.Tables, lengths + literalCount, distanceCount, 0, kDistanceBases,
                                   kDistanceExtras, distance);
        if (status != hsOk) return status;

        return DecodeCodes(literal, distance);
    }

    // Walks from a first-level entry down the sub-tables to a leaf, which it returns
    // with its code's bits and extra bits dropped, and the value of its extra bits
    // (0 for a literal or the end of the block); false for an invalid code.
    bool Decode(const HuftEntry* table, unsigned lookupBits, HuftEntry& leaf, uint32_t& extra) {
        Need(lookupBits);
        HuftEntry e = table[Peek(lookupBits)];
        while (HuftKind(e) > hkLiteral) {
            if (HuftKind(e) == hkInvalid) return false;
            const unsigned subBits = HuftKind(e) - 16u;
            Drop(HuftBits(e));
            Need(subBits);
            e = table[HuftValue(e) + Peek(subBits)];
        }
        Need(HuftBits(e));
        extra = HuftKind(e) < hkEndOfBlock ? HuftExtraValue(Bits, e) : 0;
        Drop(HuftBits(e));
        leaf = e;
        return true;
    }

    // The hot loop, for as long as the input block holds at least 8 more bytes and the
    // output block has room for a whole copy and its overshoot: one 8-byte top-up per
    // symbol gives the 48 bits a length/distance pair can need, so no bit count is
    // tested, and no flush can fall inside. Returns -1 to hand over to the careful
    // loop, else the block's status.
    //
    // The bit count n is lowered by whole entries: their bits to drop sit in the low
    // byte and the bytes above only disturb n from bit 8 up, while the register never
    // holds more than 63 bits, so n's low 6 bits stay exact and are all that is read.
    //
    // Its body is compiled twice: for the baseline instruction set and, where the CPU
    // has them, with BMI2's shifts and bit masks that take their count from any register
    // and AVX2's 32-byte moves.
    int DecodeFast(const HuftEntry* literals, const HuftEntry* distances) {
#if defined(__x86_64__)
        static const bool hasAvx2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
        if (hasAvx2) return DecodeFastAvx2(literals, distances);
#endif
        return DecodeFastLoop(literals, distances);
    }

#if defined(__x86_64__)
    __attribute__((target("bmi2,avx2"))) int DecodeFastAvx2(const HuftEntry* literals, const HuftEntry* distances) {
        return DecodeFastLoop(literals, distances);
    }
#endif

    __attribute__((always_inline)) inline int DecodeFastLoop(const HuftEntry* literals, const HuftEntry* distances) {
        const uint8_t* in = C.InputCursor;
        const auto available = static_cast<int32_t>(std::min<int64_t>(C.InputAvailable, C.CompressedLeft));
        if (available < 8) return -1;
        // The last position an 8-byte load may start from.
        const uint8_t* const lastLoad = in + available - 8;
        uint8_t* const window = Window;
        uint8_t* out = window + W;
        uint64_t b = Bits;
        uint32_t n = Count;
        constexpr uint64_t literalMask = BitMask(kLiteralBits), distanceMask = BitMask(kDistanceBits);
        int status = -1;
        // Drops the code an entry ends (or the link it follows).
        auto consume = [&](HuftEntry e) {
            b >>= e & 63;
            n -= e;
        };
        // After a top-up the register holds 64 real input bits: those above N are the
        // next bytes as loaded, taken again by the next top-up. A symbol takes at most
        // 48 of them, so the next first-level entry is fetched from the 16 left while
        // the register is topped up.
        auto topUp = [&] {
            uint64_t v;
            std::memcpy(&v, in, 8);
            b |= v << (n & 63);
            in += (63 - (n & 63)) >> 3;
            n |= 56;
        };
        topUp();
        uint8_t* const outLimit = window + BlockEnd() - 258 - kOvershoot;
        // The entry of the next symbol is looked up as soon as the bits before it are
        // dropped, ahead of the stores and the copy, and carried into the next round.
        HuftEntry e = literals[b & literalMask];
        while (out < outLimit) {
            if (in > lastLoad) break;
            topUp();
            if (HuftKind(e) == hkLiteral) {
                // Up to three literals per top-up, first-level codes of 11 bits at most.
                consume(e);
                *out++ = static_cast<uint8_t>(HuftValue(e));
                e = literals[b & literalMask];
                if (HuftKind(e) != hkLiteral) continue;
                consume(e);
                *out++ = static_cast<uint8_t>(HuftValue(e));
                e = literals[b & literalMask];
                if (HuftKind(e) != hkLiteral) continue;
                consume(e);
                *out++ = static_cast<uint8_t>(HuftValue(e));
                e = literals[b & literalMask];
                continue;
            }
            while (HuftKind(e) > hkLiteral) {
                if (HuftKind(e) == hkInvalid) return Leave(in, b, n, static_cast<uint32_t>(out - window), hsIncomplete);
                consume(e);
                e = literals[HuftValue(e) + (b & BitMask(HuftKind(e) - 16u))];
            }
            // A leaf's extra bits are dropped with its code and read from the bits
            // kept from before, beside the next lookup rather than ahead of it.
            uint64_t before = b;
            consume(e);
            if (HuftKind(e) == hkLiteral) {
                *out++ = static_cast<uint8_t>(HuftValue(e));
                e = literals[b & literalMask];
                continue;
            }
            if (HuftKind(e) == hkEndOfBlock) {
                status = hsOk;
                break;
            }
            HuftEntry d = distances[b & distanceMask];
            const uint32_t length = HuftValue(e) + HuftExtraValue(before, e);
            while (HuftKind(d) > hkLiteral) {
                if (HuftKind(d) == hkInvalid) return Leave(in, b, n, static_cast<uint32_t>(out - window), hsIncomplete);
                consume(d);
                d = distances[HuftValue(d) + (b & BitMask(HuftKind(d) - 16u))];
            }
            before = b;
            consume(d);
            e = literals[b & literalMask];
            const uint32_t distance = HuftValue(d) + HuftExtraValue(before, d);
            if (!CopyAhead(window, out, distance, length)) {
                W = static_cast<uint32_t>(out - window);
                Copy(distance, length);
                out = window + W;
            }
        }
        return Leave(in, b, n, static_cast<uint32_t>(out - window), status);
    }

    // Hands the fast loop's state back; the input block's cursor has stood still.
    int Leave(const uint8_t* in, uint64_t b, uint32_t n, uint32_t w, int status) {
        W = w;
        const auto used = static_cast<int32_t>(in - C.InputCursor);
        if (used > 0) {
            C.InputCursor += used;
            C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - used);
            C.CompressedLeft -= used;
            C.LastInputByte = in[-1];
        }
        n &= 63;
        Bits = n == 0 ? 0 : b & (~uint64_t{0} >> (64 - n));
        Count = n;
        return status;
    }

    // Decodes the block's codes with its tables; hsOk at the end-of-block code, else
    // hsIncomplete.
    int DecodeCodes(const HuffmanTable& literalTable, const HuffmanTable& distanceTable) {
        const HuftEntry* const literals = literalTable.Present ? C.Tables.Root(literalTable) : nullptr;
        // Without distance codes every length code is invalid: a table of invalid entries
        // says so.
        static constexpr auto kNoDistances = [] {
            std::array<HuftEntry, size_t{1} << kDistanceBits> table;
            table.fill(MakeHuftEntry(hkInvalid, 0, 0));
            return table;
        }();
        const HuftEntry* const distances = distanceTable.Present ? C.Tables.Root(distanceTable) : kNoDistances.data();
        for (;;) {
            if (literals != nullptr) {
                const int status = DecodeFast(literals, distances);
                if (status >= 0) return status == hsOk ? hsOk : hsIncomplete;
            }
            Prefetch();
            if (literals == nullptr) {
                Need(kLiteralBits);
                return hsIncomplete;
            }
            HuftEntry e;
            uint32_t extra;
            if (!Decode(literals, kLiteralBits, e, extra)) return hsIncomplete;
            if (HuftKind(e) == hkLiteral) {
                PutByte(static_cast<uint8_t>(HuftValue(e)));
                continue;
            }
            if (HuftKind(e) == hkEndOfBlock) return hsOk;
            const uint32_t length = HuftValue(e) + extra;

            HuftEntry d;
            if (!Decode(distances, kDistanceBits, d, extra)) return hsIncomplete;
            const uint32_t distance = HuftValue(d) + extra;

            Copy(distance, length);
        }
    }

    // Size bytes read whole before any is written, held in a vector register.
    template <size_t Size>
    static void Move(uint8_t* dst, const uint8_t* src) {
        typedef uint8_t Chunk __attribute__((vector_size(Size)));
        Chunk chunk;
        std::memcpy(&chunk, src, Size);
        std::memcpy(dst, &chunk, Size);
    }

    // A copy that may write up to 31 bytes past its length (dead bytes, more than the
    // longest distance old), for the fast loop, which leaves that much room before the
    // block's end; false when the source wraps round the ring. Each chunk's source lies
    // wholly before its destination, in bytes already final, so chunk moves give the
    // byte-by-byte result.
    static bool CopyAhead(uint8_t* window, uint8_t*& out, uint32_t distance, uint32_t length) {
        const uint32_t from = (static_cast<uint32_t>(out - window) - distance) & (kRingSize - 1);
        if (from + length + kOvershoot > kRingSize) return false;
        uint8_t* const dst = out;
        const uint8_t* const src = window + from;
        // Lengths are at least 3, so the first chunk always moves.
        uint32_t i = 0;
        if (distance >= 32) {
            do Move<32>(dst + i, src + i);
            while ((i += 32) < length);
        } else if (distance >= 16) {
            do Move<16>(dst + i, src + i);
            while ((i += 16) < length);
        } else if (distance >= 8) {
            do Move<8>(dst + i, src + i);
            while ((i += 8) < length);
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            // The first 8 bytes one by one, then 8-byte moves from a whole number of
            // periods back, at least 8 bytes.
            for (; i < 8; ++i) dst[i] = src[i];
            const uint32_t period = (8 + distance - 1) / distance * distance;
            for (; i < length; i += 8) Move<8>(dst + i, dst + i - period);
        }
        out += length;
        return true;
    }

    // The exact copy, in runs that stop at the ring's end (source) and at the block's
    // end (destination), where the block is flushed.
    __attribute__((noinline)) void Copy(uint32_t distance, uint32_t length) {
        uint32_t from = (W - distance) & (kRingSize - 1);
        while (length > 0) {
            const uint32_t run = std::min({kRingSize - from, BlockEnd() - W, length});
            uint8_t* dst = Window + W;
            const uint8_t* src = Window + from;
            if (distance >= run) {
                std::memcpy(dst, src, run);  // a source behind by Distance, or far ahead: apart
            } else if (distance == 1) {
                std::memset(dst, *src, run);
            } else {
                for (uint32_t i = 0; i < run; ++i) dst[i] = src[i];
            }
            W += run;
            from = (from + run) & (kRingSize - 1);
            length -= run;
            if ((W & (kBlock - 1)) == 0) FlushBlock();
        }
    }
};

}  // namespace

void Inflate(DecodeContext& Context) { Inflater(Context).Run(); }

}  // namespace vrln
