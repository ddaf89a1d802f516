/*
 * Orders archive members for TSortedZip: each sort mode compares two TZipHeaderInfo records by
 * name text, date, size or stored ratio. ByNone, or any mode value not listed, falls through to
 * disk number and local header offset. CompareText and the helpers in the anonymous namespace
 * supply the keys.
 */
#include "zip/sorted_zip.h"

#include <cmath>

#include "platform/datetime.h"
#include "platform/text.h"

namespace vrln {

int CompareText(const std::string& A, const std::string& B) {
    const std::string a = UpperCaseAZ(A), b = UpperCaseAZ(B);
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {

double DateOfMember(const TZipHeaderInfo& m) {
    TDateTime value = 0;
    return TryDosDateTimeToDateTime(m.DateTime, value) ? value : 0;
}

// Stored share of the data in per cent, rounded half to even and capped at 100.
int Ratio(const TZipHeaderInfo& m) {
    if (m.UncompressedSize <= 0) return 0;
    // Example: 50 compressed bytes of 200 give 25, and more compressed than uncompressed bytes cap
    // at 100. Rounding follows the current floating point mode.
    const double r = std::nearbyint(static_cast<double>(m.CompressedSize) * 100.0 / m.UncompressedSize);
    return r > 100 ? 100 : static_cast<int>(r);
}

int Larger(int64_t candidate, int64_t listed) { return candidate > listed ? 1 : -1; }

}  // namespace

int TSortedZip::Compare(TKey Key1, TKey Key2) const {
    const auto& listed = *static_cast<const TZipHeaderInfo*>(Key1);
    const auto& added = *static_cast<const TZipHeaderInfo*>(Key2);
    switch (SortMode) {
        case TZipSortMode::ByName:
            return CompareText(listed.Directory() + listed.FileName(), added.Directory() + added.FileName());
        case TZipSortMode::ByFileName: return CompareText(listed.FileName(), added.FileName());
        case TZipSortMode::ByDirectoryName: return CompareText(listed.Directory(), added.Directory());
        // This never returns 0: equal dates give -1, as Larger does for equal sizes. A date that
        // fails to convert counts as 0.
        case TZipSortMode::ByDate: return DateOfMember(added) > DateOfMember(listed) ? 1 : -1;
        case TZipSortMode::ByCompressedSize: return Larger(added.CompressedSize, listed.CompressedSize);
        case TZipSortMode::ByUnCompressedSize: return Larger(added.UncompressedSize, listed.UncompressedSize);
        case TZipSortMode::ByRate: return Ratio(added) - Ratio(listed);
        case TZipSortMode::ByNone: break;
    }
    if (listed.DiskNumberStart != added.DiskNumberStart) return listed.DiskNumberStart > added.DiskNumberStart ? 1 : -1;
    // Offsets are unsigned 64-bit: archives beyond 2 GiB keep their order.
    const uint64_t l = listed.LocalHeaderOffset, a = added.LocalHeaderOffset;
    // Returns 0 only for one disk and one offset.
    return a < l ? 1 : a == l ? 0 : -1;
}

}  // namespace vrln
