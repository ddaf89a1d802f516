// Hand-built zip archives for the zip tests and the legacy benchmark: every shape real
// tools never write (hostile names, wrong sizes and CRC-32s, duplicate offsets, missing
// directory or end record) and the ones they do but not on demand (packed members of the
// legacy methods, data descriptors, traditional encryption, ZIP64 central records).
// Single-disk archives only; split sets come from Info-ZIP zip -s.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrln::ziptest {

// Little-endian fields, as every zip record stores them.
std::string Le16(uint32_t Value);
std::string Le32(uint32_t Value);
std::string Le64(uint64_t Value);
uint32_t ReadLe16(std::string_view Bytes, size_t At);
uint32_t ReadLe32(std::string_view Bytes, size_t At);
void PatchLe32(std::string& Bytes, size_t At, uint32_t Value);

// CRC-32 of the zip format, computed bit by bit apart from the reader's tables, so that
// the tests check the reader against an independent computation.
uint32_t CrcOf(std::string_view Data);

enum class DataDescriptor {
    None,
    Signed,    // with the optional signature 08 07 4B 50
    Unsigned,  // without it, as some streaming writers leave it
};

// One member of a hand-built archive, and one member as an archive holds it. Data is
// written as given (stored unless Method says otherwise); Crc and sizes default to the
// data's, and as set they go into both headers, right or wrong.
struct ZipMember {
    std::string Name{};
    std::string Data;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint8_t Host = 0;                   // "version made by" host byte
    uint32_t DosDateTime = 0x5A2C6000;  // 2025-01-12 12:00:00; the time in the low half
    int64_t Crc = -1;                   // -1: the data's CRC-32
    int64_t UncompressedSize = -1;      // -1: the data's size
    int64_t CompressedSize = -1;        // -1: the size of the data as written
    uint32_t ExternalAttributes = 0x20;
    std::string Comment{};
    std::string CentralExtra{};
    int64_t LocalOffsetOverride = -1;  // central record points here instead
    // After the data, with the data's CRC-32 and sizes whatever the headers say; sets
    // flag bit 3.
    DataDescriptor Descriptor = DataDescriptor::None;
    // Traditional encryption of Data behind its 12-byte header; sets flag bit 0.
    std::string Password{};
    // Central sizes and offset of 0xFFFFFFFF, the real ones in a ZIP64 extra field after
    // CentralExtra. The local header keeps the same markers and no extra field: the
    // reader takes the sizes from the central record.
    bool Zip64 = false;
};

// A stored member with just a name and data.
ZipMember Member(std::string Name, std::string Data);
// A member of the given method whose data is Packed, with the CRC-32 and size of Original.
ZipMember PackedMember(std::string Name, uint16_t Method, uint16_t Flags, std::string Packed,
                       std::string_view Original);

struct ArchiveOptions {
    std::string Comment{};
    bool WithEndRecord = true;
    bool WithCentralDirectory = true;
    // Bytes written after each central record's extra field and comment.
    bool PadAfterCentralExtra = false;
    std::string Prefix{};  // bytes before the first local header (offsets include it)
};

std::string BuildArchive(const std::vector<ZipMember>& Members, const ArchiveOptions& Options = {});

// Path of a file written below Dir.
std::string WriteArchive(const std::string& Dir, const std::string& Name, const std::string& Bytes);

}  // namespace vrln::ziptest
