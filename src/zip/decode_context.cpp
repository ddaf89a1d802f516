/*
 * Implements the context's input and output sides. Input is read from the archive block by block
 * through ReadMemberBlock, continuing across disks, and is decrypted; RefillInput and CopyStored
 * both count CompressedSize down. All output reaches WriteOutputBlock through FlushOutput,
 * FlushWindowAt or FlushWindowAndOutput, where it is size-checked, written, checksummed and
 * reported. BeginMember must run before each member because it resets the cursors, counters and
 * CRC register these share.
 */
#include "zip/decode_context.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"
#include "zip/arithmetic.h"
#include "zip/crc32.h"
#include "zip/zip_errors.h"

namespace vrln {

namespace {

// Reads until Count bytes came or the stream has no more; returns the bytes obtained.
int32_t ReadUpTo(TStream& stream, uint8_t* buffer, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        const int32_t n = stream.Read(buffer + got, count - got);
        // A read of zero or less ends the loop, so a stream that stops early gives a short count
        // instead of looping forever.
        if (n <= 0) break;
        got += n;
    }
    return got;
}

}  // namespace

// The window gets the larger of the two sizes (65536 bytes against 32780), so inflate's two-block
// ring fits in it.
DecodeContext::DecodeContext()
    : FWindow(std::make_unique<uint8_t[]>(std::max(WindowBufferSize, InflateRingSize))),
      FInput(std::make_unique<uint8_t[]>(InputBufferSize)),
      FOutput(std::make_unique<uint8_t[]>(OutputBufferSize)),
      WindowBuffer(FWindow.get()),
      InputBuffer(FInput.get()),
      OutputBuffer(FOutput.get()),
      InputCursor(InputBuffer),
      OutputCursor(OutputBuffer) {}

// Keys, Tables and the run-wide totals are left alone, so the keys keep the state left by the
// encryption header check. CompressedSize counts bytes not yet read from the archive;
// CompressedLeft counts bytes not yet taken by the decoder.
void DecodeContext::BeginMember(TStream* Input, TStream* Output, int64_t MemberCompressedSize,
                                int64_t MemberUncompressedSize, uint16_t MemberFlags,
                                uint16_t MemberCompressionMethod) {
    InputStream = Input;
    OutputStream = Output;
    CompressedSize = MemberCompressedSize;
    UncompressedSize = MemberUncompressedSize;
    Flags = MemberFlags;
    CompressionMethod = MemberCompressionMethod;
    BitCount = 0;
    BitBuffer = 0;
    MemberBytesOut = 0;
    InputAvailable = 0;
    OutputCount = 0;
    InputCursor = InputBuffer;
    OutputCursor = OutputBuffer;
    RunningCrc = 0xFFFFFFFF;
    CompressedLeft = MemberCompressedSize;
    ExpectedSize = MemberUncompressedSize;
    StreamEnded = false;
    UnusedInputBytes = 0;
    InputTruncated = false;
    SizeExceeded = false;
}

void DecodeContext::ReadMemberBlock(uint8_t* Buffer, int32_t Count) {
    int32_t got = ReadUpTo(*InputStream, Buffer, Count);
    if (got == Count) return;
    // Any ETruncatedMember raised here, thrown directly or during disk fetching, marks the member
    // truncated before it propagates; other exception types pass without setting the flag. A disk
    // that also comes up short leads to a request for the next one.
    try {
        if (!GetNextDisk) throw ETruncatedMember("Premature end of file reached");
        while (got < Count) {
            InputStream = GetNextDisk();
            got += ReadUpTo(*InputStream, Buffer + got, Count - got);
        }
    } catch (const ETruncatedMember&) {
        InputTruncated = true;
        throw;
    }
}

bool DecodeContext::RefillInput() {
    DispatchMessages();
    // Never more than the member still holds, so a block never reaches into the next
    // member's data; the end of the member shows as CompressedLeft running out.
    const int32_t n = CompressedSize > 0 ? static_cast<int32_t>(Int64Min(DecodeBlockSize, CompressedSize)) : 0;
    CompressedSize -= n;
    InputAvailable = 0;
    if (n > 0) {
        ReadMemberBlock(InputBuffer, n);
        InputAvailable = static_cast<uint16_t>(n);
        if (Encrypted()) DecryptBuffer(Keys, InputBuffer, n);
    }
    if (InputAvailable == 0) return false;
    InputCursor = InputBuffer;
    return true;
}

void DecodeContext::FillBitBuffer() {
    InputExhausted = -1;
    // Stopping below 25 bits keeps the register within 32 bits: at 24 bits one more byte makes
    // exactly 32. InputExhausted stays -1 only if this fill got no byte.
    while (BitCount < 25 && ReadInputByte() != 0) {
        BitBuffer |= static_cast<uint32_t>(LastInputByte) << BitCount;
        BitCount += 8;
        InputExhausted = 0;
    }
}

uint16_t DecodeContext::ReadBits(unsigned N) {
    if (N > BitCount) FillBitBuffer();
    const uint16_t result = static_cast<uint16_t>(BitBuffer & BitMask(N));
    BitBuffer >>= N;
    BitCount = static_cast<uint16_t>(BitCount - N);  // wraps once the input is exhausted
    return result;
}

void DecodeContext::FlushWindowAt(int32_t Offset, int32_t N) {
    const uint8_t* source = WindowBuffer + Offset;
    while (N > 0) {
        if (OutputCount == 0 && N >= DecodeBlockSize) {
            // A whole block goes out straight from the window: same bytes, one copy less.
            WriteOutputBlock(source, DecodeBlockSize);
            source += DecodeBlockSize;
            N -= DecodeBlockSize;
            continue;
        }
        // Example: with 30000 bytes pending and N = 5000, 2768 bytes are copied to complete the
        // block, which is flushed, and the remaining 2232 go into the emptied buffer.
        const int32_t m = std::min<int32_t>(N, DecodeBlockSize - OutputCount);
        std::memcpy(OutputCursor, source, static_cast<size_t>(m));
        OutputCursor += m;
        source += m;
        OutputCount = static_cast<uint16_t>(OutputCount + m);
        if (OutputCount == DecodeBlockSize) FlushOutput();
        N -= m;
    }
}

void DecodeContext::FlushWindowAndOutput(int32_t Offset, int32_t N) {
    if (OutputCount == 0) {
        // With nothing pending, the tail is also written straight from the window. N = 40000 gives
        // one 32768-byte block and a 7232-byte tail, the same blocks as copying and then flushing.
        const int32_t full = N / DecodeBlockSize * DecodeBlockSize;
        FlushWindowAt(Offset, full);
        if (N > full) WriteOutputBlock(WindowBuffer + Offset + full, N - full);
        return;
    }
    FlushWindowAt(Offset, N);
    FlushOutput();
}

void DecodeContext::FlushOutput() {
    if (OutputCount == 0) return;
    WriteOutputBlock(OutputBuffer, OutputCount);
    OutputCount = 0;
    OutputCursor = OutputBuffer;
}

void DecodeContext::WriteOutputBlock(const uint8_t* Data, int32_t Count) {
    // The output of a member starts empty, so the bytes written so far are its size.
    if (MemberBytesOut + Count > UncompressedSize) {
        SizeExceeded = true;
        throw EBiggerThanUncompressed("File is larger than uncompressed size!");
    }
    // The guard runs before the write, so no byte past the declared size reaches the file. With no
    // OutputStream the write is skipped, but the CRC and events still run.
    if (OutputStream && OutputStream->Write(Data, Count) < Count) throw ECantWriteUCF("Cant write uncompressed file");
    RunningCrc = Crc32Update(RunningCrc, Data, static_cast<size_t>(Count));
    MemberBytesOut += Count;
    if (OnFilePercentDone) OnFilePercentDone(Sender, static_cast<int>(PercentOf64(UncompressedSize, MemberBytesOut)));
    if (OnTotalPercentDone) {
        TotalBytesDone += Count;
        OnTotalPercentDone(Sender, static_cast<int>(PercentOf64(TotalBytes, TotalBytesDone)));
    }
}

void CopyStored(DecodeContext& C) {
    auto nextCount = [&C] {
        return static_cast<uint16_t>(C.CompressedSize > 0 ? Int64Min(DecodeBlockSize, C.CompressedSize) : 0);
    };
    // OutputCount is set to the block's length before the read because FlushOutput writes exactly
    // OutputCount bytes from OutputBuffer. A member with no data skips the loop.
    C.OutputCount = nextCount();
    while (C.CompressedSize > 0) {
        C.DispatchMessages();
        const int32_t n = static_cast<int32_t>(Int64Min(DecodeBlockSize, C.CompressedSize));
        C.CompressedSize -= n;
        C.ReadMemberBlock(C.OutputBuffer, n);
        if (C.Encrypted()) DecryptBuffer(C.Keys, C.OutputBuffer, C.OutputCount);
        C.FlushOutput();
        C.OutputCount = nextCount();
    }
}

}  // namespace vrln
