// The three zip records this reader understands (local file header, central directory
// file header, end of central directory record) and their in-memory forms:
// TZipHeaderInfo, one archive member, and TEndCentral, the end record.
//
// Sizes and offsets are 64-bit: the ZIP64 end record (found through its locator) and
// the ZIP64 extended information extra field (0x0001) of central records are read, and
// the classic 32-bit size fields are unsigned. Other extra fields are skipped. Data
// descriptors are read by the recovery scan only (zip_reader.cpp). Member names have "/" turned into "\" and are
// converted from the OEM code page (CP850) to UTF-8 for MS-DOS hosts (central records) and always for local headers,
// then split into Directory (ending in "\") and FileName.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/stream.h"
#include "support/object.h"

namespace vrln {

constexpr uint32_t LocalFileHeaderSig = 0x04034B50;
constexpr uint32_t CentralFileHeaderSig = 0x02014B50;
constexpr uint32_t EndCentralSig = 0x06054B50;
constexpr uint32_t Zip64EndCentralSig = 0x06064B50;
constexpr uint32_t Zip64LocatorSig = 0x07064B50;
constexpr uint32_t DataDescriptorSig = 0x08074B50;
constexpr uint16_t Zip64ExtraTag = 0x0001;

constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndCentralSize = 22;
constexpr int Zip64EndCentralSize = 56;
constexpr int Zip64LocatorSize = 20;

using TLocalHeaderRecord = std::array<uint8_t, LocalHeaderSize>;
using TCentralHeaderRecord = std::array<uint8_t, CentralHeaderSize>;

// Little-endian field access in a raw record.
inline uint16_t GetLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
           (static_cast<uint32_t>(P[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* P) { return GetLE32(P) | (static_cast<uint64_t>(GetLE32(P + 4)) << 32); }

class TZipHeaderInfo;

// Replaces Stream by the stream of the next disk of a set (the stream stays owned by
// whoever supplies it).
using TNextDiskProc = std::function<void(TZipHeaderInfo& Header, TStream*& Stream)>;

// Slashes to backslashes, then the split at the last "\" or ":".
void SplitMemberName(const std::string& Name, std::string& Directory, std::string& FileName);

class TZipHeaderInfo : public TObject {
public:
    TZipHeaderInfo() { Clear(); }
    ~TZipHeaderInfo() override = default;
    TZipHeaderInfo(const TZipHeaderInfo&) = delete;
    TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;

    std::string ClassName() const override { return "TZipHeaderInfo"; }

    uint16_t VersionMadeBy;
    uint16_t VersionNeeded;
    uint16_t Flags;
    uint16_t CompressionMethod;
    uint32_t DateTime;     // sanitised
    uint32_t RawDateTime;  // as stored: the password check byte of a descriptor member
    uint32_t CRC32;
    int64_t CompressedSize;  // 64-bit: ZIP64 sizes, and 2 to 4 GiB classic ones
    int64_t UncompressedSize;
    uint16_t FileNameLength;
    uint16_t CentralExtraLength;
    uint16_t LocalExtraLength;
    uint16_t FileCommentLength;
    uint32_t DiskNumberStart;  // 32-bit in a ZIP64 extra field
    uint16_t InternalAttributes;
    int32_t ExternalAttributes;
    uint64_t LocalHeaderOffset;
    uint64_t CentralHeaderOffset;
    bool Selected;
    // Set by the recovery scan when the end of the member's data could not be
    // established (or its descriptor not found): extraction fails it like a CRC
    // failure instead of trusting sizes it does not have.
    bool DataUnknown;

    void Clear();

    // Copies everything from another member; anything else raises EConvertError.
    virtual void Assign(const TObject* Source);
    virtual void AssignTo(TObject* Dest) const;

    const std::string& FileName() const { return FFileName; }
    const std::string& Directory() const { return FDirectory; }
    void SetFileName(const std::string& S);
    void SetDirectory(std::string S);

    const std::optional<std::string>& FileComment() const { return FFileComment; }
    void SetFileComment(const std::optional<std::string>& Text);

    bool Encrypted() const { return (Flags & 1) != 0; }
    bool HasDataDescriptor() const { return (Flags & 8) != 0; }
    bool HasComment() const { return FileCommentLength != 0; }
    // Host system byte of "version made by": 0 is MS-DOS, 3 is Unix.
    uint8_t HostSystem() const { return static_cast<uint8_t>(VersionMadeBy >> 8); }

    void FillFromCentral(const TCentralHeaderRecord& Record, const std::string& Name);
    // Takes the 64-bit values of a ZIP64 extra field (0x0001) for the fields whose
    // classic value is the "see ZIP64" mark; Central tells which fields are present
    // (a local header has no offset or disk). Other extra fields are skipped.
    void ApplyZip64Extra(const std::string& Extra, bool Central);
    void FillFromLocal(const TLocalHeaderRecord& Record, const std::string& Name);

    // Read one record at the stream's position; False (stream back at the record's
    // start) for a short read or a wrong signature.
    bool ReadCentral(TStream*& Stream, const TNextDiskProc& NextDiskProc);
    bool ReadLocal(TStream& Stream);

private:
    void SetName(const std::string& Name);

    std::string FFileName;
    std::string FDirectory;
    std::optional<std::string> FFileComment;
};

class TEndCentral : public TObject {
public:
    TEndCentral() { Clear(); }
    TEndCentral(const TEndCentral&) = delete;
    TEndCentral& operator=(const TEndCentral&) = delete;

    std::string ClassName() const override { return "TEndCentral"; }

    uint32_t Signature;
    uint32_t ThisDisk;
    uint32_t CentralDisk;
    uint64_t EntriesThisDisk;
    uint64_t TotalEntries;
    uint64_t CentralSize;
    uint64_t CentralOffset;
    uint16_t CommentLength;
    int64_t CommentPosition;
    // Where the directory ends: the stream position of the ZIP64 end record when there
    // is one, else of the end record. A directory that is not CentralSize bytes before
    // it was moved (bytes prepended to the archive); see TZipReader::ReadDirectory.
    int64_t DirectoryEnd;
    bool Zip64;  // the values above came from a ZIP64 end record

    void Clear();
    bool HasComment() const { return CommentLength != 0; }

    const std::optional<std::string>& Comment() const { return FComment; }
    void SetComment(const std::string& Text);

    // Finds the end record nearest to the end of the stream (within the largest
    // comment's reach) and fills the fields; the comment itself is not read. A ZIP64
    // locator just before it leads to the ZIP64 end record, whose 32- and 64-bit values
    // replace the classic ones (looked for where the locator says, and failing that
    // just before the locator, for an archive with bytes prepended).
    bool FindInStream(TStream& Stream);

    virtual void Assign(const TObject* Source);
    virtual void AssignTo(TObject* Dest) const;

private:
    void ReadZip64EndRecord(TStream& Stream, uint64_t Offset, int64_t LocatorPosition);

    std::optional<std::string> FComment;
};

}  // namespace vrln
