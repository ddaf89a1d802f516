// LIST lines, Unix "ls -l" and DOS forms, on arbitrary listing data and an arbitrary
// clock (the first eight bytes, Unix seconds). Every entry that survives must have a
// safe name; the data read in arbitrary pieces must give the same entries as the
// whole of it; each line alone goes through the line parser.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "listing_fuzz.h"

using namespace vrln;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 9) return 0;
    int64_t now = 0;
    std::memcpy(&now, Data, 8);
    // Any clock from 1970 to the year 9999 (servers and hosts with wrong clocks too).
    now = int64_t(uint64_t(now) % 253402300800ULL);
    const size_t piece = size_t(Data[8] % 64) + 1;
    const std::string_view data(reinterpret_cast<const char*>(Data) + 9, Size - 9);
    fuzz::CheckListing(data, false, now, false, piece,
                       [now](std::string_view line) { (void)ParseListLine(line, now); });
    return 0;
}
