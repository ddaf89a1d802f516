// Match copy inside the sliding window at the start of WindowBuffer, shared by explode
// (32768-byte window) and unreduce (16384 bytes). A source before the start of the
// member's output, while the first window is still being filled, reads as zeros:
// the window still holds the previous member's bytes, which must not leak.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zip/decode_context.h"

namespace vrln {

template <uint32_t WindowSize>
inline void CopyWindowMatch(DecodeContext& Context, uint32_t& W, uint32_t Distance, uint32_t Length, bool& FirstPass) {
    static_assert((WindowSize & (WindowSize - 1)) == 0, "window size must be a power of two");
    uint8_t* const window = Context.WindowBuffer;
    uint32_t d = (W - Distance) & (WindowSize - 1);
    while (Length > 0) {
        const uint32_t run = std::min(WindowSize - std::max(d, W), Length);
        uint8_t* dst = window + W;
        const uint8_t* src = window + d;
        if (FirstPass && d >= W) {
            std::memset(dst, 0, run);
        } else if (d < W && W - d < run) {
            // Overlapping source: byte order matters (the bytes just written repeat),
            // so copy in pieces no longer than the gap.
            const uint32_t gap = W - d;
            for (uint32_t left = run; left > 0;) {
                const uint32_t piece = std::min(gap, left);
                std::memcpy(dst, src, piece);
                dst += piece;
                src += piece;
                left -= piece;
            }
        } else {
            std::memmove(dst, src, run);
        }
        W += run;
        d = (d + run) & (WindowSize - 1);
        Length -= run;
        if (W == WindowSize) {
            Context.FlushWindow(int32_t(WindowSize));
            W = 0;
            FirstPass = false;
        }
    }
}

// Stores one decoded byte in the window, flushing it when full.
template <uint32_t WindowSize>
inline void PutWindowByte(DecodeContext& Context, uint32_t& W, uint8_t Byte, bool& FirstPass) {
    Context.WindowBuffer[W++] = Byte;
    if (W == WindowSize) {
        Context.FlushWindow(int32_t(WindowSize));
        W = 0;
        FirstPass = false;
    }
}

}  // namespace vrln
