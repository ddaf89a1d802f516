// A read-only copy of the end of a stream, from some offset on, answering at the
// original positions. The central directory is parsed from it in one read instead
// of through the archive's buffered stream, whose buffer every seek of the
// directory reader would otherwise throw away.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/stream.h"

namespace vrln {

class TTailStream : public TStream {
public:
    // Copies Source from Offset to its end; the source position is left at its end.
    TTailStream(TStream& Source, int64_t Offset, int64_t Size)
        : FBase(Offset), FBytes(static_cast<std::size_t>(std::max<int64_t>(Size - Offset, 0))), FPosition(Offset) {
        Source.Seek(Offset, soFromBeginning);
        const int32_t got = std::max(Source.Read(FBytes.data(), static_cast<int32_t>(FBytes.size())), 0);
        FBytes.resize(static_cast<std::size_t>(got));
    }

    int32_t Read(void* Buffer, int32_t Count) override {
        const int64_t at = FPosition - FBase;
        if (Count <= 0 || at < 0 || at >= static_cast<int64_t>(FBytes.size())) return 0;
        const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()) - at));
        std::memcpy(Buffer, FBytes.data() + at, static_cast<std::size_t>(n));
        FPosition += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t Offset, uint16_t Origin) override {
        const int64_t end = FBase + static_cast<int64_t>(FBytes.size());
        const int64_t from = Origin == soFromBeginning ? 0 : Origin == soFromCurrent ? FPosition : end;
        FPosition = std::max<int64_t>(from + Offset, 0);
        return FPosition;
    }

private:
    int64_t FBase;
    std::vector<uint8_t> FBytes;
    int64_t FPosition;
};

}  // namespace vrln
