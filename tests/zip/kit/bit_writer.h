// Bit packing for hand-made and test-encoded streams: values go out least significant
// bit first, the order deflate and every legacy zip method read them in.
#pragma once

#include <cstdint>
#include <string>

namespace vrln::ziptest {

class BitWriter {
public:
    // The low Count bits of Value (Count at most 32).
    void Put(uint32_t Value, int Count) {
        FAccumulator |= (Value & ((uint64_t{1} << Count) - 1)) << FCount;
        FCount += Count;
        while (FCount >= 8) {
            FBytes += static_cast<char>(FAccumulator & 0xFF);
            FAccumulator >>= 8;
            FCount -= 8;
        }
    }

    // A Huffman code as deflate's description writes it, most significant bit first.
    void PutCode(uint32_t Code, int Length) {
        uint32_t reversed = 0;
        for (int i = 0; i < Length; ++i) reversed |= ((Code >> i) & 1u) << (Length - 1 - i);
        Put(reversed, Length);
    }

    void AlignToByte() {
        if (FCount != 0) Put(0, 8 - FCount);
    }

    // What was written, the last byte padded with zero bits.
    std::string Bytes() const { return FCount == 0 ? FBytes : FBytes + static_cast<char>(FAccumulator & 0xFF); }

private:
    std::string FBytes;
    uint64_t FAccumulator = 0;
    int FCount = 0;  // bits waiting in FAccumulator, fewer than 8 between calls
};

}  // namespace vrln::ziptest
