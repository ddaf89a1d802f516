// LZW "shrink" encoder for tests: codes of 9 to 13 bits, control code 256 with
// sub-code 1 (one more bit) and 2 (partial clear), freed codes reused from the
// lowest up. Its code table mirrors the decoder's exactly (codes refer to their
// prefix code, not to a string), so partial clears stay in step with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../kit/bit_writer.h"

namespace vrln::testenc {

struct ShrinkOptions {
    // Also issue a partial clear after every so many emitted codes (0: only when the
    // table is full).
    int PartialClearEvery = 0;
    // Insert a control code 256 with this ignored sub-code every so many codes (0: never).
    int IgnoredSubCodeEvery = 0;
    uint32_t IgnoredSubCode = 7;
    // Grow the code size this many bits ahead of need after the first code.
    int EarlyGrowth = 0;
};

class ShrinkEncoder {
public:
    explicit ShrinkEncoder(const ShrinkOptions& Options) : FOptions(Options) {
        FChild.assign(size_t(kLimit) * 256, 0);
        FPrefix.assign(kLimit, -1);
        FSuffix.assign(kLimit, 0);
    }

    std::string Encode(std::string_view Data) {
        size_t pos = 0;
        int emitted = 0;
        while (pos < Data.size()) {
            int code = uint8_t(Data[pos]);
            while (pos + 1 < Data.size()) {
                int next = FChild[size_t(code) * 256 + uint8_t(Data[pos + 1])];
                if (next == 0) break;
                code = next;
                ++pos;
            }
            EmitCode(code);
            // The first code is always read as a plain code, so growth waits for it.
            if (emitted++ == 0)
                for (int i = 0; i < FOptions.EarlyGrowth && FCodeSize < 13; ++i) GrowCodeSize();
            ++pos;
            if (pos >= Data.size()) break;
            if (FOptions.IgnoredSubCodeEvery > 0 && emitted % FOptions.IgnoredSubCodeEvery == 0) {
                Put(256);
                Put(FOptions.IgnoredSubCode);
            }
            // A full table is cleared at once: decoders may refuse to read on without
            // adding codes. The code just sent may be freed by the clear; the string
            // added next then hangs from a freed code, which no match can reach until
            // that code is assigned again, exactly as in the decoder's table.
            const bool periodic = FOptions.PartialClearEvery > 0 && emitted % FOptions.PartialClearEvery == 0;
            if (periodic || FFirstFree >= kLimit) PartialClear();
            AddCode(code, uint8_t(Data[pos]));
        }
        return FBits.Bytes();
    }

private:
    static constexpr int kLimit = 8192;

    void Put(uint32_t Code) { FBits.Put(Code, FCodeSize); }

    void GrowCodeSize() {
        Put(256);
        Put(1);
        ++FCodeSize;
    }

    void EmitCode(int Code) {
        while (Code >= (1 << FCodeSize)) GrowCodeSize();
        Put(uint32_t(Code));
    }

    void AddCode(int Prefix, uint8_t Suffix) {
        if (FFirstFree >= kLimit) return;
        int c = FFirstFree;
        FPrefix[c] = Prefix;
        FSuffix[c] = Suffix;
        FChild[size_t(Prefix) * 256 + Suffix] = uint16_t(c);
        while (c < kLimit && FPrefix[c] != -1) ++c;
        FFirstFree = c;
    }

    // Only codes below the first free one take part, as in the decoder: a code in use
    // above it neither gets freed nor keeps its prefix alive.
    void PartialClear() {
        Put(256);
        Put(2);
        std::vector<bool> isPrefix(kLimit, false);
        for (int c = 257; c < FFirstFree; ++c)
            if (FPrefix[c] >= 257) isPrefix[size_t(FPrefix[c])] = true;
        for (int c = 257; c < FFirstFree; ++c) {
            if (!isPrefix[size_t(c)]) {
                FChild[size_t(FPrefix[c]) * 256 + FSuffix[c]] = 0;
                FPrefix[c] = -1;
            }
        }
        FFirstFree = 257;
        while (FFirstFree < kLimit && FPrefix[FFirstFree] != -1) ++FFirstFree;
    }

    ShrinkOptions FOptions;
    ziptest::BitWriter FBits;
    std::vector<uint16_t> FChild;  // (prefix code, byte) -> code, 0 when absent
    std::vector<int> FPrefix;      // -1 for a free code
    std::vector<uint8_t> FSuffix;
    int FCodeSize = 9;
    int FFirstFree = 257;
};

inline std::string ShrinkEncode(std::string_view Data, const ShrinkOptions& Options = {}) {
    return ShrinkEncoder(Options).Encode(Data);
}

}  // namespace vrln::testenc
