// In-memory stream over a byte string, for the decoders' input and output and the
// readers' records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace vrln::ziptest {

// Writes beyond WriteLimit bytes of content are refused (a full disk).
class MemoryStream : public TStream {
public:
    explicit MemoryStream(std::string Bytes = {}) : FBytes(std::move(Bytes)) {}
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;
    const std::string& Bytes() const { return FBytes; }

    int64_t WriteLimit = INT64_MAX;

private:
    std::string FBytes;
    int64_t FPosition = 0;
};

}  // namespace vrln::ziptest
