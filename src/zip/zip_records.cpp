#include "zip/zip_records.h"

#include <algorithm>
#include <vector>

#include "platform/exception.h"
#include "platform/text.h"
#include "zip/shared_functions.h"

namespace vrln {

namespace {

[[noreturn]] void CannotAssign(const TObject* Source, const std::string& Target) {
    throw EConvertError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) + " to a " + Target);
}

std::string ToBackslashes(std::string Name) {
    std::replace(Name.begin(), Name.end(), '/', '\\');
    return Name;
}

}  // namespace

void SplitMemberName(const std::string& Name, std::string& Directory, std::string& FileName) {
    std::string name = ToBackslashes(Name);
    std::size_t cut = name.find_last_of("\\:");
    if (cut == std::string::npos) {
        Directory.clear();
        FileName = name;
        return;
    }
    Directory = name.substr(0, cut + 1);
    FileName = name.substr(cut + 1);
    if (Directory.back() != '\\') Directory += '\\';
}

// ---- TZipHeaderInfo ----

void TZipHeaderInfo::Clear() {
    VersionMadeBy = 20;
    VersionNeeded = 20;
    Flags = 0;
    CompressionMethod = 8;
    DateTime = 0;
    CRC32 = 0xFFFFFFFF;
    CompressedSize = 0;
    UncompressedSize = 0;
    FileNameLength = 0;
    CentralExtraLength = 0;
    LocalExtraLength = 0;
    FileCommentLength = 0;
    DiskNumberStart = 0;
    InternalAttributes = 1;
    ExternalAttributes = 0x20;
    LocalHeaderOffset = 0;
    CentralHeaderOffset = 0;
    FFileName.clear();
    FDirectory.clear();
    FFileComment.reset();
    Selected = false;
}

void TZipHeaderInfo::Assign(const TObject* Source) {
    const auto* src = dynamic_cast<const TZipHeaderInfo*>(Source);
    if (!src) CannotAssign(Source, ClassName());
    src->AssignTo(this);
}

void TZipHeaderInfo::AssignTo(TObject* Dest) const {
    auto* dst = dynamic_cast<TZipHeaderInfo*>(Dest);
    if (!dst) CannotAssign(this, Dest ? Dest->ClassName() : std::string("nil"));
    if (dst == this) return;
    dst->VersionMadeBy = VersionMadeBy;
    dst->VersionNeeded = VersionNeeded;
    dst->Flags = Flags;
    dst->CompressionMethod = CompressionMethod;
    dst->DateTime = DateTime;
    dst->CRC32 = CRC32;
    dst->CompressedSize = CompressedSize;
    dst->UncompressedSize = UncompressedSize;
    dst->FileNameLength = FileNameLength;
    dst->CentralExtraLength = CentralExtraLength;
    dst->LocalExtraLength = LocalExtraLength;
    dst->FileCommentLength = FileCommentLength;
    dst->DiskNumberStart = DiskNumberStart;
    dst->InternalAttributes = InternalAttributes;
    dst->ExternalAttributes = ExternalAttributes;
    dst->LocalHeaderOffset = LocalHeaderOffset;
    dst->CentralHeaderOffset = CentralHeaderOffset;
    dst->SetFileName(FFileName);
    dst->SetDirectory(FDirectory);
    dst->Selected = Selected;
    if (FileCommentLength != 0 && FFileComment) dst->SetFileComment(FFileComment);
}

void TZipHeaderInfo::SetFileName(const std::string& S) {
    if (S == FFileName) return;
    FFileName = S;
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetDirectory(std::string S) {
    if (!S.empty() && S.back() != '\\') S += '\\';
    if (S == FDirectory) return;
    FDirectory = std::move(S);
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetFileComment(const std::optional<std::string>& Text) {
    FFileComment = Text;
    FileCommentLength = Text ? static_cast<uint16_t>(Text->size()) : 0;
}

void TZipHeaderInfo::SetName(const std::string& Name) {
    std::string dir, file;
    SplitMemberName(Name, dir, file);
    SetFileName(file);
    SetDirectory(dir);
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::FillFromCentral(const TCentralHeaderRecord& Record, const std::string& Name) {
    const uint8_t* r = Record.data();
    VersionMadeBy = GetLE16(r + 4);
    VersionNeeded = GetLE16(r + 6);
    Flags = GetLE16(r + 8);
    CompressionMethod = GetLE16(r + 10);
    DateTime = SanitizeDosDateTime(GetLE32(r + 12));
    CRC32 = GetLE32(r + 16);
    CompressedSize = static_cast<int32_t>(GetLE32(r + 20));
    UncompressedSize = static_cast<int32_t>(GetLE32(r + 24));
    FileNameLength = GetLE16(r + 28);
    CentralExtraLength = GetLE16(r + 30);
    FileCommentLength = GetLE16(r + 32);
    DiskNumberStart = GetLE16(r + 34);
    InternalAttributes = GetLE16(r + 36);
    ExternalAttributes = static_cast<int32_t>(GetLE32(r + 38));
    LocalHeaderOffset = GetLE32(r + 42);
    CentralHeaderOffset = 0;
    SetName(Name);
    FFileComment.reset();
    Selected = false;
}

void TZipHeaderInfo::FillFromLocal(const TLocalHeaderRecord& Record, const std::string& Name) {
    const uint8_t* r = Record.data();
    VersionMadeBy = 0;
    VersionNeeded = GetLE16(r + 4);
    Flags = GetLE16(r + 6);
    CompressionMethod = GetLE16(r + 8);
    DateTime = SanitizeDosDateTime(GetLE32(r + 10));
    CRC32 = GetLE32(r + 14);
    CompressedSize = static_cast<int32_t>(GetLE32(r + 18));
    UncompressedSize = static_cast<int32_t>(GetLE32(r + 22));
    FileNameLength = GetLE16(r + 26);
    LocalExtraLength = GetLE16(r + 28);
    FileCommentLength = 0;
    DiskNumberStart = 0;
    InternalAttributes = 0;
    ExternalAttributes = 0;
    LocalHeaderOffset = 0;
    CentralHeaderOffset = 0;
    SetName(Name);
    FFileComment.reset();
    Selected = false;
}

bool TZipHeaderInfo::ReadCentral(TStream*& Stream, const TNextDiskProc& NextDiskProc) {
    const int64_t start = Stream->Position();
    TCentralHeaderRecord record{};
    int32_t got = std::max(Stream->Read(record.data(), CentralHeaderSize), 0);
    const bool cutBySig = got >= 4 && got < CentralHeaderSize && GetLE32(record.data()) == CentralFileHeaderSig;
    if ((got == 0 || cutBySig) && NextDiskProc) {
        // The record continues on the next disk of the set.
        NextDiskProc(*this, Stream);
        got += std::max(Stream->Read(record.data() + got, CentralHeaderSize - got), 0);
    }
    if (got < CentralHeaderSize || GetLE32(record.data()) != CentralFileHeaderSig) {
        Stream->Seek(start, soFromBeginning);
        return false;
    }
    const uint16_t nameLength = GetLE16(record.data() + 28);
    std::string name(nameLength, '\0');
    if (Stream->Read(name.data(), nameLength) != nameLength) {
        Stream->Seek(start, soFromBeginning);
        return false;
    }
    name = ToBackslashes(std::move(name));
    if (record[5] == 0) name = OemToAnsi(name);
    const int64_t skip = int64_t{GetLE16(record.data() + 30)} + GetLE16(record.data() + 32);
    if (skip) Stream->Seek(skip, soFromCurrent);
    FillFromCentral(record, name);
    CentralHeaderOffset = static_cast<uint32_t>(start);
    return true;
}

bool TZipHeaderInfo::ReadLocal(TStream& Stream) {
    const int64_t start = Stream.Position();
    TLocalHeaderRecord record{};
    if (Stream.Read(record.data(), LocalHeaderSize) != LocalHeaderSize || GetLE32(record.data()) != LocalFileHeaderSig) {
        Stream.Seek(start, soFromBeginning);
        return false;
    }
    const uint16_t nameLength = GetLE16(record.data() + 26);
    std::string name(nameLength, '\0');
    if (Stream.Read(name.data(), nameLength) != nameLength) {
        Stream.Seek(start, soFromBeginning);
        return false;
    }
    FillFromLocal(record, OemToAnsi(ToBackslashes(std::move(name))));
    LocalHeaderOffset = static_cast<uint32_t>(start);
    return true;
}

// ---- TEndCentral ----

void TEndCentral::Clear() {
    Signature = EndCentralSig;
    ThisDisk = 0;
    CentralDisk = 0;
    EntriesThisDisk = 0;
    TotalEntries = 0;
    CentralSize = 0;
    CentralOffset = 0;
    CommentLength = 0;
    CommentPosition = 0;
    FComment.reset();
}

void TEndCentral::SetComment(const std::string& Text) {
    if (Text.empty()) FComment.reset();
    else FComment = Text;
    CommentLength = static_cast<uint16_t>(Text.size());
}

bool TEndCentral::FindInStream(TStream& Stream) {
    const int64_t size = Stream.Size();
    if (size < EndCentralSize) return size == 0;
    constexpr int64_t MaxTail = 65535 + EndCentralSize;
    const int32_t tail = static_cast<int32_t>(std::min(MaxTail, size));
    std::vector<uint8_t> buffer(static_cast<std::size_t>(tail));
    Stream.Seek(size - tail, soFromBeginning);
    const int32_t got = std::max(Stream.Read(buffer.data(), tail), 0);
    if (got < EndCentralSize) return false;
    for (int32_t pos = got - EndCentralSize; pos >= 0; --pos) {
        const uint8_t* p = buffer.data() + pos;
        if (p[0] != 0x50 || GetLE32(p) != EndCentralSig) continue;
        ThisDisk = GetLE16(p + 4);
        CentralDisk = GetLE16(p + 6);
        EntriesThisDisk = GetLE16(p + 8);
        TotalEntries = GetLE16(p + 10);
        CentralSize = GetLE32(p + 12);
        CentralOffset = GetLE32(p + 16);
        CommentLength = GetLE16(p + 20);
        CommentPosition = static_cast<int32_t>(size - tail + pos + EndCentralSize);
        return true;
    }
    return false;
}

void TEndCentral::Assign(const TObject* Source) {
    const auto* src = dynamic_cast<const TEndCentral*>(Source);
    if (!src) CannotAssign(Source, ClassName());
    src->AssignTo(this);
}

void TEndCentral::AssignTo(TObject* Dest) const {
    auto* dst = dynamic_cast<TEndCentral*>(Dest);
    if (!dst) CannotAssign(this, Dest ? Dest->ClassName() : std::string("nil"));
    if (dst == this) return;
    dst->Signature = Signature;
    dst->ThisDisk = ThisDisk;
    dst->CentralDisk = CentralDisk;
    dst->EntriesThisDisk = EntriesThisDisk;
    dst->TotalEntries = TotalEntries;
    dst->CentralSize = CentralSize;
    dst->CentralOffset = CentralOffset;
    dst->CommentLength = CommentLength;
    dst->CommentPosition = CommentPosition;
    if (FComment) dst->SetComment(*FComment);
}

}  // namespace vrln
