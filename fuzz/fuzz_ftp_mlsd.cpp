// MLSD/MLST fact lines on arbitrary listing data. Every entry that survives must
// have a safe name; the data read in arbitrary pieces (the first byte sets their
// size) must give the same entries as the whole of it; each line alone goes through
// the fact-line parser, also as the path of an MLST reply.
#include <cstdint>
#include <string_view>

#include "listing_fuzz.h"

using namespace vrln;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    const size_t piece = size_t(Data[0] % 64) + 1;
    const bool paths = (Data[0] & 0x40) != 0;
    const std::string_view data(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    fuzz::CheckListing(data, true, 0, paths, piece,
                       [paths](std::string_view line) { (void)ParseFactLine(line, paths); });
    return 0;
}
