/*
 * Turns the raw bytes of zip local headers, central directory headers and end records into
 * TZipHeaderInfo and TEndCentral fields, and copies those objects into each other. ReadCentral and
 * ReadLocal read one record at the stream's position and rewind to its start on failure. They pass
 * the fixed part to FillFromCentral or FillFromLocal, which decode the little-endian fields and
 * split the name through SetName. For central records, ReadCentral then hands a ZIP64 extra field
 * to ApplyZip64Extra to widen the marked values. FindInStream scans the archive's tail backwards
 * for the end record; when a locator precedes it, ReadZip64EndRecord replaces the classic values
 * with those of the ZIP64 end record.
 */
#include "zip/zip_records.h"

#include <algorithm>
#include <vector>

#include "platform/exception.h"
#include "platform/path_parts.h"
#include "platform/text.h"
#include "zip/dos_date_time.h"

namespace vrln {

namespace {

// Raises the conversion error for Assign and AssignTo; a null object is named "nil" in the
// message.
[[noreturn]] void CannotAssign(const TObject* source, const std::string& target) {
    throw EConvertError("Cannot assign a " + (source ? source->ClassName() : std::string("nil")) + " to a " + target);
}

// The records copy only from and to their own class.
template <typename T>
const T& SourceOfSameClass(const T* self, const TObject* source) {
    // dynamic_cast lets an object of T or of a class derived from it through; anything else, null
    // included, raises EConvertError naming the source's class and this class.
    const auto* src = dynamic_cast<const T*>(source);
    if (!src) CannotAssign(source, self->ClassName());
    return *src;
}

template <typename T>
T* TargetOfSameClass(const T* self, TObject* dest) {
    // Same check for the destination of AssignTo; here this object is named as the source, and the
    // destination's class (or "nil") as the target.
    auto* dst = dynamic_cast<T*>(dest);
    if (!dst) CannotAssign(self, dest ? dest->ClassName() : std::string("nil"));
    return dst;
}

// Takes the name by value so a freshly read buffer can be moved in and handed back converted.
std::string ToBackslashes(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

}  // namespace

void SplitMemberName(const std::string& Name, std::string& Directory, std::string& FileName) {
    const std::string name = ToBackslashes(Name);
    Directory = FolderPartOf(name, WindowsSeparators);
    FileName = NamePartOf(name, WindowsSeparators);
    // "c:name" keeps its drive as a folder of its own.
    if (!Directory.empty() && Directory.back() != '\\') Directory += '\\';
}

// ---- TZipHeaderInfo ----

void TZipHeaderInfo::Clear() {
    // Values of a member not yet read from any record; FileNameLength and FileCommentLength are
    // zero to match the name, directory and comment emptied below.
    VersionMadeBy = 20;
    VersionNeeded = 20;
    Flags = 0;
    CompressionMethod = 8;
    DateTime = 0;
    RawDateTime = 0;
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
    DataUnknown = false;
}

// The source does the copying: a source that is not a TZipHeaderInfo raises before anything
// changes, then its AssignTo writes into this object.
void TZipHeaderInfo::Assign(const TObject* Source) { SourceOfSameClass(this, Source).AssignTo(this); }

void TZipHeaderInfo::AssignTo(TObject* Dest) const {
    auto* dst = TargetOfSameClass(this, Dest);
    if (dst == this) return;
    dst->VersionMadeBy = VersionMadeBy;
    dst->VersionNeeded = VersionNeeded;
    dst->Flags = Flags;
    dst->CompressionMethod = CompressionMethod;
    dst->DateTime = DateTime;
    dst->RawDateTime = RawDateTime;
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
    // Each setter recomputes the destination's FileNameLength only when its string changes; when
    // both strings are already equal, the length copied above stays.
    dst->SetFileName(FFileName);
    dst->SetDirectory(FDirectory);
    dst->Selected = Selected;
    dst->DataUnknown = DataUnknown;
    // The comment is copied only when the source has both a length and a text; otherwise the
    // destination's comment text is left as it was.
    if (FileCommentLength != 0 && FFileComment) dst->SetFileComment(FFileComment);
}

void TZipHeaderInfo::SetFileName(const std::string& S) {
    // An unchanged name returns early and leaves FileNameLength alone, so a length taken from a
    // record is not rewritten by setting the same name again.
    if (S == FFileName) return;
    FFileName = S;
    // Counts the directory with its trailing backslash plus the file name, truncated to 16 bits:
    // "dir\" and "a.txt" give 9.
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetDirectory(std::string S) {
    // The directory gets its trailing backslash before the comparison, so "dir" and "dir\" count
    // as the same; an empty string stays empty.
    if (!S.empty() && S.back() != '\\') S += '\\';
    if (S == FDirectory) return;
    FDirectory = std::move(S);
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetFileComment(const std::optional<std::string>& Text) {
    FFileComment = Text;
    // No text gives length 0; a present empty text also gives 0, so HasComment is false for it
    // too.
    FileCommentLength = Text ? static_cast<uint16_t>(Text->size()) : 0;
}

void TZipHeaderInfo::SetName(const std::string& Name) {
    std::string dir, file;
    SplitMemberName(Name, dir, file);
    SetFileName(file);
    SetDirectory(dir);
    // Set once more because both setters return early on an unchanged string, which would leave a
    // length taken from the record; after this it matches the stored strings.
    FileNameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::FillFromCentral(const TCentralHeaderRecord& Record, const std::string& Name) {
    // Offsets follow the central directory header layout; the signature at offset 0 is not checked
    // here.
    const uint8_t* r = Record.data();
    VersionMadeBy = GetLE16(r + 4);
    VersionNeeded = GetLE16(r + 6);
    Flags = GetLE16(r + 8);
    CompressionMethod = GetLE16(r + 10);
    RawDateTime = GetLE32(r + 12);
    // DateTime holds the sanitised value, while RawDateTime keeps the stored one.
    DateTime = SanitizeDosDateTime(RawDateTime);
    CRC32 = GetLE32(r + 16);
    CompressedSize = GetLE32(r + 20);
    UncompressedSize = GetLE32(r + 24);
    FileNameLength = GetLE16(r + 28);
    CentralExtraLength = GetLE16(r + 30);
    FileCommentLength = GetLE16(r + 32);
    DiskNumberStart = GetLE16(r + 34);
    InternalAttributes = GetLE16(r + 36);
    ExternalAttributes = static_cast<int32_t>(GetLE32(r + 38));
    LocalHeaderOffset = GetLE32(r + 42);
    // The record does not hold its own position; ReadCentral sets CentralHeaderOffset after this
    // call.
    CentralHeaderOffset = 0;
    // Name is the already converted name read after the fixed part, not taken from these bytes;
    // only the comment's length is known here, not its text.
    SetName(Name);
    FFileComment.reset();
    Selected = false;
    DataUnknown = false;
}

void TZipHeaderInfo::ApplyZip64Extra(const std::string& Extra, bool Central) {
    const auto* p = reinterpret_cast<const uint8_t*>(Extra.data());
    std::size_t at = 0;
    // Walks tag/size blocks: a block's declared size is clipped to the end of Extra, and the walk
    // ends when fewer than 4 header bytes remain.
    while (at + 4 <= Extra.size()) {
        const uint16_t tag = GetLE16(p + at), size = GetLE16(p + at + 2);
        const std::size_t end = std::min(Extra.size(), at + 4 + size);
        if (tag == Zip64ExtraTag) {
            std::size_t v = at + 4;
            // take64 reads the next 8 bytes only when they fit inside this block; a short block
            // leaves the field at its 0xFFFFFFFF mark and v where it was.
            auto take64 = [&](auto& field) {
                if (v + 8 > end) return;
                field = static_cast<std::remove_reference_t<decltype(field)>>(GetLE64(p + v));
                v += 8;
            };
            // Only the fields whose classic value is the mark are present, in this order.
            if (UncompressedSize == 0xFFFFFFFF) take64(UncompressedSize);
            // Example: a central record with both sizes marked but not the offset, and a block of
            // size 16. UncompressedSize comes from block bytes 4 to 11 and CompressedSize from 12
            // to 19.
            if (CompressedSize == 0xFFFFFFFF) take64(CompressedSize);
            if (Central && LocalHeaderOffset == 0xFFFFFFFF) take64(LocalHeaderOffset);
            // The disk number is 4 bytes and is read only when they fit in the block.
            if (Central && DiskNumberStart == 0xFFFF && v + 4 <= end) DiskNumberStart = GetLE32(p + v);
            // Only the first ZIP64 block is used.
            return;
        }
        at = end;
    }
}

void TZipHeaderInfo::FillFromLocal(const TLocalHeaderRecord& Record, const std::string& Name) {
    const uint8_t* r = Record.data();
    // A local header has no version-made-by, comment, disk, attributes or offset, so these are
    // zeroed; ReadLocal sets LocalHeaderOffset afterwards.
    VersionMadeBy = 0;
    VersionNeeded = GetLE16(r + 4);
    Flags = GetLE16(r + 6);
    CompressionMethod = GetLE16(r + 8);
    RawDateTime = GetLE32(r + 10);
    DateTime = SanitizeDosDateTime(RawDateTime);
    CRC32 = GetLE32(r + 14);
    CompressedSize = GetLE32(r + 18);
    UncompressedSize = GetLE32(r + 22);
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
    DataUnknown = false;
}

bool TZipHeaderInfo::ReadCentral(TStream*& Stream, const TNextDiskProc& NextDiskProc) {
    // Kept so every failing path can put the stream back at the record's first byte.
    const int64_t start = Stream->Position();
    TCentralHeaderRecord record{};
    // A negative Read result counts as nothing read.
    int32_t got = std::max(Stream->Read(record.data(), CentralHeaderSize), 0);
    // A cut record has its signature on this disk but not all its remaining bytes; reading nothing
    // at all means the disk ended exactly before the record.
    const bool cutBySig = got >= 4 && got < CentralHeaderSize && GetLE32(record.data()) == CentralFileHeaderSig;
    if ((got == 0 || cutBySig) && NextDiskProc) {
        // The record continues on the next disk of the set.
        NextDiskProc(*this, Stream);
        // The rest of the 46 bytes comes from the new stream, into the buffer after the part
        // already read.
        got += std::max(Stream->Read(record.data() + got, CentralHeaderSize - got), 0);
    }
    // This is also how the run of central records ends: the next bytes carry another signature.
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
    // record[5] is the host byte of version made by: names from MS-DOS (0) are converted from OEM
    // text, and others are kept as stored.
    if (record[5] == 0) name = OemToAnsi(name);
    // The extra field is read only when a ZIP64 value is announced.
    const uint16_t extraLength = GetLE16(record.data() + 30);
    // The four marks are tested on the raw record: compressed size, uncompressed size, local
    // header offset and disk number start.
    const bool wantsZip64 = GetLE32(record.data() + 20) == 0xFFFFFFFF || GetLE32(record.data() + 24) == 0xFFFFFFFF ||
                            GetLE32(record.data() + 42) == 0xFFFFFFFF || GetLE16(record.data() + 34) == 0xFFFF;
    std::string extra;
    if (wantsZip64 && extraLength != 0) {
        extra.resize(extraLength);
        // A short read shrinks extra to the bytes actually read.
        extra.resize(static_cast<std::size_t>(std::max(Stream->Read(extra.data(), extraLength), 0)));
        // What is left of the extra field, plus the comment, is skipped so the stream stops at the
        // next record. Example: extra 28, 20 read, comment 5 gives a seek of 13.
        const int64_t rest = int64_t{extraLength} - static_cast<int64_t>(extra.size()) + GetLE16(record.data() + 32);
        if (rest) Stream->Seek(rest, soFromCurrent);
    } else {
        const int64_t skip = int64_t{extraLength} + GetLE16(record.data() + 32);
        // Without a ZIP64 mark, the extra field and comment are skipped unread.
        if (skip) Stream->Seek(skip, soFromCurrent);
    }
    FillFromCentral(record, name);
    // Runs after FillFromCentral, which put the 0xFFFFFFFF marks into the fields that
    // ApplyZip64Extra tests.
    if (!extra.empty()) ApplyZip64Extra(extra, true);
    CentralHeaderOffset = static_cast<uint64_t>(start);
    return true;
}

bool TZipHeaderInfo::ReadLocal(TStream& Stream) {
    const int64_t start = Stream.Position();
    TLocalHeaderRecord record{};
    // Only the given stream is read; no disk change is tried for a local header.
    if (Stream.Read(record.data(), LocalHeaderSize) != LocalHeaderSize ||
        GetLE32(record.data()) != LocalFileHeaderSig) {
        Stream.Seek(start, soFromBeginning);
        return false;
    }
    const uint16_t nameLength = GetLE16(record.data() + 26);
    std::string name(nameLength, '\0');
    if (Stream.Read(name.data(), nameLength) != nameLength) {
        Stream.Seek(start, soFromBeginning);
        return false;
    }
    // Local header names are always converted from OEM, as there is no host byte to test. The
    // stream is left after the name, before the extra field.
    FillFromLocal(record, OemToAnsi(ToBackslashes(std::move(name))));
    LocalHeaderOffset = static_cast<uint64_t>(start);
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
    DirectoryEnd = 0;
    Zip64 = false;
    FComment.reset();
}

void TEndCentral::SetComment(const std::string& Text) {
    // An empty text removes the comment rather than storing an empty one; the length is truncated
    // to 16 bits.
    if (Text.empty()) FComment.reset();
    else FComment = Text;
    CommentLength = static_cast<uint16_t>(Text.size());
}

bool TEndCentral::FindInStream(TStream& Stream) {
    const int64_t size = Stream.Size();
    // A stream too short for an end record is accepted only when it is empty, and the fields keep
    // the values they already hold.
    if (size < EndCentralSize) return size == 0;
    // An end record is followed by at most a 65535-byte comment, so it starts within the last
    // 65535 + 22 bytes.
    constexpr int64_t maxTail = 65535 + EndCentralSize;
    const int32_t tail = static_cast<int32_t>(std::min(maxTail, size));
    std::vector<uint8_t> buffer(static_cast<std::size_t>(tail));
    Stream.Seek(size - tail, soFromBeginning);
    const int32_t got = std::max(Stream.Read(buffer.data(), tail), 0);
    if (got < EndCentralSize) return false;
    // Scanning backwards from the last place a whole record fits picks the record nearest the end.
    for (int32_t pos = got - EndCentralSize; pos >= 0; --pos) {
        const uint8_t* p = buffer.data() + pos;
        // The single-byte test skips most positions before the four-byte comparison.
        if (p[0] != 0x50 || GetLE32(p) != EndCentralSig) continue;
        ThisDisk = GetLE16(p + 4);
        CentralDisk = GetLE16(p + 6);
        EntriesThisDisk = GetLE16(p + 8);
        TotalEntries = GetLE16(p + 10);
        CentralSize = GetLE32(p + 12);
        CentralOffset = GetLE32(p + 16);
        CommentLength = GetLE16(p + 20);
        // Example: a 100-byte stream is read whole as the tail; a record at pos 78 gives position
        // 78 and CommentPosition 100.
        const int64_t position = size - tail + pos;
        CommentPosition = position + EndCentralSize;
        DirectoryEnd = position;
        Zip64 = false;
        // The locator must lie wholly inside the buffer, right before the record; its 64-bit field
        // at +8 is the ZIP64 end record's offset.
        if (pos >= Zip64LocatorSize && GetLE32(p - Zip64LocatorSize) == Zip64LocatorSig)
            ReadZip64EndRecord(Stream, GetLE64(p - Zip64LocatorSize + 8), position - Zip64LocatorSize);
        return true;
    }
    return false;
}

void TEndCentral::ReadZip64EndRecord(TStream& Stream, uint64_t Offset, int64_t LocatorPosition) {
    uint8_t r[Zip64EndCentralSize];
    auto readAt = [&](int64_t at) {
        // A candidate must start at 0 or later and end no later than the locator.
        if (at < 0 || at + Zip64EndCentralSize > LocatorPosition) return false;
        Stream.Seek(at, soFromBeginning);
        return Stream.Read(r, Zip64EndCentralSize) == Zip64EndCentralSize && GetLE32(r) == Zip64EndCentralSig;
    };
    int64_t at = static_cast<int64_t>(Offset);
    // An offset past the locator, or no signature at that offset, means the archive's offsets are
    // shifted, so the record is looked for just before the locator.
    if (Offset > static_cast<uint64_t>(LocatorPosition) || !readAt(at)) {
        // Bytes prepended to the archive: the record (without an extensible data
        // sector, as writers make it) sits right before its locator.
        at = LocatorPosition - Zip64EndCentralSize;
        // When neither place holds the record, the classic values stay and Zip64 stays false.
        if (!readAt(at)) return;
    }
    // ZIP64 end record layout: disk numbers at 16 and 20, entry counts at 24 and 32, directory
    // size at 40, offset at 48.
    ThisDisk = GetLE32(r + 16);
    CentralDisk = GetLE32(r + 20);
    EntriesThisDisk = GetLE64(r + 24);
    TotalEntries = GetLE64(r + 32);
    CentralSize = GetLE64(r + 40);
    CentralOffset = GetLE64(r + 48);
    // DirectoryEnd moves to the ZIP64 record, which follows the central directory.
    DirectoryEnd = at;
    Zip64 = true;
}

void TEndCentral::Assign(const TObject* Source) { SourceOfSameClass(this, Source).AssignTo(this); }

void TEndCentral::AssignTo(TObject* Dest) const {
    auto* dst = TargetOfSameClass(this, Dest);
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
    dst->DirectoryEnd = DirectoryEnd;
    dst->Zip64 = Zip64;
    // With no comment, the destination's comment is left as it was; SetComment also sets
    // CommentLength from the text, replacing the copied length.
    if (FComment) dst->SetComment(*FComment);
}

}  // namespace vrln
