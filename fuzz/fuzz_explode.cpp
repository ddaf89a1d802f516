// Explode on arbitrary data, all four variants (flag bits 1 and 2 from the third byte).
#include "legacy_fuzz.h"
#include "zip/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const uint16_t flags = Size > 2 ? uint16_t(Data[2] & 6) : 0;
    return vrln::fuzz::RunDecoder(Data, Size, flags, 6, [](vrln::DecodeContext& c) { vrln::Explode(c); });
}
