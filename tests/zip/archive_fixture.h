// The zip tests' kit: archives made by Info-ZIP zip during the test, hand-built
// archives for the shapes real tools never write (hostile names, duplicate offsets,
// missing end records), the one in-memory stream, CRC-32 and random contents of every
// zip test, and whole-tree comparison.
#pragma once

#include <cstdint>
#include <string_view>
#include <map>
#include <string>
#include <vector>

#include "encoders/zip_builder.h"
#include "platform/stream.h"

namespace vrln::ziptest {

// Runs a shell command; returns its exit status (-1 when it could not run).
int Shell(const std::string& Command);
// Single-quoted for the shell.
std::string Quote(const std::string& Text);

// Writes files (relative name -> content) below Root, creating folders; a name ending
// in "/" makes an empty folder.
void MakeTree(const std::string& Root, const std::map<std::string, std::string>& Files);
// Every regular file below Root (relative name with "/" -> content) and every folder
// (relative name with a trailing "/" -> "").
std::map<std::string, std::string> ReadTree(const std::string& Root);

// CRC-32 of the zip format, computed bit by bit apart from the reader's tables, so that
// the tests check the reader against an independent computation.
inline uint32_t CrcOf(std::string_view Data) { return testenc::ReferenceCrc32(Data); }
// Deterministic bytes from a seed.
std::string RandomBytes(size_t Size, uint32_t Seed);

// In-memory stream over a byte string; writes beyond WriteLimit bytes of content are
// refused (a full disk).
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

// One member of a hand-built archive. Data is written as given (stored unless Method
// says otherwise); Crc and sizes default to the data's.
struct RawMember {
    std::string Name{};
    std::string Data;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint8_t Host = 0;  // "version made by" host byte
    uint32_t DosDateTime = 0x5A2C6000;  // 2025-01-12 12:00:00
    int64_t Crc = -1;                   // -1: the data's CRC-32
    int64_t UncompressedSize = -1;      // -1: the data's size
    int64_t CompressedSize = -1;        // -1: the data's size
    uint32_t ExternalAttributes = 0x20;
    std::string Comment{};
    std::string CentralExtra{};
    int64_t LocalOffsetOverride = -1;   // central record points here instead
};

// A member with just a name and data; every other field keeps its default.
inline RawMember Member(std::string Name, std::string Data) {
    RawMember m;
    m.Name = std::move(Name);
    m.Data = std::move(Data);
    return m;
}

struct RawArchiveOptions {
    std::string Comment{};
    bool WithEndRecord = true;
    bool WithCentralDirectory = true;
    // Bytes written after each central record's extra field and comment.
    bool PadAfterCentralExtra = false;
    std::string Prefix{};  // bytes before the first local header (offsets include it)
};

std::string BuildArchive(const std::vector<RawMember>& Members, const RawArchiveOptions& Options = {});

// Path of a file written below Dir.
std::string WriteArchive(const std::string& Dir, const std::string& Name, const std::string& Bytes);

}  // namespace vrln::ziptest
