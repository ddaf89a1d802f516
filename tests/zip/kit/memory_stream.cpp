/*
 * A growable in-memory stream over a byte string, with one position shared by reads, writes and
 * seeks.
 */
#include "memory_stream.h"

#include <algorithm>

namespace vrln::ziptest {

int32_t MemoryStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition >= static_cast<int64_t>(FBytes.size())) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()) - FPosition));
    std::copy_n(FBytes.data() + FPosition, n, static_cast<char*>(Buffer));
    FPosition += n;
    return n;
}

int32_t MemoryStream::Write(const void* Buffer, int32_t Count) {
    // Example: WriteLimit 100, position 98, Count 10 gives n = 2, a short write the caller sees as
    // a full disk. A negative Count writes nothing.
    const auto n = static_cast<int32_t>(std::clamp<int64_t>(WriteLimit - FPosition, 0, std::max(Count, 0)));
    if (n == 0) return 0;
    // A write after a seek past the end fills the gap with zero bytes.
    if (FPosition + n > static_cast<int64_t>(FBytes.size())) FBytes.resize(static_cast<size_t>(FPosition + n));
    std::copy_n(static_cast<const char*>(Buffer), n, FBytes.data() + FPosition);
    FPosition += n;
    return n;
}

int64_t MemoryStream::Seek(int64_t Offset, uint16_t Origin) {
    const int64_t base = Origin == soFromBeginning ? 0
                         : Origin == soFromCurrent ? FPosition
                                                   : static_cast<int64_t>(FBytes.size());
    // Any origin but from-beginning or from-current counts from the end. A negative result becomes
    // 0, and reads past the end return 0.
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
}

}  // namespace vrln::ziptest
