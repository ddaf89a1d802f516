// The three zip records this reader understands (local file header, central directory
// file header, end of central directory record) and their in-memory forms:
// TZipHeaderInfo, one archive member, and TEndCentral, the end record.
//
// Classic 32-bit layout only: no ZIP64, extra fields are skipped, data descriptors are
// never read. Member names have "/" turned into "\" and are converted from the OEM code
// page (CP850) to UTF-8 for MS-DOS hosts (central records) and always for local
// headers, then split into Directory (ending in "\") and FileName.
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

constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndCentralSize = 22;

using TLocalHeaderRecord = std::array<uint8_t, LocalHeaderSize>;
using TCentralHeaderRecord = std::array<uint8_t, CentralHeaderSize>;

// Little-endian field access in a raw record.
inline uint16_t GetLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
           (static_cast<uint32_t>(P[3]) << 24);
}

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
    uint32_t DateTime;
    uint32_t CRC32;
    int32_t CompressedSize;
    int32_t UncompressedSize;
    uint16_t FileNameLength;
    uint16_t CentralExtraLength;
    uint16_t LocalExtraLength;
    uint16_t FileCommentLength;
    uint16_t DiskNumberStart;
    uint16_t InternalAttributes;
    int32_t ExternalAttributes;
    uint32_t LocalHeaderOffset;
    uint32_t CentralHeaderOffset;
    bool Selected;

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
    uint16_t ThisDisk;
    uint16_t CentralDisk;
    uint16_t EntriesThisDisk;
    uint16_t TotalEntries;
    uint32_t CentralSize;
    uint32_t CentralOffset;
    uint16_t CommentLength;
    int32_t CommentPosition;

    void Clear();
    bool HasComment() const { return CommentLength != 0; }

    const std::optional<std::string>& Comment() const { return FComment; }
    void SetComment(const std::string& Text);

    // Finds the end record nearest to the end of the stream (within the largest
    // comment's reach) and fills the fields; the comment itself is not read.
    bool FindInStream(TStream& Stream);

    virtual void Assign(const TObject* Source);
    virtual void AssignTo(TObject* Dest) const;

private:
    std::optional<std::string> FComment;
};

}  // namespace vrln
