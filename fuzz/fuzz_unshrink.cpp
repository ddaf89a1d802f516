// Unshrink on arbitrary data.
#include "legacy_fuzz.h"
#include "zip/decoders.h"

// Runs Unshrink through the shared driver as method 1 with no flags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    return vrln::fuzz::RunDecoder(Data, Size, 0, 1, [](vrln::DecodeContext& c) { vrln::Unshrink(c); });
}
