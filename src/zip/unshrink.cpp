// Unshrink: LZW with 9- to 13-bit codes, control code 256 (sub-code 1 widens the
// codes, 2 frees every leaf code) and reuse of freed codes from the lowest up.
//
// The code tables live in the context's WindowBuffer: prefix codes (8193 x 16 bits,
// 0xFFFF marks a free code), suffix bytes (8193) and the decode stack (8192).
// Decoded strings go straight to the output block.
//
// Corrupt data may widen the codes past 13 bits or chain codes into a string longer
// than the stack (a code that refers back to itself does that); either stops the
// member as it stands, which the CRC comparison then reports. Every table index is
// below 8192 by construction, so nothing outside the tables is read or written.

#include <cstring>

#include "zip/decode_context.h"
#include "zip/decoders.h"

namespace vrln {
namespace {

constexpr unsigned kFirstCodeSize = 9;
constexpr unsigned kLastCodeSize = 13;
constexpr unsigned kControlCode = 256;
constexpr unsigned kFirstAssignable = 257;
constexpr unsigned kCodeLimit = 8192;  // codes 257 to 8191 can be assigned
constexpr uint16_t kFreeCode = 0xFFFF;
constexpr uint16_t kCandidate = 0x8000;
constexpr unsigned kStackSize = 8192;
// Strings that fit this far into the output block are moved in one piece.
constexpr unsigned kBlockMoveLimit = 2048;

struct ShrinkTables {
    uint16_t* Prefix;  // codes 0 to 8192
    uint8_t* Suffix;   // codes 0 to 8192
    uint8_t* Stack;    // kStackSize bytes, filled from its end downwards

    explicit ShrinkTables(uint8_t* work)
        // The window buffer is allocated with new[], so it is aligned for 16-bit entries.
        : Prefix(reinterpret_cast<uint16_t*>(work)),
          Suffix(work + 2 * (kCodeLimit + 1)),
          Stack(Suffix + kCodeLimit + 1) {}
};

static_assert(2 * (kCodeLimit + 1) + (kCodeLimit + 1) + kStackSize <= unsigned(WindowBufferSize),
              "unshrink tables must fit the window buffer");

// Frees every assigned code below FirstFree that is not the prefix of another such
// code; returns the new first free code.
unsigned PartialClear(const ShrinkTables& t, unsigned firstFree) {
    for (unsigned c = kFirstAssignable; c < firstFree; ++c) t.Prefix[c] |= kCandidate;
    for (unsigned c = kFirstAssignable; c < firstFree; ++c) {
        const unsigned p = t.Prefix[c] & ~kCandidate;
        // Only codes below FirstFree carry the mark; leaving the others alone also keeps
        // a free code (which corrupt data can make a prefix) free.
        if (p >= kFirstAssignable && p < firstFree) t.Prefix[p] &= uint16_t(~kCandidate);
    }
    for (unsigned c = kFirstAssignable; c < firstFree; ++c)
        if (t.Prefix[c] & kCandidate) t.Prefix[c] = kFreeCode;
    unsigned first = kFirstAssignable;
    while (first < kCodeLimit && t.Prefix[first] != kFreeCode) ++first;
    return first;
}

void EmitString(DecodeContext& context, const uint8_t* from, unsigned length) {
    if (length + context.OutputCount < kBlockMoveLimit) {
        std::memcpy(context.OutputCursor, from, length);
        context.OutputCursor += length;
        context.OutputCount = uint16_t(context.OutputCount + length);
        return;
    }
    for (unsigned i = 0; i < length; ++i) context.PutOutputByte(from[i]);
}

}  // namespace

void Unshrink(DecodeContext& Context) {
    const ShrinkTables t(Context.WindowBuffer);
    for (unsigned c = kControlCode; c <= kCodeLimit; ++c) t.Prefix[c] = kFreeCode;
    for (unsigned c = 0; c < 256; ++c) {
        t.Prefix[c] = 0;
        t.Suffix[c] = uint8_t(c);
    }
    unsigned codeSize = kFirstCodeSize;
    unsigned firstFree = kFirstAssignable;

    unsigned previous = Context.ReadBits(codeSize);
    if (Context.InputExhausted) {
        Context.FlushOutput();
        return;
    }
    uint8_t lastByte = uint8_t(previous);
    Context.PutOutputByte(lastByte);

    uint8_t* const stackEnd = t.Stack + kStackSize;
    for (;;) {
        unsigned code = Context.ReadBits(codeSize);
        if (Context.InputExhausted) break;
        while (code == kControlCode) {
            const unsigned subCode = Context.ReadBits(codeSize);
            if (subCode == 1) {
                if (codeSize == kLastCodeSize) break;
                ++codeSize;
            } else if (subCode == 2) {
                firstFree = PartialClear(t, firstFree);
            }
            code = Context.ReadBits(codeSize);
            if (Context.InputExhausted) break;
        }
        if (code == kControlCode || Context.InputExhausted) break;  // too wide, or input gone

        const unsigned incoming = code;
        uint8_t* sp = stackEnd;
        // A free code is the string being defined right now: the previous string
        // followed by its own first byte.
        if (t.Prefix[code] == kFreeCode) {
            *--sp = lastByte;
            code = previous;
        }
        while (code >= kFirstAssignable && sp != t.Stack) {
            if (t.Prefix[code] == kFreeCode) {
                *--sp = lastByte;
                code = previous;
            } else {
                *--sp = t.Suffix[code];
                code = t.Prefix[code];
            }
        }
        if (sp == t.Stack) break;  // longer than any valid string: a loop in the table
        lastByte = t.Suffix[code];
        *--sp = lastByte;
        EmitString(Context, sp, unsigned(stackEnd - sp));

        if (firstFree < kCodeLimit) {
            t.Prefix[firstFree] = uint16_t(previous);
            t.Suffix[firstFree] = lastByte;
            do ++firstFree;
            while (firstFree < kCodeLimit && t.Prefix[firstFree] != kFreeCode);
        }
        previous = incoming;
    }
    Context.FlushOutput();
}

}  // namespace vrln
