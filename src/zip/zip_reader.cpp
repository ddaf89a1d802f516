// TZipReader: construction, naming the archive, opening it, reading its directory
// (with the ".zfc" side file and the recovery scan), the sorted view and the
// per-member questions. Extraction is in zip_extract.cpp, disk sets in
// zip_reader_disks.cpp.
#include "zip/zip_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/text.h"
#include "platform/winpath.h"
#include "support/object_list.h"
#include "zip/archive_stream.h"
#include "zip/recovery_scan.h"
#include "zip/sorted_zip.h"
#include "zip/zip_errors.h"
#include "zip/tail_stream.h"

namespace vrln {

namespace {

// One message serves every way the directory can turn out unreadable.
const char* const kNotAZipText = "Not a valid zip file!";
// Largest directory tail copied to memory; a larger one is read through the stream.
constexpr int64_t kMaxDirectoryCopy = int64_t{16} << 20;

// Reads up to Count bytes; a damaged archive may end early.
std::string ReadText(TStream& stream, int32_t count) {
    // A negative count gives an empty string, and so does a failed Read: a request for 10 bytes
    // with 4 left returns those 4 characters.
    std::string text(static_cast<std::size_t>(std::max(count, 0)), '\0');
    const int32_t got = std::max(stream.Read(text.data(), count), 0);
    text.resize(static_cast<std::size_t>(got));
    return text;
}

}  // namespace

// The end record and the work header always exist, so the methods dereference them without checks.
TZipReader::TZipReader(TObject*)
    : FEndRecord(std::make_unique<TEndCentral>()), FWorkHeader(std::make_unique<TZipHeaderInfo>()) {
    // Bound through Sender, not this: a copy made by Assign serves the reader raising it.
    OnGetNextDisk = [](TObject* sender, int nextDisk, std::string& fName) {
        static_cast<TZipReader*>(sender)->DefaultGetNextDisk(sender, nextDisk, fName);
    };
}

TZipReader::~TZipReader() { ClearArchive(); }

// A null source or one of another class throws EConvertError, and assigning to itself does
// nothing. Only names, options and handlers are copied; the password, the archive stream and the
// directory are not.
void TZipReader::Assign(const TObject* Source) {
    const auto* src = dynamic_cast<const TZipReader*>(Source);
    if (!src)
        throw EConvertError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) + " to a " +
                            ClassName());
    if (src == this) return;
    FZipName = src->FZipName;
    FDestDir = src->FDestDir;
    FRootDir = src->FRootDir;
    SortMode = src->SortMode;
    RecreateDirs = src->RecreateDirs;
    OverwriteMode = src->OverwriteMode;
    FilesList = src->FilesList;
    DoAll = src->DoAll;
    IncompleteZipMode = src->IncompleteZipMode;
    KeepZipOpen = src->KeepZipOpen;
    DoProcessMessages = src->DoProcessMessages;
    RetainAttributes = src->RetainAttributes;
    ReplaceReadOnly = src->ReplaceReadOnly;
    TestOnly = src->TestOnly;
    OutputStream = src->OutputStream;
    OnStartUnZipInfo = src->OnStartUnZipInfo;
    OnFilePercentDone = src->OnFilePercentDone;
    OnTotalPercentDone = src->OnTotalPercentDone;
    OnStartUnZip = src->OnStartUnZip;
    OnStartFolder = src->OnStartFolder;
    OnEndUnZip = src->OnEndUnZip;
    OnPromptForOverwrite = src->OnPromptForOverwrite;
    OnSkippingFile = src->OnSkippingFile;
    OnBadPassword = src->OnBadPassword;
    OnBadCRC = src->OnBadCRC;
    OnInCompleteZip = src->OnInCompleteZip;
    OnGetNextDisk = src->OnGetNextDisk;
    OnUnZipComplete = src->OnUnZipComplete;
    OnGetNextBuffer = src->OnGetNextBuffer;
    OnMemberError = src->OnMemberError;
}

// ---- names ----

void TZipReader::SetZipName(const std::string& Value) {
    // The same name in another letter case keeps the open stream and the directory that was read.
    if (AnsiSameText(Value, FZipName)) return;
    std::string name = Value;
    if (!Value.empty() && Value.back() == '?') {
        std::string folder = FolderPartOf(Value.substr(0, Value.size() - 1), WindowsSeparators);
        if (folder.empty() || !DirectoryExists(folder)) folder = "C:\\";
        std::string chosen;
        if (!PromptForFileName(
                chosen, "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*",
                "Open a Zip File", folder))
            throw EUserCanceled("User canceled setting zip file name.");
        name = chosen;
    }
    FZipName = name;
    // A new name drops the directory, end record, date and stream, so the next OpenArchive reads
    // everything again.
    DisposeDirectory();
    FArchiveDate = 0;
    FEndRecord->Clear();
    FArchiveStream.reset();
    FRebuilt = false;
}

void TZipReader::SetDestDir(const std::string& Value) {
    if (Value == "?") {
        // The dialog starts in the current destination when it exists, otherwise in the working
        // directory.
        std::string folder = DirectoryExists(FDestDir + "\\") ? FDestDir : GetCurrentDir();
        if (!SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt))
            throw EUserCanceled("User canceled Set Desination Directory");
        FDestDir = folder;
    } else {
        FDestDir = Value;
    }
    // Only one trailing backslash is removed: "C:\out\" becomes "C:\out" and "C:\" becomes "C:".
    // OutputDirectory adds the separator back.
    if (!FDestDir.empty() && FDestDir.back() == '\\') FDestDir.pop_back();
}

void TZipReader::SetRootDir(const std::string& Value) {
    FRootDir = Value;
    // The trailing backslash makes OutputDirectory strip whole segments; an empty root stays
    // empty, which turns stripping off.
    if (!FRootDir.empty() && FRootDir.back() != '\\') FRootDir += '\\';
}

// ---- archive stream and directory life cycle ----

void TZipReader::OpenArchiveStream(const std::string& Name, uint16_t Mode) {
    FArchiveStream.reset();
    (void)Mode;  // read access; POSIX has no sharing modes to ask for
    // Any earlier stream is released before the new one opens.
    FArchiveStream = std::make_unique<TArchiveStream>(Name, ArchiveWindowSize);
}

int64_t TZipReader::ArchiveFileDate() const {
    struct stat st {};
    // The open handle is used when there is one, otherwise the path. The result is the
    // modification time in nanoseconds, or 0 when it cannot be read.
    const int rc =
        FArchiveStream ? ::fstat(FArchiveStream->Handle(), &st) : ::stat(ToNativePath(FZipName).c_str(), &st);
    if (rc != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void TZipReader::DisposeDirectory() {
    // The view is released first, since it only borrows the members the list owns; the cache of
    // scanned local headers goes as well.
    FSeparateView.reset();
    FDirectoryList.reset();
    FWalkedHeaders.reset();
}

void TZipReader::OpenArchive() {
    if (!FArchiveStream) OpenArchiveStream(FZipName, fmOpenRead | fmShareDenyWrite);
    // The directory is read again when none is loaded or the file's time differs from the one
    // recorded by the last read.
    if (!FDirectoryList || ArchiveFileDate() != FArchiveDate) {
        TStream* stream = FArchiveStream.get();
        ReadDirectory(stream);
    }
}

void TZipReader::CloseArchive() {
    if (!KeepZipOpen) FArchiveStream.reset();
}

void TZipReader::ClearArchive() {
    FArchiveStream.reset();
    DisposeDirectory();
    FEndRecord->Clear();
    FRebuilt = false;
    FArchiveDate = 0;
    FDiskSetMode = dsNone;
    FZipName.clear();
}

void TZipReader::ReadArchive() {
    for (;;) {
        // The hourglass cursor is shown for each attempt and restored when the attempt ends.
        TCursorGuard hourglass(crHourGlass);
        try {
            OpenArchive();
        } catch (const EIncompleteZip&) {
            FArchiveStream.reset();
            // Trying again only helps when the handler chose another way to read the
            // archive; otherwise the same condition would come back for ever.
            if (OnInCompleteZip && IncompleteZipMode != izAssumeMulti) continue;
            // Returning here leaves no directory, so Count() is 0 for the caller.
            return;
        } catch (...) {
            // Any other failure forgets the archive completely, name included, before it is
            // rethrown.
            ClearArchive();
            throw;
        }
        CloseArchive();
        return;
    }
}

// ---- directory reading ----

void TZipReader::ReadDirectory(TStream*& Stream) {
    // The date is taken before reading, so that OpenArchive's later comparison matches this read.
    FArchiveDate = ArchiveFileDate();
    DisposeDirectory();
    FEndRecord->Clear();
    FRebuilt = false;
    FDisplacement = 0;

    std::unique_ptr<TFileStream> zfc;
    bool found = FEndRecord->FindInStream(*Stream);
    if (!found) {
        // A disk set may keep its directory in a side file next to the first disk.
        const std::string zfcName = ChangeWindowsExtension(FZipName, ".zfc");
        if (FileExists(zfcName)) {
            zfc = std::make_unique<TFileStream>(zfcName, fmOpenRead);
            found = FEndRecord->FindInStream(*zfc);
            if (!found) zfc.reset();
        }
    }
    const bool fromZfc = zfc != nullptr;
    TStream* source = fromZfc ? zfc.get() : Stream;

    if (!found) {
        // The handler may change IncompleteZipMode, and its choice decides what follows.
        if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
        switch (IncompleteZipMode) {
            case izAssumeNotAZip: throw ENotAZipFile(kNotAZipText);
            case izAssumeMulti: throw EIncompleteZip("Incomplete Zip File");
            case izAssumeBad:
                if (!RebuildFromLocalHeaders()) {
                    ClearArchive();
                    throw EBadZipFile(kNotAZipText);
                }
                // After a rebuild the stream sits where the scan stopped, and ReadCentralRecords
                // merges any central records found there into the scanned members.
                Stream = FArchiveStream.get();
                source = Stream;
                break;
        }
    } else {
        // A directory from the .zfc counts as disk 0; otherwise the current disk is the one
        // holding the end record.
        FCurrentDisk = fromZfc ? 0 : FEndRecord->ThisDisk;
        FDiskSetMode = FEndRecord->ThisDisk != 0 ? DetectDiskSetMode() : dsNone;
        if (FEndRecord->TotalEntries != 0) {
            // When the central directory starts on another disk of the set, that disk is loaded
            // (numbered from 1) and read instead.
            if (!fromZfc && FDiskSetMode != dsNone && FEndRecord->CentralDisk != static_cast<uint32_t>(FCurrentDisk)) {
                Stream = LoadDisk(FEndRecord->CentralDisk + 1);
                source = Stream;
            }
            // A .zfc holds the directory from its first byte.
            source->Seek(fromZfc ? 0 : LocateDirectory(*source), soFromBeginning);
        }
    }

    // A rebuilt list of scanned members is kept; an absent or empty one is replaced by an unsorted
    // list that refuses duplicates.
    if (!FDirectoryList || FDirectoryList->Count() == 0) {
        FDirectoryList = std::make_unique<TSortedZip>(DuplicateMode::Error);
        FDirectoryList->SortMode = TZipSortMode::ByNone;
    }
    // A single archive's directory (normally its last few bytes) is read in one go.
    std::unique_ptr<TTailStream> tail;
    if (!fromZfc && FDiskSetMode == dsNone && source == FArchiveStream.get()) {
        const int64_t at = source->Position(), size = source->Size();
        // The copy is made only when the directory lies inside the file and is at most 16 MiB
        // (16,777,216 bytes) long.
        if (at >= 0 && at < size && size - at <= kMaxDirectoryCopy) {
            tail = std::make_unique<TTailStream>(*source, at, size);
            source = tail.get();
        }
    }
    ReadCentralRecords(source, fromZfc);
    if (!FRebuilt) RefuseOverlappingMembers();
    // When the tail copy was read, Stream goes back to the archive stream; otherwise it follows
    // any disk that ReadCentralRecords loaded.
    if (!fromZfc) Stream = source == tail.get() ? FArchiveStream.get() : source;

    // In a disk set the archive comment is read now, from the .zfc when the directory came from
    // there.
    if (FEndRecord->ThisDisk != 0 && FEndRecord->HasComment()) LoadArchiveCommentNow(zfc.get());
    FCurrentDisk = fromZfc ? 0 : FEndRecord->ThisDisk;
    SetSortView(SortMode);
    if (FArchiveStream) Stream = FArchiveStream.get();
}

int64_t TZipReader::LocateDirectory(TStream& Stream) {
    FDisplacement = 0;
    const auto offset = static_cast<int64_t>(FEndRecord->CentralOffset);
    // In a disk set the stored offset is used as it is.
    if (FDiskSetMode != dsNone) return offset;
    auto centralAt = [&](int64_t at) {
        uint8_t sig[4];
        // A position outside the range from 0 to the start of the end record is never taken as the
        // directory.
        if (at < 0 || at >= FEndRecord->DirectoryEnd) return false;
        Stream.Seek(at, soFromBeginning);
        return Stream.Read(sig, 4) == 4 && GetLE32(sig) == CentralFileHeaderSig;
    };
    if (centralAt(offset)) return offset;
    // Bytes prepended without fixing the offsets (a self-extractor stub added with
    // cat), or an offset a few bytes wrong: the directory ends where the end record
    // (or the ZIP64 end record) starts.
    const int64_t actual = FEndRecord->DirectoryEnd - static_cast<int64_t>(FEndRecord->CentralSize);
    // When the derived start equals the stored one, or holds no central signature, the stored
    // offset stays in use. Example: 5000 bytes prepended, a stored offset of 1000 and a derived
    // start of 6000 give a displacement of 5000.
    if (actual == offset || !centralAt(actual)) return offset;
    FDisplacement = actual - offset;
    FShiftLocalOffsets = true;  // until the first member says otherwise
    return actual;
}

// With a displaced directory, the first member tells whether its local header moved
// with it (bytes prepended) or not (only the directory offset was wrong).
void TZipReader::DecideLocalShift(const TZipHeaderInfo& First) {
    auto localAt = [&](int64_t at) {
        uint8_t sig[4];
        if (at < 0) return false;
        FArchiveStream->Seek(at, soFromBeginning);
        return FArchiveStream->Read(sig, 4) == 4 && GetLE32(sig) == LocalFileHeaderSig;
    };
    const int64_t back = FArchiveStream->Position();
    const auto offset = static_cast<int64_t>(First.LocalHeaderOffset);
    // The offsets are shifted when a local header is found at the displaced offset, or when none
    // is found at the stored one either. The stream position is restored afterwards, because the
    // caller is in the middle of reading records.
    FShiftLocalOffsets = localAt(offset + FDisplacement) || !localAt(offset);
    FArchiveStream->Seek(back, soFromBeginning);
}

void TZipReader::RefuseOverlappingMembers() {
    // Disk, then local header offset. A member's data takes at least its compressed
    // size after its 30-byte header, so the next header cannot start before that:
    // one that does lies inside the member's data, which a zip bomb uses to expand
    // the same bytes many times over.
    for (int32_t i = 1; i < FDirectoryList->Count(); ++i) {
        const TZipHeaderInfo& before = *FDirectoryList->Member(i - 1);
        const TZipHeaderInfo& after = *FDirectoryList->Member(i);
        // Members on different disks are not compared.
        if (before.DiskNumberStart != after.DiskNumberStart) continue;
        const uint64_t minimumEnd =
            before.LocalHeaderOffset + LocalHeaderSize + static_cast<uint64_t>(before.CompressedSize);
        // Example with the 30-byte header: a member at 0 with 100 compressed bytes ends no earlier
        // than 130, so a next header at 120 is refused.
        if (minimumEnd <= after.LocalHeaderOffset) continue;
        const std::string first = before.Directory() + before.FileName(), second = after.Directory() + after.FileName();
        // A refused archive is forgotten entirely before the exception is thrown.
        ClearArchive();
        throw EBadZipFile("The archive has overlapping members (possible zip bomb): " + second + " lies inside " +
                          first);
    }
}

void TZipReader::ReadCentralRecords(TStream*& Stream, bool FromZfc) {
    // Look-ahead: after a record with an extra field the stream moves on by that
    // length once more, and steps back when the next record is not there.
    uint16_t lookAheadExtra = 0;
    TZipHeaderInfo* lookAheadMember = nullptr;
    for (int64_t i = 0; i < static_cast<int64_t>(FEndRecord->TotalEntries); ++i) {
        // The mode is read at the start of each record, so the records read after a rebuild in
        // this loop are merged rather than added.
        const bool merge = FRebuilt;
        TNextDiskProc nextDisk;
        // Records may continue on the next disk only in a disk set read from its own disks and not
        // rebuilt.
        if (!FRebuilt && FDiskSetMode != dsNone && !FromZfc)
            nextDisk = [this](TZipHeaderInfo& header, TStream*& s) { LoadNextDisk(header, s); };
        auto record = std::make_unique<TZipHeaderInfo>();
        bool ok = record->ReadCentral(Stream, nextDisk);
        // The step back is tried once per record, and the earlier member's extra length is cleared
        // because its extra field was not where it was expected.
        if (!ok && lookAheadExtra != 0) {
            if (lookAheadMember) lookAheadMember->CentralExtraLength = 0;
            Stream->Seek(-int64_t{lookAheadExtra}, soFromCurrent);
            ok = record->ReadCentral(Stream, nextDisk);
        }
        lookAheadExtra = 0;
        lookAheadMember = nullptr;
        if (!ok) {
            // In merge mode a failing record ends the merge and keeps what was read. A disk set
            // cannot be rebuilt, so it fails outright.
            if (FRebuilt) break;
            if (FDiskSetMode != dsNone || !RebuildFromLocalHeaders()) {
                ClearArchive();
                throw EBadZipFile(kNotAZipText);
            }
            Stream = FArchiveStream.get();
            // The rebuild sets TotalEntries to the scanned count; the loop then restarts at record
            // 0 from where the scan stopped.
            i = -1;
            continue;
        }
        if (FDisplacement != 0) {
            // The first record decides the shift once, and every record after it follows that
            // decision.
            if (i == 0 && !merge) DecideLocalShift(*record);
            if (FShiftLocalOffsets) record->LocalHeaderOffset += static_cast<uint64_t>(FDisplacement);
        }
        const uint16_t extra = record->CentralExtraLength;
        TZipHeaderInfo* member = nullptr;
        if (merge) {
            int32_t index = 0;
            // A central record with no scanned match is dropped. A match takes its central data
            // but keeps the offset found by the scan.
            if (FDirectoryList->Find(record.get(), index)) {
                member = FDirectoryList->Member(index);
                const uint64_t ownOffset = member->LocalHeaderOffset;
                member->Assign(record.get());
                member->LocalHeaderOffset = ownOffset;
            }
        } else {
            try {
                // The list refuses duplicates, so two records that claim one local header throw
                // EListError here.
                FDirectoryList->Add(record.get());
            } catch (const EListError&) {
                // Two members claim one local header.
                if (!RebuildFromLocalHeaders()) {
                    ClearArchive();
                    throw EBadZipFile(kNotAZipText);
                }
                Stream = FArchiveStream.get();
                i = -1;
                continue;
            }
            // Ownership passes to the list only after a successful Add.
            member = record.release();
            // In a disk set the comment is read now, while the stream is on the disk that holds
            // this record.
            if (FEndRecord->ThisDisk != 0 && member->HasComment()) LoadEntryComment(*member, *Stream);
        }
        if (extra != 0) {
            lookAheadExtra = extra;
            lookAheadMember = member;
            Stream->Seek(extra, soFromCurrent);
        }
    }
}

bool TZipReader::RebuildFromLocalHeaders() {
    // Only one rebuild is allowed per directory read; reading the directory again, setting a new
    // name or clearing the archive allows another.
    if (FRebuilt) return false;
    FRebuilt = true;
    DisposeDirectory();
    if (!FArchiveStream) OpenArchiveStream(FZipName, fmOpenRead | fmShareDenyWrite);
    TStream& stream = *FArchiveStream;

    // A self-extractor's program part comes first.
    stream.Seek(AnsiSameText(WindowsExtensionOf(FZipName), ".exe") ? 14000 : 0, soFromBeginning);
    // The old directory is already disposed when no header is found and false is returned.
    if (!SeekNextLocalHeader(stream)) return false;

    FDirectoryList = std::make_unique<TSortedZip>(DuplicateMode::Error);
    FDirectoryList->SortMode = TZipSortMode::ByNone;
    int64_t found = 0;
    WalkLocalHeaders(stream, [&](std::unique_ptr<TZipHeaderInfo>& member) {
        try {
            FDirectoryList->Add(member.get());
        } catch (const EListError&) {
            // A size that leads back to a header already seen: no progress possible.
            stream.Seek(static_cast<int64_t>(member->LocalHeaderOffset), soFromBeginning);
            // The stream goes back to the duplicate header, and returning false ends the walk, so
            // the scan stops there.
            return false;
        }
        member.release();
        ++found;
        return true;
    });
    // A single-disk end record is made up from the scan: its directory offset is where the walk
    // stopped and its entry count is the number of members added. True is returned even when that
    // count is 0.
    FEndRecord->ThisDisk = 0;
    FCurrentDisk = 0;
    FEndRecord->CentralOffset = static_cast<uint64_t>(stream.Position());
    FEndRecord->TotalEntries = static_cast<uint64_t>(found);
    return true;
}

void TZipReader::WalkLocalHeaders(TStream& Stream, const TLocalHeaderVisit& Visit) {
    const int64_t archiveSize = Stream.Size();
    // The budget comes from ScanBudget for the archive size and is shared by every data descriptor
    // search in this walk.
    int64_t budget = ScanBudget(archiveSize);
    for (;;) {
        auto member = std::make_unique<TZipHeaderInfo>();
        if (!member->ReadLocal(Stream)) break;
        std::string extra(member->LocalExtraLength, '\0');
        extra.resize(static_cast<std::size_t>(std::max(Stream.Read(extra.data(), member->LocalExtraLength), 0)));
        // ZIP64 is judged from the raw 32-bit fields, before the extra field replaces them.
        const bool zip64 = member->CompressedSize == 0xFFFFFFFF || member->UncompressedSize == 0xFFFFFFFF;
        member->ApplyZip64Extra(extra, false);
        const int64_t dataStart = Stream.Position();
        int64_t next = -1;
        if (member->HasDataDescriptor()) {
            // Sizes and CRC-32 follow the data; the local header's are zero.
            next = FindDescriptorEnd(Stream, *member, dataStart, archiveSize, zip64, budget);
            member->DataUnknown = next < 0;
        } else if (member->CompressedSize >= 0) {
            next = dataStart + member->CompressedSize;
        }
        // Each member is handed over before the stream moves on, and a false answer ends the walk.
        if (!Visit(member)) break;
        if (next < 0 || next > archiveSize) {
            // Where this member ends is unknown (or past the end of the archive, which
            // extraction reports): the next header is looked for after its data start.
            Stream.Seek(dataStart, soFromBeginning);
            // An end past the size of the archive stops the walk; an unknown end starts a byte
            // search from the member's data.
            if (next > archiveSize || !SeekNextLocalHeader(Stream)) break;
            continue;
        }
        Stream.Seek(next, soFromBeginning);
    }
}

bool TZipReader::SeekNextLocalHeader(TStream& Stream) {
    static constexpr std::array<uint8_t, 4> sig = {0x50, 0x4B, 0x03, 0x04};
    int matched = 0;
    int64_t bytesRead = 0;
    auto nextByte = [&](uint8_t& b) {
        if (Stream.Read(&b, 1) != 1) return false;
        // Messages are processed every 10240 bytes read, while DoProcessMessages is set.
        if (++bytesRead % 10240 == 0 && DoProcessMessages) Application().ProcessMessages();
        return true;
    };
    for (;;) {
        uint8_t b = 0;
        if (!nextByte(b)) return false;
        if (b != sig[matched]) {
            // On a mismatch the search starts again, counting this byte as a first match when it
            // equals the first signature byte.
            matched = b == sig[0] ? 1 : 0;
            continue;
        }
        if (++matched < 4) continue;
        matched = 0;
        uint8_t version[2];
        if (!nextByte(version[0]) || !nextByte(version[1])) return false;
        // A signature is accepted only when the second version byte is below 10; otherwise the
        // search goes on after those bytes.
        if (version[1] < 10) break;
    }
    // Steps back over the signature and version bytes, leaving the stream at the start of the
    // header.
    Stream.Seek(-6, soFromCurrent);
    return true;
}

void TZipReader::SetSortView(TZipSortMode Mode) {
    FSeparateView.reset();
    // ByNone uses the directory list itself. Any other mode builds a new view that borrows the
    // members and accepts duplicates.
    if (Mode != TZipSortMode::ByNone && FDirectoryList) {
        auto view = std::make_unique<TSortedZip>(DuplicateMode::Accept);
        view->OwnsObjects = false;
        view->SortMode = Mode;
        for (int32_t i = 0; i < FDirectoryList->Count(); ++i) view->Add(FDirectoryList->Get(i));
        FSeparateView = std::move(view);
    }
    // The mode is stored even with no directory, so the next ReadDirectory applies it.
    SortMode = Mode;
}

TSortedZip* TZipReader::View() const { return FSeparateView ? FSeparateView.get() : FDirectoryList.get(); }

// ---- questions about members ----

int TZipReader::Count() { return FDirectoryList ? FDirectoryList->Count() : 0; }

int TZipReader::CheckIndex(int Index) {
    // The bound is the directory list's count, which the view shares.
    if (Index < 0 || Index >= Count()) throw EListError("Index " + std::to_string(Index) + " is out of range");
    return Index;
}

// The index counts in the current view, so it follows the current sort order.
const TZipHeaderInfo& TZipReader::Entry(int Index) { return *View()->Member(CheckIndex(Index)); }

std::string TZipReader::EntryFileName(int Index) { return Entry(Index).FileName(); }

void TZipReader::LoadEntryComment(TZipHeaderInfo& Member, TStream& Stream) {
    const int64_t back = Stream.Position();
    Stream.Seek(Member.CentralHeaderOffset, soFromBeginning);
    TCentralHeaderRecord record{};
    std::string comment;
    if (Stream.Read(record.data(), CentralHeaderSize) == CentralHeaderSize) {
        // Offsets 28 and 30 of the central header hold the name and extra field lengths, which are
        // skipped to reach the comment.
        Stream.Seek(int64_t{GetLE16(record.data() + 28)} + GetLE16(record.data() + 30), soFromCurrent);
        comment = ReadText(Stream, Member.FileCommentLength);
    }
    // The caller's position is restored. A short read stores an empty comment, so that member is
    // not read again.
    Stream.Seek(back, soFromBeginning);
    Member.SetFileComment(comment);
}

std::string TZipReader::EntryComment(int Index) {
    CheckIndex(Index);
    if (!View()->Member(Index)->HasComment()) return {};
    if (const auto& loaded = View()->Member(Index)->FileComment()) return *loaded;
    OpenArchive();
    // The index is checked again because OpenArchive may have read the directory again.
    TZipHeaderInfo& member = *View()->Member(CheckIndex(Index));
    if (!member.FileComment()) LoadEntryComment(member, *FArchiveStream);
    // In a disk set the stream stays open on the disk it was left on.
    if (FDiskSetMode == dsNone) CloseArchive();
    return member.FileComment().value_or(std::string());
}

void TZipReader::SetEntryComment(int Index, const std::string& Text) {
    TZipHeaderInfo& member = *View()->Member(CheckIndex(Index));
    if (member.FileComment().value_or(std::string()) == Text) return;
    // Only the copy in memory changes.
    member.SetFileComment(Text);
}

std::string TZipReader::ArchiveComment() {
    if (FEndRecord->CommentLength == 0) return {};
    if (const auto& loaded = FEndRecord->Comment()) return *loaded;
    OpenArchive();
    // Checked again because reading the directory again may already have loaded the comment.
    if (!FEndRecord->Comment() && FEndRecord->CommentLength != 0) {
        FArchiveStream->Seek(FEndRecord->CommentPosition, soFromBeginning);
        SetArchiveComment(ReadText(*FArchiveStream, FEndRecord->CommentLength));
    }
    if (FDiskSetMode == dsNone) CloseArchive();
    return FEndRecord->Comment().value_or(std::string());
}

void TZipReader::SetArchiveComment(const std::string& Text) {
    if (FEndRecord->Comment().value_or(std::string()) == Text) return;
    FEndRecord->SetComment(Text);
}

void TZipReader::LoadArchiveCommentNow(TStream* ZfcStream) {
    TStream* stream = ZfcStream;
    if (!stream) {
        // The end record lies on the last disk (index ThisDisk, loaded as number ThisDisk + 1).
        if (static_cast<uint32_t>(FCurrentDisk) != FEndRecord->ThisDisk) LoadDisk(FEndRecord->ThisDisk + 1);
        stream = FArchiveStream.get();
    }
    stream->Seek(FEndRecord->CommentPosition, soFromBeginning);
    SetArchiveComment(ReadText(*stream, FEndRecord->CommentLength));
}

}  // namespace vrln
