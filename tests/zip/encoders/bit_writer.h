// Bit packing for the test encoders: values go out least significant bit first,
// the order every legacy zip method reads them in.
#pragma once

#include <cstdint>
#include <string>

namespace vrln::testenc {

class BitWriter {
public:
    void Put(uint32_t Value, int Count)
    {
        FAccumulator |= uint64_t(Value & ((uint64_t(1) << Count) - 1)) << FCount;
        FCount += Count;
        while (FCount >= 8) {
            FOut.push_back(char(FAccumulator & 0xFF));
            FAccumulator >>= 8;
            FCount -= 8;
        }
    }

    // Pads the last byte with zero bits.
    std::string Finish()
    {
        if (FCount > 0) FOut.push_back(char(FAccumulator & 0xFF));
        FAccumulator = 0;
        FCount = 0;
        return std::move(FOut);
    }

private:
    std::string FOut;
    uint64_t FAccumulator = 0;
    int FCount = 0;
};

}  // namespace vrln::testenc
