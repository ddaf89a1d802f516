// The decoding context: the state every decoder of one extraction run works on.
//
// The extraction driver owns one DecodeContext per run (its three buffers are
// allocated once, here, and reused for every member), fills the member fields with
// BeginMember before each decoder call and reads RunningCrc afterwards. The context
// knows nothing of the zip component: what it needs of it (the member's sizes and
// flags, the cipher keys, the run's byte totals, the progress events, message
// dispatch and the next-disk request) are fields and callbacks set by the driver.
//
// Decoders take input through ReadInputByte and the bit readers (a decoder may also
// take bytes straight from the current input block, keeping InputAvailable,
// CompressedLeft and LastInputByte in step), and deliver output only through
// PutOutputByte, FlushWindow(At) and FlushOutput, so every byte is decrypted,
// size-checked, written, checksummed and reported in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/crypt.h"
#include "zip/huffman.h"

namespace vrln {

class TStream;

constexpr int32_t DecodeBlockSize = 32768;
constexpr int32_t WindowBufferSize = 32780;
constexpr int32_t InputBufferSize = 32769;
constexpr int32_t OutputBufferSize = 32769;
// Inflate keeps its window as a ring of two output blocks at the start of WindowBuffer,
// which is allocated at least this large.
constexpr int32_t InflateRingSize = 2 * DecodeBlockSize;

// (1 << n) - 1 for n = 0 to 16: the low-bit masks of every bit reader.
inline constexpr uint32_t BitMask(unsigned N) { return (1u << N) - 1; }

class DecodeContext {
    // Declared first: the public buffer pointers below are initialised from them.
    std::unique_ptr<uint8_t[]> FWindow;
    std::unique_ptr<uint8_t[]> FInput;
    std::unique_ptr<uint8_t[]> FOutput;

public:
    using PercentEvent = std::function<void(void* Sender, int Percent)>;

    DecodeContext();
    DecodeContext(const DecodeContext&) = delete;
    DecodeContext& operator=(const DecodeContext&) = delete;

    // ---- Buffers (owned, allocated once) ----
    uint8_t* const WindowBuffer;
    uint8_t* const InputBuffer;
    uint8_t* const OutputBuffer;
    // The Huffman tables of inflate's current block or explode's member; grows to the
    // largest set of tables met and is reused for every block and member after that.
    HuffmanStore Tables;

    // ---- Context state ----
    uint8_t* InputCursor;
    uint16_t InputAvailable = 0;
    int64_t CompressedLeft = 0;  // below zero once a decoder asked past the member's data
    int64_t ExpectedSize = 0;
    uint32_t BitBuffer = 0;  // shared bit reader of unshrink and unreduce
    uint16_t BitCount = 0;
    int32_t InputExhausted = 0;  // -1 after a fill that obtained no byte
    uint16_t LastInputByte = 0;
    uint8_t* OutputCursor;
    uint16_t OutputCount = 0;
    int64_t MemberBytesOut = 0;
    TStream* InputStream = nullptr;  // not owned: the driver's archive (or disk) stream
    // Not owned: the file being extracted. None (test mode): the output is only
    // checksummed, size-checked and reported, never written anywhere.
    TStream* OutputStream = nullptr;

    // ---- The member being decoded (the driver's work copy of its header) ----
    int64_t CompressedSize = 0;    // compressed bytes not yet read from the archive
    int64_t UncompressedSize = 0;  // the size guard of FlushOutput
    uint16_t Flags = 0;            // bit 0 encrypted; explode reads bits 1 and 2
    uint16_t CompressionMethod = 0;
    ZipKeys Keys;  // cipher state after the encryption header check
    uint32_t RunningCrc = 0xFFFFFFFF;
    // Left by Inflate: whether the deflate stream reached the end of its last block, and
    // how many bytes it had taken from the input without using them (read ahead into
    // its bit register). The recovery scan finds where a member ends from them.
    bool StreamEnded = false;
    int32_t UnusedInputBytes = 0;
    // Set when the archive ended inside the member's data, or when the member's data
    // went beyond its declared size (whoever caught the error).
    bool InputTruncated = false;
    bool SizeExceeded = false;
    // Path of the output file, for the messages of write errors.
    std::string OutputName;

    // ---- Run-wide state and the component's hooks ----
    int64_t TotalBytes = 0;
    int64_t TotalBytesDone = 0;  // only advanced while OnTotalPercentDone is set
    void* Sender = nullptr;      // passed to the percent events
    bool DoProcessMessages = true;
    std::function<void()> ProcessMessages;
    PercentEvent OnFilePercentDone;
    PercentEvent OnTotalPercentDone;
    // Set only for a disk set whose owner can supply disks: returns the stream of the
    // next disk (which becomes InputStream) or throws EUserCanceled. Unset, a short
    // read is "Premature end of file reached".
    std::function<TStream*()> GetNextDisk;
    // Shows an error box (text, caption); used when inflate runs out of memory.
    std::function<void(const std::string& Text, const std::string& Caption)> ShowError;

    bool Encrypted() const { return (Flags & 1) != 0; }

    // Resets the context for a member: the input stream stands at its first data byte
    // (behind the encryption header), CompressedSize already has those 12 bytes off.
    void BeginMember(TStream* Input, TStream* Output, int64_t MemberCompressedSize, int64_t MemberUncompressedSize,
                     uint16_t MemberFlags, uint16_t MemberCompressionMethod);

    // The member's CRC-32 as stored in an archive.
    uint32_t FinalCrc() const { return ~RunningCrc; }

    // ---- Operations for the decoders ----

    // 8 when a byte was delivered into LastInputByte, 0 when the member's data is used up.
    int ReadInputByte() {
        if (CompressedLeft <= 0) {
            --CompressedLeft;
            return 0;
        }
        --CompressedLeft;
        if (InputAvailable == 0 && !RefillInput()) return 0;
        LastInputByte = *InputCursor++;
        --InputAvailable;
        return 8;
    }

    // Valid data never looks further than a few bytes past the member's data. A
    // decoder handed more than this is decoding garbage and stops; the CRC check then
    // fails the member instead of it growing to whatever size its header claims.
    static constexpr int64_t InputOverrunLimit = 16;
    bool InputOverrun() const { return CompressedLeft < -InputOverrunLimit; }

    void FillBitBuffer();
    uint16_t ReadBits(unsigned N);
    uint8_t ReadByteBits(unsigned N) { return static_cast<uint8_t>(ReadBits(N)); }

    // Bit discipline for decoders that keep their own buffer and count. Past the end
    // of the member's data the last byte is supplied again.
    void NeedBits(unsigned N, uint32_t& Bits, uint16_t& Count) {
        while (Count < N) {
            ReadInputByte();
            Bits |= static_cast<uint32_t>(LastInputByte) << Count;
            Count += 8;
        }
    }
    static void DropBits(unsigned N, uint32_t& Bits, uint16_t& Count) {
        Bits >>= N;
        Count = static_cast<uint16_t>(Count - N);
    }

    void PutOutputByte(uint8_t Byte) {
        *OutputCursor++ = Byte;
        if (++OutputCount == DecodeBlockSize) FlushOutput();
    }

    // Moves the first N bytes of WindowBuffer to the output.
    void FlushWindow(int32_t N) { FlushWindowAt(0, N); }
    // The same for the N bytes at Offset in WindowBuffer.
    void FlushWindowAt(int32_t Offset, int32_t N);
    // Writes the pending output block: size guard, write, CRC, progress events.
    void FlushOutput();
    // FlushWindowAt(Offset, N) then FlushOutput, the end of a member: the same blocks
    // and events, written straight from the window when no output is pending.
    void FlushWindowAndOutput(int32_t Offset, int32_t N);

    // Refills InputBuffer with the member's next block (message dispatch, next disk,
    // decryption). False when no byte could be obtained. Used by ReadInputByte and by
    // decoders that take bytes straight from InputCursor.
    bool RefillInput();

    // Reads Count bytes of the member into Buffer, continuing on the next disk of a set
    // when the current one ends; raises when the data cannot be completed.
    // A short read is the end of the archive: ETruncatedMember (the member fails, the
    // run goes on) when there is no further disk to read from.
    void ReadMemberBlock(uint8_t* Buffer, int32_t Count);
    void DispatchMessages() {
        if (DoProcessMessages && ProcessMessages) ProcessMessages();
    }

private:
    void WriteOutputBlock(const uint8_t* Data, int32_t Count);
};

}  // namespace vrln
