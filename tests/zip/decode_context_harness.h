// Test helpers for the decoding context and inflate, on the zip test kit: a runner that
// decodes one member through a real DecodeContext and records its events, real deflate
// streams made by Python's zlib, members of archives made by Info-ZIP zip, and a bit
// writer for hand-made deflate streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "platform/stream.h"
#include "zip/decode_context.h"

namespace vrln::contexttest {

using ziptest::CrcOf;
using ziptest::MemoryStream;
using ziptest::RandomBytes;

struct Event {
    char Kind;  // 'F' file percent, 'T' total percent, 'M' message dispatch
    int Percent;
    bool operator==(const Event&) const = default;
};

// One member decoded through a fresh context with every hook recorded.
struct DecodeRun {
    explicit DecodeRun(std::string Compressed) : Input(std::move(Compressed)) {}

    // Prepares the context for the member (sizes, flags) and wires the recorders.
    DecodeContext& Prepare(int32_t CompressedSize, int32_t UncompressedSize, uint16_t Flags = 0,
                           uint16_t Method = 8);

    DecodeContext Context;
    MemoryStream Input;
    MemoryStream Output;
    std::vector<Event> Events;
};

// Raw deflate data (no zlib header) made by /usr/bin/python3's zlib.
std::string PythonDeflate(const std::string& Data, int Level, int Strategy = 0, int WindowBits = 15,
                          int MemLevel = 8);

struct ZipMember {
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t ModTime = 0;
    uint32_t Crc = 0;
    uint32_t Size = 0;
    std::string Data;  // compressed bytes, encryption header included
};

// Zips Content as the single member of a fresh archive with Info-ZIP zip and the given
// options (e.g. "-9", "-0 -P secret") and returns that member from its local header.
ZipMember ZipSingleFile(const std::string& Content, const std::string& Options);

// Deterministic prose-like contents (RandomBytes for binary ones).
std::string TextLike(size_t Size, uint32_t Seed);

// Least-significant-bit-first writer for hand-made deflate streams; Huffman codes
// are given as written in RFC 1951 (most significant bit first) and reversed here.
class BitWriter {
public:
    void Put(uint32_t Value, unsigned Count);
    void PutCode(uint32_t Code, unsigned Length);
    void AlignToByte();
    std::string Bytes() const;

private:
    std::string FBytes;
    uint32_t FBits = 0;
    unsigned FCount = 0;
};

}  // namespace vrln::contexttest
