// Unreduce on arbitrary data, all four compression factors (from the third byte).
#include "legacy_fuzz.h"
#include "zip/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const uint16_t method = Size > 2 ? uint16_t(2 + Data[2] % 4) : 2;
    return vrln::fuzz::RunDecoder(Data, Size, 0, method, [](vrln::DecodeContext& c) { vrln::Unreduce(c); });
}
