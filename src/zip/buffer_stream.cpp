#include "zip/buffer_stream.h"

#include <algorithm>

#include "platform/exception.h"

namespace vrln {

TS_BufferStream::TS_BufferStream(TStream* Stream, int32_t BufSize) : FInner(Stream), FBufCapacity(BufSize) {
    if (BufSize < 1) throw EStreamError("Invalid buffer size (" + std::to_string(BufSize) + ")");
    FBufStart = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(BufSize));
    FBufLimit = FBufStart.get() + BufSize;
}

TS_BufferStream::~TS_BufferStream() {
    try {
        if (FMode == smWriting) WriteOutBuffer();
    } catch (...) {
        // Nothing can report it from here; the result is ignored anyway.
    }
    if (FSyncOnFree && FHasWritten)
        if (auto* handleStream = dynamic_cast<THandleStream*>(FInner)) handleStream->FlushToDisk();
}

int32_t TS_BufferStream::BufferedOffset() const {
    switch (FMode) {
        case smReading: return static_cast<int32_t>(FBufCursor - FBufLimit);
        case smWriting: return static_cast<int32_t>(FBufCursor - FBufStart.get());
        default: return 0;
    }
}

bool TS_BufferStream::RefillBuffer() {
    const int32_t got = FInner->Read(FBufStart.get(), FBufCapacity);
    FBufCursor = FBufStart.get();
    FBufLimit = FBufStart.get() + std::max(got, 0);
    FMode = got > 0 ? smReading : smIdle;
    DoRefilled();
    return got > 0;
}

bool TS_BufferStream::WriteOutBuffer() {
    const auto pending = static_cast<int32_t>(FBufCursor - FBufStart.get());
    const int32_t taken = pending > 0 ? FInner->Write(FBufStart.get(), pending) : 0;
    FBufCursor = FBufStart.get();
    FMode = smIdle;
    DoWrittenOut();
    return taken == pending;
}

void TS_BufferStream::DoRefilled() {
    if (OnRefilled) OnRefilled(this);
}

void TS_BufferStream::DoWrittenOut() {
    if (OnWrittenOut) OnWrittenOut(this);
}

int32_t TS_BufferStream::ReadSlow(void* Buffer, int32_t Count) {
    if (Count <= 0) return 0;
    if (FMode == smWriting) WriteOutBuffer();
    // Written bytes are never handed out again: anything but read-ahead is empty.
    if (FMode != smReading) FBufCursor = FBufLimit;
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t delivered = 0;
    while (Count > 0) {
        if (FBufCursor == FBufLimit) {
            if (Count >= FBufCapacity) {
                const int32_t n = ReadWholeBuffers(out, Count);
                out += n;
                Count -= n;
                delivered += n;
                if (n == 0) break;
                continue;
            }
            if (!RefillBuffer()) break;
        }
        const int32_t n = std::min(static_cast<int32_t>(FBufLimit - FBufCursor), Count);
        std::memcpy(out, FBufCursor, static_cast<size_t>(n));
        FBufCursor += n;
        out += n;
        Count -= n;
        delivered += n;
    }
    return delivered;
}

// As many whole buffers as Count holds, read straight into the caller's memory: the
// same bytes, notifications and final state as refilling and copying them one buffer
// at a time, without the copy. A short answer from Inner leaves the stream where a
// refill of that last piece would have.
int32_t TS_BufferStream::ReadWholeBuffers(uint8_t* Out, int32_t Count) {
    const int32_t want = Count / FBufCapacity * FBufCapacity;
    const int32_t got = std::max(FInner->Read(Out, want), 0);
    if (got == 0) {
        FBufCursor = FBufLimit = FBufStart.get();
        FMode = smIdle;
        DoRefilled();
        return 0;
    }
    // The last piece stays behind, consumed, so that UngetChar works as usual.
    const int32_t last = (got - 1) % FBufCapacity + 1;
    std::memcpy(FBufStart.get(), Out + got - last, static_cast<size_t>(last));
    FBufCursor = FBufLimit = FBufStart.get() + last;
    FMode = smReading;
    for (int32_t refills = (got + FBufCapacity - 1) / FBufCapacity; refills > 0; --refills) DoRefilled();
    return got;
}

int32_t TS_BufferStream::WriteSlow(const void* Buffer, int32_t Count) {
    if (FMode == smReading) FInner->Seek(BufferedOffset(), soFromCurrent);
    if (FMode != smWriting) {
        FBufCursor = FBufStart.get();
        FBufLimit = FBufStart.get() + FBufCapacity;
    }
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int32_t taken = 0;
    while (Count > 0) {
        if (FBufCursor == FBufStart.get() && Count >= FBufCapacity) {
            bool complete = true;
            const int32_t n = WriteWholeBuffers(in, Count, complete);
            in += n;
            Count -= n;
            taken += n;
            if (!complete) break;
            continue;
        }
        const int32_t n = std::min(static_cast<int32_t>(FBufLimit - FBufCursor), Count);
        std::memcpy(FBufCursor, in, static_cast<size_t>(n));
        FBufCursor += n;
        in += n;
        Count -= n;
        taken += n;
        if (FBufCursor == FBufLimit && !WriteOutBuffer()) break;
    }
    FMode = FBufCursor > FBufStart.get() ? smWriting : smIdle;
    FHasWritten = true;
    return taken;
}

// As many whole buffers as Count holds, written straight from the caller's memory,
// counted as filling and writing out one buffer at a time would count them: a failure
// stops after the buffer in which it happened, whose bytes count as taken.
int32_t TS_BufferStream::WriteWholeBuffers(const uint8_t* In, int32_t Count, bool& Complete) {
    const int32_t want = Count / FBufCapacity * FBufCapacity;
    const int32_t written = std::max(FInner->Write(In, want), 0);
    Complete = written == want;
    const int32_t buffers = Complete ? want / FBufCapacity : written / FBufCapacity + 1;
    FBufCursor = FBufStart.get();
    FMode = smIdle;
    for (int32_t i = 0; i < buffers; ++i) DoWrittenOut();
    return buffers * FBufCapacity;
}

int64_t TS_BufferStream::Seek(int64_t Offset, uint16_t Origin) {
    const int64_t current = FInner->Seek(0, soFromCurrent) + BufferedOffset();
    int64_t target;
    switch (Origin) {
        case soFromBeginning: target = Offset; break;
        case soFromCurrent: target = current + Offset; break;
        case soFromEnd: {
            const int64_t logicalSize = std::max(current, FInner->Size());
            // Back by the magnitude of Offset, whatever its sign.
            target = Offset < 0 ? logicalSize + Offset : logicalSize - Offset;
            break;
        }
        default: throw Exception("Invalid seek origin (" + std::to_string(Origin) + ")");
    }
    if (target == current) return target;
    if (FMode == smWriting && !WriteOutBuffer()) throw Exception("Seek error");
    FInner->Seek(target, soFromBeginning);
    FBufCursor = nullptr;
    FMode = smIdle;
    return target;
}

void TS_BufferStream::UngetChar(uint8_t Ch) {
    if (FMode != smReading || FBufCursor <= FBufStart.get()) throw EStreamError("Putback overflow");
    *--FBufCursor = Ch;
}

TLFNFileStream::TLFNFileStream(const std::string& FileName, uint16_t Mode, bool FlushOnClose, int32_t BufSize)
    : detail::OwnedFileHolder(FileName, Mode), TS_BufferStream(OwnedFile.get(), BufSize) {
    SetSyncOnFree(FlushOnClose && (Mode & 3) != 0);
}

TLFNFileStream::~TLFNFileStream() = default;

}  // namespace vrln
