// Drives one decoder over one member through a real DecodeContext, with the member's
// compressed bytes in memory and its output collected in memory (the archive tests'
// MemoryStream), and reads members out of a zip file's central directory (enough of
// the format for test archives).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip/decode_context.h"

namespace vrln::testlegacy {

struct DecodeResult {
    std::string Output;
    uint32_t Crc = 0;  // as stored in an archive
};

// Decodes Compressed as a member of the given method and flags. Context lets a test
// run several members through one context, as an extraction run does.
DecodeResult DecodeMember(uint16_t Method, uint16_t Flags, const std::string& Compressed, int32_t UncompressedSize,
                          DecodeContext* Context = nullptr);

struct ArchiveMember {
    std::string Name;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint32_t Crc = 0;
    uint32_t Size = 0;
    std::string Data;  // the compressed bytes
};

std::vector<ArchiveMember> ReadArchiveMembers(const std::string& ZipPath);

}  // namespace vrln::testlegacy
