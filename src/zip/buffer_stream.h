// Buffered streams through which every archive read and extracted-file write goes.
//
// TS_BufferStream sits on any TStream (not owned) and turns many small reads and
// writes into calls of BufCapacity bytes on it. It is in one of three modes: idle,
// reading (the buffer holds bytes read ahead) or writing (the buffer holds bytes not
// yet written). Its logical position is the inner stream's position plus
// BufferedOffset(): minus the unconsumed read-ahead, or plus the pending bytes.
// Reading the position never disturbs the buffer; every effective seek discards it.
//
// Speed: requests that the read-ahead or the free buffer space can take are served
// inline from the header. Requests of one buffer or more, made while the buffer is
// empty, go straight between the caller's memory and Inner in a single call, with
// the same notifications and final state as passing them one buffer at a time.
//
// TLFNFileStream opens a file by its Windows path with TFileStream, owns it and
// buffers it; with FlushOnClose and write access the file is forced to disk
// (fsync) when the stream is destroyed after something was written.
//
// Choices of our own:
//   - a buffer size below 1 is refused (EStreamError): a zero-sized buffer could never
//     drain a write;
//   - UngetChar works only while reading: in the other modes there is no read byte to
//     give back, and stepping back into pending output would overwrite written data;
//   - Read with a Count of 0 or less returns 0 without touching the buffer;
//   - a destructor never throws: an exception from the final write-out (an event
//     handler's, say) is dropped like the write-out's result.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace vrln {

class TS_BufferStream;

using TBufferStreamEvent = std::function<void(TS_BufferStream* Sender)>;

enum TBufferMode : uint8_t { smIdle = 0, smReading = 1, smWriting = 2 };

class TS_BufferStream : public TStream {
public:
    TS_BufferStream(TStream* Stream, int32_t BufSize);
    ~TS_BufferStream() override;

    // The one-byte and in-buffer cases are served inline; the rest goes to the
    // out-of-line paths.
    int32_t Read(void* Buffer, int32_t Count) override {
        if (FMode == smReading && Count > 0 && Count <= FBufLimit - FBufCursor) {
            if (Count == 1) *static_cast<uint8_t*>(Buffer) = *FBufCursor;
            else std::memcpy(Buffer, FBufCursor, static_cast<size_t>(Count));
            FBufCursor += Count;
            return Count;
        }
        return ReadSlow(Buffer, Count);
    }
    int32_t Write(const void* Buffer, int32_t Count) override {
        if (FMode == smWriting && Count > 0 && Count < FBufLimit - FBufCursor) {
            if (Count == 1) *FBufCursor = *static_cast<const uint8_t*>(Buffer);
            else std::memcpy(FBufCursor, Buffer, static_cast<size_t>(Count));
            FBufCursor += Count;
            FHasWritten = true;
            return Count;
        }
        return WriteSlow(Buffer, Count);
    }
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    virtual void UngetChar(uint8_t Ch);

    int32_t BufferedOffset() const;
    TBufferMode Mode() const { return FMode; }
    int32_t BufCapacity() const { return FBufCapacity; }
    TStream* Inner() const { return FInner; }
    bool HasWritten() const { return FHasWritten; }
    bool SyncOnFree() const { return FSyncOnFree; }
    void SetSyncOnFree(bool Value) { FSyncOnFree = Value; }

    TBufferStreamEvent OnRefilled;
    TBufferStreamEvent OnWrittenOut;

protected:
    virtual bool RefillBuffer();
    virtual bool WriteOutBuffer();
    virtual void DoRefilled();
    virtual void DoWrittenOut();

private:
    int32_t ReadSlow(void* Buffer, int32_t Count);
    int32_t WriteSlow(const void* Buffer, int32_t Count);
    int32_t ReadWholeBuffers(uint8_t* Out, int32_t Count);
    int32_t WriteWholeBuffers(const uint8_t* In, int32_t Count, bool& Complete);

    TStream* FInner;
    std::unique_ptr<uint8_t[]> FBufStart;
    uint8_t* FBufCursor = nullptr;
    uint8_t* FBufLimit;
    int32_t FBufCapacity;
    TBufferMode FMode = smIdle;
    bool FSyncOnFree = false;
    bool FHasWritten = false;
};

namespace detail {
// Holds the file so that it is opened before, and closed after, the buffer on it.
struct OwnedFileHolder {
    OwnedFileHolder(const std::string& FileName, uint16_t Mode)
        : OwnedFile(std::make_unique<TFileStream>(FileName, Mode)) {}
    std::unique_ptr<TFileStream> OwnedFile;
};
}  // namespace detail

class TLFNFileStream : private detail::OwnedFileHolder, public TS_BufferStream {
public:
    // Mode is a TFileStream open mode (fmCreate, or access | sharing). Opening errors
    // of TFileStream (EFOpenError, EFCreateError) reach the caller unchanged.
    TLFNFileStream(const std::string& FileName, uint16_t Mode, bool FlushOnClose, int32_t BufSize);
    ~TLFNFileStream() override;

    int Handle() const { return OwnedFile->Handle(); }
    const std::string& FileName() const { return OwnedFile->FileName(); }
};

}  // namespace vrln
