// The archive (or the current disk of a set) as the reader reads it: positional reads
// (pread) through one read-ahead window that survives seeks. The reader jumps from a
// member's local header to its data and on to the next member, which in an archive of
// small files is usually a few bytes further on: those jumps cost no system call at
// all, where a buffered stream over the file position would seek and refill each time.
// Reads of half a window or more that the window does not hold go straight to the
// caller's memory. Read-only: Write takes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace vrln {

class TArchiveStream : public TStream {
public:
    // Opens the file at the Windows path FileName for reading; EFOpenError on failure.
    TArchiveStream(const std::string& FileName, int32_t WindowSize);
    ~TArchiveStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }

private:
    int64_t ReadAt(int64_t Position, uint8_t* Buffer, int64_t Count);

    int FHandle = -1;
    std::string FFileName;
    int64_t FPosition = 0;
    std::unique_ptr<uint8_t[]> FWindow;
    int32_t FCapacity;
    int64_t FWindowStart = 0;
    int32_t FWindowLength = 0;
};

}  // namespace vrln
