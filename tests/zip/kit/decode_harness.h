// Runs the decoders over one member at a time through a real DecodeContext, with the
// member's packed bytes in memory and its output collected in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "zip/decode_context.h"

namespace vrln::ziptest {

struct Event {
    char Kind;  // 'F' file percent, 'T' total percent, 'M' message dispatch
    int Percent;
    bool operator==(const Event&) const = default;
};

// One member decoded through a fresh context with every hook recorded; the test calls
// the decoder itself, so that it can change the context first.
struct DecodeRun {
    explicit DecodeRun(std::string Packed) : Input(std::move(Packed)) {}

    // Prepares the context for the member (sizes, flags) and wires the recorders.
    DecodeContext& Prepare(int32_t CompressedSize, int32_t UncompressedSize, uint16_t Flags = 0, uint16_t Method = 8);

    DecodeContext Context;
    MemoryStream Input;
    MemoryStream Output;
    std::vector<Event> Events;
};

struct Decoded {
    std::string Output;
    uint32_t Crc = 0;  // as an archive stores it
};

// Decodes Packed, all of it the member's data, with the decoder of Method (shrink,
// reduce, implode, deflate). Context lets a test run several members through
// one context, as an extraction run does; no hooks are wired.
Decoded DecodeMember(uint16_t Method, uint16_t Flags, const std::string& Packed, int32_t UncompressedSize,
                     DecodeContext* Context = nullptr);

}  // namespace vrln::ziptest
