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
#include <cstring>
#include <exception>

#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/huffman.h"
#include "zip/zip_errors.h"

namespace vrln {

namespace {

constexpr uint32_t WindowSize = 32768;

// Literal/length symbols 257..285, then 286 and 287 which decode as invalid.
constexpr uint16_t LengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t LengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t DistanceBases[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct InputOverrun {};

class Inflater {
public:
    explicit Inflater(DecodeContext& Context) : C(Context), Window(Context.WindowBuffer) {}

    void Run() {
        try {
            for (;;) {
                bool Last = false;
                if (InflateBlock(Last) != hsOk) return;  // the window is not flushed
                if (Last) break;
            }
        } catch (const InputOverrun&) {
            return;
        }
        C.StreamEnded = true;
        C.UnusedInputBytes = static_cast<int32_t>(Count / 8);
        C.FlushWindow(static_cast<int32_t>(W));
        C.FlushOutput();
    }

private:
    DecodeContext& C;
    uint8_t* const Window;
    uint64_t Bits = 0;
    unsigned Count = 0;
    uint32_t W = 0;

    uint32_t Peek(unsigned N) const { return static_cast<uint32_t>(Bits) & BitMask(N); }
    void Drop(unsigned N) {
        Bits >>= N;
        Count -= N;
    }
    void Need(unsigned N) {
        if (Count < N) Fill(N);
    }
    // Keeps at least 48 bits (a length and distance with all their extra bits) in the
    // register when the input block allows it without a refill.
    void Prefetch() {
        if (Count < 48 && C.InputAvailable >= 8 && C.CompressedLeft >= 8) Bulk();
    }

    void Bulk() {
        uint64_t V;
        std::memcpy(&V, C.InputCursor, 8);
        const unsigned Take = (63 - Count) >> 3;
        Bits |= V << Count;
        Count += Take * 8;
        Bits &= ~uint64_t{0} >> (64 - Count);
        C.InputCursor += Take;
        C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - Take);
        C.CompressedLeft -= static_cast<int32_t>(Take);
        C.LastInputByte = C.InputCursor[-1];
    }

    void Fill(unsigned N) {
        if (C.InputAvailable >= 8 && C.CompressedLeft >= 8) {
            Bulk();
            return;
        }
        while (Count < N) {
            C.ReadInputByte();
            if (C.InputOverrun()) throw InputOverrun{};
            Bits |= static_cast<uint64_t>(C.LastInputByte) << Count;
            Count += 8;
        }
    }

    void PutByte(uint8_t Byte) {
        Window[W++] = Byte;
        if (W == WindowSize) FlushFullWindow();
    }
    void FlushFullWindow() {
        C.FlushWindow(static_cast<int32_t>(WindowSize));
        W = 0;
    }

    int InflateBlock(bool& Last) {
        Need(1);
        Last = Peek(1) != 0;
        Drop(1);
        Need(2);
        const uint32_t Type = Peek(2);
        Drop(2);
        if (Type == 3) return hsOverSubscribed;
        try {
            if (Type == 0) return InflateStored();
            if (Type == 1) return InflateFixed();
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
        uint32_t Length = Peek(16);
        Drop(16);
        Need(16);
        if ((~Peek(16) & 0xFFFF) != Length) return hsIncomplete;
        Drop(16);
        while (Length > 0) {
            if (Count == 0 && C.InputAvailable > 0 && C.CompressedLeft > 0) {
                // Byte-aligned and the register is empty: copy straight from the input block.
                uint32_t N = std::min<uint32_t>(Length, C.InputAvailable);
                N = static_cast<uint32_t>(std::min<int64_t>(N, C.CompressedLeft));
                N = std::min<uint32_t>(N, WindowSize - W);
                std::memcpy(Window + W, C.InputCursor, N);
                C.InputCursor += N;
                C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - N);
                C.CompressedLeft -= static_cast<int32_t>(N);
                C.LastInputByte = C.InputCursor[-1];
                W += N;
                Length -= N;
                if (W == WindowSize) FlushFullWindow();
                continue;
            }
            Need(8);
            PutByte(static_cast<uint8_t>(Peek(8)));
            Drop(8);
            --Length;
        }
        return hsOk;
    }

    int InflateFixed() {
        uint8_t Lengths[288];
        std::memset(Lengths, 8, 144);
        std::memset(Lengths + 144, 9, 112);
        std::memset(Lengths + 256, 7, 24);
        std::memset(Lengths + 280, 8, 8);
        HuffmanTable Literal;
        Literal.LookupBits = 7;
        int Status = BuildHuffmanTable(C, Lengths, 288, 257, LengthBases, LengthExtras, Literal.Table,
                                       Literal.LookupBits);
        if (Status != hsOk) return Status;

        std::memset(Lengths, 5, 30);
        HuffmanTable Distance;
        Distance.LookupBits = 5;
        Status = BuildHuffmanTable(C, Lengths, 30, 0, DistanceBases, DistanceExtras, Distance.Table,
                                   Distance.LookupBits);
        if (Status > hsIncomplete) return Status;  // incomplete is normal for this code

        return DecodeCodes(Literal.Table, Distance.Table, static_cast<unsigned>(Literal.LookupBits),
                           static_cast<unsigned>(Distance.LookupBits)) == hsOk
                   ? hsOk
                   : hsIncomplete;
    }

    int InflateDynamic() {
        Need(5);
        const unsigned LiteralCount = 257 + Peek(5);
        Drop(5);
        Need(5);
        const unsigned DistanceCount = 1 + Peek(5);
        Drop(5);
        Need(4);
        const unsigned CodeLengthCount = 4 + Peek(4);
        Drop(4);
        if (LiteralCount > 286 || DistanceCount > 30) return hsIncomplete;

        uint8_t Lengths[286 + 30] = {};
        for (unsigned I = 0; I < CodeLengthCount; ++I) {
            Need(3);
            Lengths[CodeLengthOrder[I]] = static_cast<uint8_t>(Peek(3));
            Drop(3);
        }
        for (unsigned I = CodeLengthCount; I < 19; ++I) Lengths[CodeLengthOrder[I]] = 0;

        const unsigned Total = LiteralCount + DistanceCount;
        {
            HuffmanTable CodeLengths;
            CodeLengths.LookupBits = 7;
            const int Status = BuildHuffmanTable(C, Lengths, 19, 19, nullptr, nullptr, CodeLengths.Table,
                                                 CodeLengths.LookupBits);
            if (Status != hsOk) return Status;
            if (CodeLengths.Table == nullptr) return hsIncomplete;
            const unsigned Width = static_cast<unsigned>(CodeLengths.LookupBits);
            unsigned Previous = 0;
            for (unsigned I = 0; I < Total;) {
                Need(Width);
                const HuftEntry& E = CodeLengths.Table[Peek(Width)];
                if (E.Kind == hkInvalid) return hsIncomplete;
                Drop(E.Bits);
                const unsigned Symbol = E.Value;
                unsigned Repeat;
                unsigned Value;
                if (Symbol < 16) {
                    Lengths[I++] = static_cast<uint8_t>(Symbol);
                    Previous = Symbol;
                    continue;
                } else if (Symbol == 16) {
                    Need(2);
                    Repeat = 3 + Peek(2);
                    Drop(2);
                    Value = Previous;
                } else if (Symbol == 17) {
                    Need(3);
                    Repeat = 3 + Peek(3);
                    Drop(3);
                    Value = Previous = 0;
                } else {
                    Need(7);
                    Repeat = 11 + Peek(7);
                    Drop(7);
                    Value = Previous = 0;
                }
                if (I + Repeat > Total) return hsIncomplete;
                std::memset(Lengths + I, static_cast<int>(Value), Repeat);
                I += Repeat;
            }
        }

        HuffmanTable Literal;
        Literal.LookupBits = 9;
        int Status = BuildHuffmanTable(C, Lengths, LiteralCount, 257, LengthBases, LengthExtras, Literal.Table,
                                       Literal.LookupBits);
        if (Status != hsOk) return Status;

        HuffmanTable Distance;
        Distance.LookupBits = 6;
        Status = BuildHuffmanTable(C, Lengths + LiteralCount, DistanceCount, 0, DistanceBases, DistanceExtras,
                                   Distance.Table, Distance.LookupBits);
        if (Status != hsOk) return Status;

        return DecodeCodes(Literal.Table, Distance.Table, static_cast<unsigned>(Literal.LookupBits),
                           static_cast<unsigned>(Distance.LookupBits)) == hsOk
                   ? hsOk
                   : hsIncomplete;
    }

    // Walks from a first-level entry down the sub-tables to a leaf; null for an invalid code.
    const HuftEntry* Decode(const HuftEntry* Table, unsigned LookupBits) {
        Need(LookupBits);
        const HuftEntry* E = &Table[Peek(LookupBits)];
        while (E->Kind > hkLiteral) {
            if (E->Kind == hkInvalid) return nullptr;
            const unsigned SubBits = E->Kind - 16u;
            Drop(E->Bits);
            Need(SubBits);
            E = &E->Link[Peek(SubBits)];
        }
        Drop(E->Bits);
        return E;
    }

    // The hot loop, for as long as the input block holds at least 8 more bytes and the
    // window has room for a whole copy: one 8-byte top-up per symbol gives the 48 bits
    // a length/distance pair can need, so no bit count is tested; the window needs no
    // flush. Returns -1 to hand over to the careful loop, else the block's status.
    int DecodeFast(const HuftEntry* Literals, const HuftEntry* Distances, unsigned LiteralBits,
                   unsigned DistanceBits) {
        const uint8_t* In = C.InputCursor;
        const uint8_t* const Begin = In;
        auto Available = static_cast<int32_t>(std::min<int64_t>(C.InputAvailable, C.CompressedLeft));
        uint64_t B = Bits;
        unsigned N = Count;
        const uint64_t LiteralMask = BitMask(LiteralBits), DistanceMask = BitMask(DistanceBits);
        int Status = -1;
        // Bits above N are the next input bytes as loaded, so after one top-up the
        // register holds at least 16 valid bits even after the longest symbol; the next
        // first-level entry is fetched from them while the register is topped up.
        auto TopUp = [&] {
            uint64_t V;
            std::memcpy(&V, In, 8);
            B |= V << N;
            const unsigned Take = (63 - N) >> 3;
            In += Take;
            Available -= static_cast<int32_t>(Take);
            N |= 56;
        };
        if (Available >= 8) TopUp();
        while (Available >= 8 && W < WindowSize - 258) {
            const HuftEntry* E = &Literals[B & LiteralMask];
            TopUp();
            while (E->Kind > hkLiteral) {
                if (E->Kind == hkInvalid) return Leave(In, Begin, B, N, hsIncomplete);
                B >>= E->Bits;
                N -= E->Bits;
                E = &E->Link[B & BitMask(E->Kind - 16u)];
            }
            B >>= E->Bits;
            N -= E->Bits;
            if (E->Kind == hkLiteral) {
                Window[W++] = static_cast<uint8_t>(E->Value);
                continue;
            }
            if (E->Kind == hkEndOfBlock) {
                Status = hsOk;
                break;
            }
            const uint32_t Length = E->Value + (static_cast<uint32_t>(B) & BitMask(E->Kind));
            B >>= E->Kind;
            N -= E->Kind;

            if (Distances == nullptr) return Leave(In, Begin, B, N, hsIncomplete);
            const HuftEntry* D = &Distances[B & DistanceMask];
            while (D->Kind > hkLiteral) {
                if (D->Kind == hkInvalid) return Leave(In, Begin, B, N, hsIncomplete);
                B >>= D->Bits;
                N -= D->Bits;
                D = &D->Link[B & BitMask(D->Kind - 16u)];
            }
            B >>= D->Bits;
            N -= D->Bits;
            const uint32_t Distance = D->Value + (static_cast<uint32_t>(B) & BitMask(D->Kind));
            B >>= D->Kind;
            N -= D->Kind;
            Copy(Distance, Length);
        }
        return Leave(In, Begin, B, N, Status);
    }

    int Leave(const uint8_t* In, const uint8_t* Begin, uint64_t B, unsigned N, int Status) {
        const auto Used = static_cast<int32_t>(In - Begin);
        if (Used > 0) {
            C.InputCursor += Used;
            C.InputAvailable = static_cast<uint16_t>(C.InputAvailable - Used);
            C.CompressedLeft -= Used;
            C.LastInputByte = In[-1];
        }
        Bits = N == 0 ? 0 : B & (~uint64_t{0} >> (64 - N));
        Count = N;
        return Status;
    }

    int DecodeCodes(const HuftEntry* Literals, const HuftEntry* Distances, unsigned LiteralBits,
                    unsigned DistanceBits) {
        for (;;) {
            if (Literals != nullptr) {
                const int Status = DecodeFast(Literals, Distances, LiteralBits, DistanceBits);
                if (Status >= 0) return Status;
            }
            Prefetch();
            if (Literals == nullptr) {
                Need(LiteralBits);
                return hsIncomplete;
            }
            const HuftEntry* E = Decode(Literals, LiteralBits);
            if (E == nullptr) return hsIncomplete;
            if (E->Kind == hkLiteral) {
                PutByte(static_cast<uint8_t>(E->Value));
                continue;
            }
            if (E->Kind == hkEndOfBlock) return hsOk;

            const unsigned LengthExtra = E->Kind;
            Need(LengthExtra);
            const uint32_t Length = E->Value + Peek(LengthExtra);
            Drop(LengthExtra);

            Need(DistanceBits);
            if (Distances == nullptr) return hsIncomplete;
            const HuftEntry* D = Decode(Distances, DistanceBits);
            if (D == nullptr) return hsIncomplete;
            const unsigned DistanceExtra = D->Kind;
            Need(DistanceExtra);
            const uint32_t Distance = D->Value + Peek(DistanceExtra);
            Drop(DistanceExtra);

            Copy(Distance, Length);
        }
    }

    template <size_t Size>
    static void Move(uint8_t* Dst, const uint8_t* Src) {
        uint8_t Chunk[Size];
        std::memcpy(Chunk, Src, Size);
        std::memcpy(Dst, Chunk, Size);
    }

    void Copy(uint32_t Distance, uint32_t Length) {
        uint32_t From = (W - Distance) & (WindowSize - 1);
        const uint32_t Ahead = (From - W) & (WindowSize - 1);  // source ahead of the write position
        if (W + Length <= WindowSize && From + Length <= WindowSize && Distance >= 8 && Ahead >= 8) {
            // Neither range wraps and the source keeps at least 8 bytes away on either side,
            // so chunk moves give the byte-by-byte result. Each copy ends with a move that
            // ends exactly at Length, rewriting bytes already written with the same values;
            // nothing beyond Length is touched (older window bytes there are still needed).
            uint8_t* Dst = Window + W;
            const uint8_t* Src = Window + From;
            if (Length <= 16) {
                if (Length >= 8) {
                    Move<8>(Dst, Src);
                    Move<8>(Dst + Length - 8, Src + Length - 8);
                } else if (Length >= 4) {
                    Move<4>(Dst, Src);
                    Move<4>(Dst + Length - 4, Src + Length - 4);
                } else {
                    Move<2>(Dst, Src);
                    Move<2>(Dst + Length - 2, Src + Length - 2);
                }
            } else if (Distance >= 16 && Ahead >= 16) {
                uint32_t I = 0;
                for (; I + 16 <= Length; I += 16) Move<16>(Dst + I, Src + I);
                if (I < Length) Move<16>(Dst + Length - 16, Src + Length - 16);
            } else {
                uint32_t I = 0;
                for (; I + 8 <= Length; I += 8) Move<8>(Dst + I, Src + I);
                if (I < Length) Move<8>(Dst + Length - 8, Src + Length - 8);
            }
            W += Length;
            if (W == WindowSize) FlushFullWindow();
            return;
        }
        while (Length > 0) {
            const uint32_t Run = std::min(WindowSize - std::max(From, W), Length);
            uint8_t* Dst = Window + W;
            const uint8_t* Src = Window + From;
            if (Distance == 1) {
                std::memset(Dst, *Src, Run);
            } else {
                for (uint32_t I = 0; I < Run; ++I) Dst[I] = Src[I];
            }
            W += Run;
            From = (From + Run) & (WindowSize - 1);
            Length -= Run;
            if (W == WindowSize) FlushFullWindow();
        }
    }
};

}  // namespace

void Inflate(DecodeContext& Context) {
    Inflater(Context).Run();
}

}  // namespace vrln
