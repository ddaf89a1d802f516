// Byte streams over POSIX file descriptors: an abstract stream with positions and
// sizes reached through Seek, a stream over a descriptor it does not own, and a
// file stream that opens (Windows path, mapped to native) and owns its descriptor.
#pragma once

#include <cstdint>
#include <string>

namespace vrln {

// Seek origins.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

// File open modes: fmCreate creates or truncates; otherwise the low two bits are the
// access and the next bits the sharing, which is accepted and not enforced (POSIX has
// no mandatory sharing modes).
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    virtual void SetSize(int64_t NewSize);
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, uint16_t Origin) = 0;

    int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
    int64_t Size();

    // Whole transfers: anything short raises EReadError / EWriteError.
    void ReadBuffer(void* Buffer, int32_t Count);
    void WriteBuffer(const void* Buffer, int32_t Count);
};

// A stream over an open descriptor; the descriptor stays the caller's.
class THandleStream : public TStream {
public:
    explicit THandleStream(int Handle) : FHandle(Handle) {}

    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    int Handle() const { return FHandle; }
    // Forces the file's data to disk (the platform's FlushFileBuffers).
    bool FlushToDisk();

protected:
    int FHandle;
};

// Opens a file by its Windows path. Failures raise EFCreateError (fmCreate) or
// EFOpenError with the path and the system's reason. A file whose read-only
// attribute is set (no write permission bit) is refused for writing or truncation
// whoever runs the program, root included, as the Windows attribute is.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& FileName, uint16_t Mode);
    ~TFileStream() override;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

}  // namespace vrln
