// Unreduce (methods 2 to 5, compression factors 1 to 4): each byte is coded against
// the follower set of the byte before it, and the byte 144 escapes a copy from the
// last 512 to 4096 bytes (by factor) or a literal 144.
//
// The 16384-byte window is the start of WindowBuffer and the follower sets (256 sets
// of 64 bytes) follow it. Valid data never asks for bits past the member's data, so a
// bit-buffer fill that finds no byte ends decoding; the CRC check then fails the member
// instead of it being padded with zeros up to the size its header claims.

#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/window_copy.h"

namespace vrln {
namespace {

constexpr uint32_t kWindowSize = 16384;
constexpr uint32_t kSetSize = 64;
constexpr uint8_t kEscape = 144;

static_assert(kWindowSize + 256 * kSetSize <= uint32_t(WindowBufferSize),
              "unreduce window and follower sets must fit the window buffer");

// Bits of an index into a set of Count followers: 8 for an empty set (never used as
// an index), otherwise the smallest width that numbers them all.
constexpr uint8_t IndexBits(unsigned count) {
    if (count == 0) return 8;
    uint8_t b = 1;
    while ((1u << b) < count) ++b;
    return b;
}

struct FollowerSets {
    uint8_t Count[256];
    uint8_t Bits[256];  // IndexBits(Count), looked up once per set
    uint8_t* Bytes;     // 64 per set, in WindowBuffer
};

void LoadFollowerSets(DecodeContext& context, FollowerSets& sets) {
    for (int x = 255; x >= 0; --x) {
        const uint8_t n = context.ReadByteBits(6);
        sets.Count[x] = n;
        sets.Bits[x] = IndexBits(n);
        uint8_t* set = sets.Bytes + kSetSize * unsigned(x);
        for (unsigned i = 0; i < n; ++i) set[i] = context.ReadByteBits(8);
    }
}

uint8_t ReadNextByte(DecodeContext& context, const FollowerSets& sets, uint8_t last) {
    if (sets.Count[last] == 0 || context.ReadByteBits(1)) return context.ReadByteBits(8);
    // A corrupt index past the set's count still lies inside its 64-byte slot.
    return sets.Bytes[kSetSize * last + context.ReadByteBits(sets.Bits[last])];
}

}  // namespace

void Unreduce(DecodeContext& Context) {
    const unsigned factor = unsigned(Context.CompressionMethod) - 1;  // 1 to 4
    const unsigned lengthMask = (1u << (8 - factor)) - 1;
    const unsigned distanceShift = 8 - factor;
    const unsigned distanceMask = (1u << factor) - 1;

    FollowerSets sets;
    sets.Bytes = Context.WindowBuffer + kWindowSize;
    LoadFollowerSets(Context, sets);

    enum { stLiteral, stEscaped, stLength, stDistance } state = stLiteral;
    uint8_t last = 0;
    unsigned escapeByte = 0;
    unsigned length = 0;
    int64_t remaining = Context.ExpectedSize;
    uint32_t w = 0;
    bool firstPass = true;
    while (remaining > 0) {
        const uint8_t b = ReadNextByte(Context, sets, last);
        switch (state) {
            case stLiteral:
                if (b == kEscape) {
                    state = stEscaped;
                } else {
                    --remaining;
                    PutWindowByte<kWindowSize>(Context, w, b, firstPass);
                }
                break;
            case stEscaped:
                if (b == 0) {
                    --remaining;
                    PutWindowByte<kWindowSize>(Context, w, kEscape, firstPass);
                    state = stLiteral;
                } else {
                    escapeByte = b;
                    length = b & lengthMask;
                    state = length == lengthMask ? stLength : stDistance;
                }
                break;
            case stLength:
                length += b;
                state = stDistance;
                break;
            case stDistance: {
                const uint32_t distance = ((escapeByte >> distanceShift) & distanceMask) * 256 + b + 1;
                const uint32_t count = length + 3;
                // A final copy longer than what is left is done whole; the size guard of
                // the context catches the overshoot.
                remaining -= count;
                CopyWindowMatch<kWindowSize>(Context, w, distance, count, firstPass);
                state = stLiteral;
                break;
            }
        }
        last = b;
        if (Context.InputExhausted) break;
    }
    Context.FlushWindow(int32_t(w));
    Context.FlushOutput();
}

}  // namespace vrln
