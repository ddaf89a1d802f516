// MLSD/MLST fact lines on arbitrary listing data. Every entry that survives must
// have a safe name; the data read in arbitrary pieces (the first byte sets their
// size) must give the same entries as the whole of it; each line alone goes through
// the fact-line parser, also as the path of an MLST reply.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ftp/ftp_listing.h"
#include "ftp/internet_failure.h"

using namespace vrln;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// The entries, or the failure code of a listing the reader refused.
struct Outcome {
    std::vector<FtpEntry> Entries;
    DWORD Failure = 0;
};

template <class Read>
Outcome Run(Read&& reading) {
    Outcome o;
    try {
        o.Entries = reading();
    } catch (const InternetFailure& failure) {
        o.Failure = failure.Code();
        Require(o.Failure != 0);
    }
    return o;
}

bool Same(const Outcome& x, const Outcome& y) {
    const std::vector<FtpEntry>& a = x.Entries;
    const std::vector<FtpEntry>& b = y.Entries;
    if (x.Failure != y.Failure || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].IsFolder != b[i].IsFolder || a[i].Size != b[i].Size ||
            a[i].Modified != b[i].Modified)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    const size_t piece = size_t(Data[0] % 64) + 1;
    const bool paths = (Data[0] & 0x40) != 0;
    const std::string_view data(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    const Outcome whole = Run([&] { return ParseListing(data, true, 0, paths); });
    for (const FtpEntry& e : whole.Entries) Require(IsSafeName(e.Name));

    const Outcome pieces = Run([&] {
        ListingReader reader(true, 0, paths);
        for (size_t at = 0; at < data.size(); at += piece) reader.Add(data.substr(at, piece));
        return reader.Finish();
    });
    Require(Same(pieces, whole));

    for (size_t at = 0; at < data.size();) {
        size_t end = data.find('\n', at);
        if (end == std::string_view::npos) end = data.size();
        (void)ParseFactLine(data.substr(at, end - at), paths);
        at = end + 1;
    }
    return 0;
}
