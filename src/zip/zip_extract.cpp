// TZipReader extraction: selection of members, output paths, overwrite rules,
// password checks, decoding through the context, CRC-32 verdict, dates and attributes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/text.h"
#include "platform/winpath.h"
#include "support/wildcard.h"
#include "zip/archive_stream.h"
#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/dos_date_time.h"
#include "zip/member_output.h"
#include "zip/sorted_zip.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln {

namespace {

// The folders of a member path without anything that could climb out of the
// destination: empty, "." and ".." segments are dropped.
std::string ContainedFolders(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    // The <= lets the text after the last backslash, or the whole path when there is none, count
    // as a segment; start then passes the size and the loop ends. Example: "a\..\b" gives the
    // segments a, .. and b and returns "a\b\", and an empty path returns an empty string.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (!segment.empty() && segment != "." && segment != "..") out += segment + '\\';
        start = end + 1;
    }
    return out;
}

// A NUL ends a name for the system: written as it is, "a.exe<NUL>.png" would become
// "a.exe", not the name its owner's handlers judged. Such a path names no file.
bool NamesNoFile(const std::string& path) { return path.find('\0') != std::string::npos; }

// Both sides go through LowerCaseAZ, so only the case of the letters A to Z is ignored; a text
// shorter than the prefix never matches.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && LowerCaseAZ(text.substr(0, prefix.size())) == LowerCaseAZ(prefix);
}

// These are the numbers that DecodeMember hands to a decoder; ExtractMember skips any other method
// before it creates a file.
bool MethodSupported(uint16_t method) { return method <= 6 || method == 8; }

// "12 (bzip2)": the number and, when the application note gives it one, the name.
std::string MethodText(uint16_t method) {
    const char* name = nullptr;
    switch (method) {
        case 7: name = "tokenized"; break;
        case 9: name = "deflate64"; break;
        case 10: name = "PKWARE DCL implode"; break;
        case 12: name = "bzip2"; break;
        case 14: name = "LZMA"; break;
        case 16: name = "IBM z/OS CMPSC"; break;
        case 18: name = "IBM TERSE"; break;
        case 19: name = "IBM LZ77 z"; break;
        case 20:
        case 93: name = "zstd"; break;
        case 94: name = "MP3"; break;
        case 95: name = "xz"; break;
        case 96: name = "JPEG"; break;
        case 97: name = "WavPack"; break;
        case 98: name = "PPMd"; break;
        case 99: name = "AES encrypted"; break;
        default: break;
    }
    // A number with no name gets only its digits: 11 gives "11", while 98 gives "98 (PPMd)".
    return std::to_string(method) + (name ? std::string(" (") + name + ")" : std::string());
}

// Whether Header, just read from Archive, is the local header of Member: its name
// follows, read the way the member's central record name was.
bool HeaderIsMembers(const TLocalHeaderRecord& header, TStream& archive, const TZipHeaderInfo& member) {
    // A wrong signature is rejected before anything more is read. Otherwise the name length at
    // offset 26 of the fixed part is used, and the name is read from where Archive stands, so the
    // stream must sit just after the fixed header.
    if (GetLE32(header.data()) != LocalFileHeaderSig) return false;
    const uint16_t length = GetLE16(header.data() + 26);
    std::string name(length, '\0');
    // A name cut short by the end of the archive counts as a mismatch.
    if (archive.Read(name.data(), length) != length) return false;
    // Names from host system 0 are converted from the OEM code page, so the split parts can
    // compare equal to the member's.
    if (member.HostSystem() == 0) name = OemToAnsi(name);
    std::string directory, fileName;
    SplitMemberName(name, directory, fileName);
    return directory == member.Directory() && fileName == member.FileName();
}

}  // namespace

// With no handler set, the text is dropped.
void TZipReader::RaiseMemberError(int Index, const std::string& Text) {
    if (OnMemberError) OnMemberError(this, Index, Text);
}

// Without RecreateDirs, or for a member with no folder, every file goes straight into DestDir.
// FRootDir is stripped case-insensitively: with root "docs\" and member folder "Docs\a\", the file
// lands in DestDir\a\.
std::string TZipReader::OutputDirectory(const TZipHeaderInfo& Member) const {
    if (!RecreateDirs || Member.Directory().empty()) return FDestDir + "\\";
    std::string d = Member.Directory();
    if (!FRootDir.empty() && StartsWithIgnoringCase(d, FRootDir)) d.erase(0, FRootDir.size());
    // Relative, rooted ("\x") and drive ("c:\x", "c:x") forms all land below DestDir.
    if (d.size() > 1 && d[1] == ':') d.erase(0, 2);
    // A leading backslash leaves an empty first segment that ContainedFolders drops. Example:
    // "c:\x\..\y\" becomes "\x\..\y\" and then DestDir\x\y\.
    return FDestDir + "\\" + ContainedFolders(d);
}

// A destination of "?" extracts nothing. ReadArchive reads the directory and closes the stream
// unless KeepZipOpen is set; OpenArchive reopens it and reads the directory again only when there
// is none or the file's time has changed.
int TZipReader::UnZip() {
    if (FDestDir == "?") return 0;
    ReadArchive();
    OpenArchive();
    const int extracted = ExtractSelected();
    CloseArchive();
    return extracted;
}

int TZipReader::ExtractSelected() {
    // The archive stays open across all members of the run; finishRun puts the caller's setting
    // back.
    const bool savedKeepZipOpen = KeepZipOpen;
    KeepZipOpen = true;
    const TZipSortMode savedSortMode = SortMode;
    bool viewSwitched = false;
    int extracted = 0;

    // Runs both at the normal end and before an exception is rethrown. It clears FilesList so the
    // next run starts with no patterns, restores the sort view and reports the count reached so
    // far.
    auto finishRun = [&] {
        FilesList.clear();
        if (viewSwitched) SetSortView(savedSortMode);
        if (OnUnZipComplete) OnUnZipComplete(this, extracted);
        KeepZipOpen = savedKeepZipOpen;
    };

    try {
        DecodeContext context;  // its buffers serve every member of the run
        context.Sender = this;
        context.ProcessMessages = [] { Application().ProcessMessages(); };
        context.ShowError = [](const std::string& text, const std::string& caption) {
            MessageBox(text, caption, MB_OK | MB_ICONERROR);
        };

        // The destination is created only when files are written; test and stream modes leave the
        // disk alone.
        if (WritesFiles() && !FDestDir.empty() && !DirectoryExists(FDestDir)) ForceDirectories(FDestDir);
        // For a disk set the run walks the members in directory order, and finishRun switches the
        // view back afterwards.
        if (FEndRecord->ThisDisk != 0 && SortMode != TZipSortMode::ByNone) {
            SetSortView(TZipSortMode::ByNone);
            viewSwitched = true;
        }

        FTotalBytes = 0;
        FTotalBytesDone = 0;
        FKnownFolders.clear();
        // numFiles starts at the member count and loses one for each member that is not a selected
        // file, folders included. It ends as the number of selected files, and FTotalBytes holds
        // the sum of their uncompressed sizes.
        int numFiles = Count();
        std::vector<std::string> patterns;
        // Patterns and names are both lowered, so matching ignores the case of A to Z.
        for (const std::string& p : FilesList) patterns.push_back(LowerCaseAZ(p));
        for (int i = 0; i < Count(); ++i) {
            TZipHeaderInfo& m = *View()->Member(i);
            // Selected starts as DoAll, and a matching pattern can only set it, never clear it.
            m.Selected = DoAll;
            if (m.FileName().empty() && !RecreateDirs) {
                m.Selected = false;
                --numFiles;
                continue;
            }
            const std::string name = LowerCaseAZ(m.Directory() + m.FileName());
            for (const std::string& p : patterns)
                if (IsMatch(p, name)) {
                    m.Selected = true;
                    break;
                }
            if (m.Selected && !m.FileName().empty()) FTotalBytes += m.UncompressedSize;
            else --numFiles;
        }

        bool stopNow = false;
        // The handler sees the file and byte totals and may stop the run before any member is
        // touched; finishRun still reports 0.
        if (OnStartUnZipInfo) OnStartUnZipInfo(this, numFiles, FTotalBytes, stopNow);
        if (numFiles > 0 && !stopNow) {
            for (int i = 0; i < Count(); ++i) {
                // With DoAll set, every member is extracted whatever its Selected flag says.
                if (!DoAll && !View()->Member(i)->Selected) continue;
                // ExtractMember sets FRetryMember only when a handler supplied a new password
                // after a failed CRC, so the same member is tried again with it.
                do ExtractMember(i, context, extracted);
                while (FRetryMember);
            }
        }
    } catch (...) {
        finishRun();
        throw;
    }
    finishRun();
    return extracted;
}

void TZipReader::RaiseSkipping(TSkipReason Reason, const std::string& FName, int Index) {
    bool retry = false;
    // The handler is only informed; the member is passed over whatever the handler does.
    if (OnSkippingFile) OnSkippingFile(this, Reason, FName, Index, retry);
}

void TZipReader::SkipMember(TSkipReason Reason, const std::string& FName, int Index) {
    RaiseSkipping(Reason, FName, Index);
    // Later members copy FTotalBytes into the context, so overall progress is measured against the
    // reduced total.
    FTotalBytes -= FWorkHeader->UncompressedSize;
}

bool TZipReader::CheckPassword(int Index, TStream& Archive, ZipKeys& Keys) {
    TZipHeaderInfo& w = *FWorkHeader;
    // With a data descriptor the byte checked is bits 8 to 15 of the stored date-time; without
    // one, it is the top byte of the CRC-32.
    const uint8_t check =
        // The time as stored, not as repaired: writers derive the byte from their field.
        w.HasDataDescriptor() ? static_cast<uint8_t>(w.RawDateTime >> 8) : static_cast<uint8_t>(w.CRC32 >> 24);
    for (;;) {
        if (CheckEncryptionHeader(Keys, Password, Archive, w.CompressedSize) == check) return true;
        if (!OnBadPassword) return false;
        std::string newPassword = Password;
        OnBadPassword(this, Index, newPassword);
        // A handler that leaves the password unchanged ends the loop, so it cannot spin on the
        // same wrong password.
        if (newPassword == Password) return false;
        Password = newPassword;
        // The stream steps back over the encryption header and CompressedSize grows by the header
        // size, so the next try starts from the same position and size as the first.
        Archive.Seek(-EncryptionHeaderSize, soFromCurrent);
        w.CompressedSize += EncryptionHeaderSize;
    }
}

bool TZipReader::MayOverwrite(int Index, std::string& OutputPath) {
    // Existence by lstat: a link at the path counts as an entry there, dangling or not.
    struct stat st {};
    // Always replaces without looking at the disk, and a path with no entry is free to write. Any
    // mode that the switch does not handle refuses to overwrite.
    if (OverwriteMode == TUZOverwriteMode::Always || ::lstat(ToNativePath(OutputPath).c_str(), &st) != 0) return true;
    switch (OverwriteMode) {
        case TUZOverwriteMode::Prompt: {
            if (OnPromptForOverwrite) {
                bool overwrite = false;
                OnPromptForOverwrite(this, overwrite, Index, OutputPath);
                return overwrite;
            }
            // With no handler, the user is asked in a message box, and only Yes replaces the file.
            return MessageBox("Replace existing file " + EntryFileName(Index) + "?", "File Exists Alert", MB_YESNO) ==
                   IDYES;
        }
        case TUZOverwriteMode::ifNewer:
        case TUZOverwriteMode::ifOlder: return DateReplaces(OverwriteMode, FWorkHeader->DateTime, OutputPath);
        default: return false;
    }
}

bool DateReplaces(TUZOverwriteMode Mode, uint32_t MemberDateTime, const std::string& OutputPath) {
    // Equal dates never replace in either mode, because both comparisons are strict.
    const TDateTime member = DosDateTimeToDateTime(MemberDateTime);
    // A file dated outside the DOS range (1980 to 2107, common on this platform: a date
    // of 1970 is an unset clock) is compared by its real date instead of failing the
    // whole run.
    const int32_t age = FileAge(OutputPath);
    TDateTime existing = 0;
    // When the existing file's time fits the DOS form it is converted like the member's; otherwise
    // the second FileAge overload reads it directly. If both fail, the file is replaced.
    if (age != -1) existing = DosDateTimeToDateTime(static_cast<uint32_t>(age));
    else if (!FileAge(OutputPath, existing)) return true;
    return Mode == TUZOverwriteMode::ifNewer ? member > existing : member < existing;
}

// Decodes the member into Output; False when the size guard stopped it.
bool TZipReader::DecodeMember(DecodeContext& Context, TStream& Archive, TStream* Output) {
    const TZipHeaderInfo& w = *FWorkHeader;
    // The context's buffers are reused, but its per-member state, progress callbacks and disk
    // callback are set again for each member. The running totals go in here and come back out at
    // the end, so progress accumulates across the run.
    Context.BeginMember(&Archive, Output, w.CompressedSize, w.UncompressedSize, w.Flags, w.CompressionMethod);
    Context.DoProcessMessages = DoProcessMessages;
    Context.TotalBytes = FTotalBytes;
    Context.TotalBytesDone = FTotalBytesDone;
    Context.OnFilePercentDone = nullptr;
    Context.OnTotalPercentDone = nullptr;
    if (OnFilePercentDone) Context.OnFilePercentDone = [this](void*, int percent) { OnFilePercentDone(this, percent); };
    if (OnTotalPercentDone)
        Context.OnTotalPercentDone = [this](void*, int percent) { OnTotalPercentDone(this, percent); };
    Context.GetNextDisk = nullptr;
    // FCurrentDisk and ThisDisk count from 0, and LoadDisk counts from 1, so +2 asks for the disk
    // after the current one. Example: with ThisDisk 2, on disk 1 it loads number 3 (disk 2), and
    // on disk 2 it throws.
    if (FEndRecord->ThisDisk != 0 && OnGetNextDisk)
        Context.GetNextDisk = [this] {
            // Past the last disk there is nothing to ask for: the member's data is cut.
            if (static_cast<uint32_t>(FCurrentDisk) >= FEndRecord->ThisDisk)
                throw ETruncatedMember("Premature end of file reached");
            return LoadDisk(FCurrentDisk + 2);
        };

    bool decoded = true;
    try {
        switch (w.CompressionMethod) {
            case 0: CopyStored(Context); break;
            case 1: Unshrink(Context); break;
            case 2:
            case 3:
            case 4:
            case 5: Unreduce(Context); break;
            case 6: Explode(Context); break;
            case 8: Inflate(Context); break;
            default: break;  // unsupported methods are skipped before a file is created
        }
    } catch (const EBiggerThanUncompressed&) {
        decoded = false;
    } catch (const ETruncatedMember&) {
        decoded = false;  // Context.InputTruncated tells why
    }
    FTotalBytesDone = Context.TotalBytesDone;
    return decoded;
}

// Test and stream modes: the member is decoded into no file at all.
void TZipReader::DecodeWithoutFile(int Index, DecodeContext& Context, TStream& Archive, int64_t DataStart,
                                   const std::string& OutPath, int& Extracted) {
    const TZipHeaderInfo& w = *FWorkHeader;
    // The position is set explicitly past the encryption header, whatever CheckPassword left
    // behind.
    Archive.Seek(DataStart + (w.Encrypted() ? EncryptionHeaderSize : 0), soFromBeginning);
    // TestOnly decodes into no stream at all, so only the CRC and size checks matter; otherwise
    // the bytes go to the caller's OutputStream.
    const bool decoded = DecodeMember(Context, Archive, TestOnly ? nullptr : OutputStream);
    if (!MemberIsGood(Index, Context, decoded)) return;
    if (OnEndUnZip) OnEndUnZip(this, Index, OutPath);
    ++Extracted;
}

void TZipReader::FailMember(int Index, const std::string& Text, uint32_t CalcCrc) {
    RaiseMemberError(Index, Text);
    // The handler gets the CRC that was computed, which is 0 when nothing was decoded, next to the
    // one the member declares.
    if (OnBadCRC) OnBadCRC(this, static_cast<int32_t>(CalcCrc), static_cast<int32_t>(FWorkHeader->CRC32), Index);
}

bool TZipReader::MemberIsGood(int Index, DecodeContext& Context, bool Decoded) {
    const TZipHeaderInfo& w = *FWorkHeader;
    const std::string name = w.Directory() + w.FileName();
    const bool crcOk = Context.FinalCrc() == w.CRC32;
    // Truncation is checked first: a member cut off by the end of the archive is reported as cut
    // off, even when its CRC also fails.
    if (Context.InputTruncated) {
        FailMember(Index, name + ": the archive ends inside the member's data", Context.FinalCrc());
        return false;
    }
    // A CRC that matches is not enough: a stored member whose declared size is larger
    // than its data would pass with a short file.
    const bool sizeOk = Decoded && !Context.SizeExceeded && Context.MemberBytesOut == w.UncompressedSize;
    if (crcOk && sizeOk) return true;
    // Only an encrypted member whose CRC fails counts as a wrong password; one with a good CRC but
    // a bad size falls through to the size messages. This branch raises no OnBadCRC.
    if (w.Encrypted() && !crcOk) {
        // A wrong password: ask again, or skip the member.
        if (OnBadPassword) {
            std::string newPassword = Password;
            OnBadPassword(this, Index, newPassword);
            if (newPassword != Password) {
                Password = newPassword;
                // ExtractSelected sees the flag and calls ExtractMember for this index again with
                // the new password.
                FRetryMember = true;
            }
        }
        if (!FRetryMember) RaiseSkipping(srBadPassword, name, Index);
        return false;
    }
    char crcs[64];
    // %08x pads each CRC to eight hex digits, for example "bad CRC 0000abcd (should be 1234abcd)".
    std::snprintf(crcs, sizeof crcs, "bad CRC %08x (should be %08x)", Context.FinalCrc(), w.CRC32);
    std::string text;
    // Truncation was handled above, so a false Decoded here means the size guard stopped the
    // decoder.
    if (!Decoded || Context.SizeExceeded)
        text = name + ": more data than its declared size of " + std::to_string(w.UncompressedSize) + " bytes";
    else if (!sizeOk)
        text = name + ": " + std::to_string(Context.MemberBytesOut) + " bytes of data where " +
               std::to_string(w.UncompressedSize) + " were declared";
    else text = name + ": " + crcs;
    FailMember(Index, text, Context.FinalCrc());
    return false;
}

bool TZipReader::MayStart(const TStartUnZipEvent& Event, int Index, std::string& Path) {
    bool skip = false;
    if (Event) Event(this, Index, Path, skip);
    if (skip) return false;
    // The NUL test applies only when files are written; test and stream modes accept such a path.
    if (!WritesFiles() || !NamesNoFile(Path)) return true;
    RaiseMemberError(Index, "cannot create " + Path + ": " + std::strerror(EINVAL));
    SkipMember(srCreateError, Path, Index);
    return false;
}

void TZipReader::MakeOutputFolder(const std::string& Folder) {
    // FKnownFolders is cleared at the start of each run, so each folder is checked and created at
    // most once per run; an empty folder is ignored.
    if (Folder.empty() || FKnownFolders.count(Folder)) return;
    if (!DirectoryExists(Folder)) ForceDirectories(Folder);
    FKnownFolders.insert(Folder);
}

int64_t TZipReader::FindLocalHeaderOf(const TZipHeaderInfo& Member) {
    // The whole archive is scanned once and the headers are kept until DisposeDirectory. A member
    // is then found by name, folder, CRC, sizes and method; the first header that agrees wins, and
    // headers whose data end is unknown never match.
    if (!FWalkedHeaders) {
        FWalkedHeaders.emplace();
        TStream& stream = *FArchiveStream;
        stream.Seek(0, soFromBeginning);
        if (SeekNextLocalHeader(stream)) {
            WalkLocalHeaders(stream, [&](std::unique_ptr<TZipHeaderInfo>& member) {
                FWalkedHeaders->push_back(std::move(member));
                return true;
            });
        }
    }
    for (const auto& header : *FWalkedHeaders) {
        if (!header->DataUnknown && header->FileName() == Member.FileName() &&
            header->Directory() == Member.Directory() && header->CRC32 == Member.CRC32 &&
            header->CompressedSize == Member.CompressedSize && header->UncompressedSize == Member.UncompressedSize &&
            header->CompressionMethod == Member.CompressionMethod)
            return static_cast<int64_t>(header->LocalHeaderOffset);
    }
    return -1;
}

void TZipReader::ExtractMember(int Index, DecodeContext& Context, int& Extracted) {
    // The flag is cleared first, so only this attempt's MemberIsGood can ask for a retry.
    FRetryMember = false;
    // The member is copied into FWorkHeader, so a corrected LocalHeaderOffset changes only the
    // copy, not the directory entry.
    FWorkHeader->Assign(View()->Member(Index));
    TZipHeaderInfo& w = *FWorkHeader;
    const std::string name = w.Directory() + w.FileName();

    TStream* archive = FArchiveStream.get();
    int64_t dataStart = 0;
    bool headerRead = true;
    if (!w.FileName().empty()) {
        // DiskNumberStart counts from 0 and LoadDisk counts from 1.
        if (FEndRecord->ThisDisk != 0 && w.DiskNumberStart != static_cast<uint32_t>(FCurrentDisk))
            archive = LoadDisk(static_cast<int>(w.DiskNumberStart) + 1);
        auto readHeader = [&] {
            archive->Seek(static_cast<int64_t>(w.LocalHeaderOffset), soFromBeginning);
            return archive->Read(FLocalHeader.data(), LocalHeaderSize) == LocalHeaderSize;
        };
        headerRead = readHeader();
        // Some writers leave their data descriptors out of the offsets they record.
        if (FEndRecord->ThisDisk == 0 && !FRebuilt && !(headerRead && HeaderIsMembers(FLocalHeader, *archive, w))) {
            const int64_t found = FindLocalHeaderOf(w);
            if (found >= 0) {
                w.LocalHeaderOffset = static_cast<uint64_t>(found);
                headerRead = readHeader();
            }
        }
        // Data starts after the fixed header, the name (length at offset 26) and the extra field
        // (length at offset 28). When the header could not be read, this value is never used,
        // because the failure is reported before any decoding.
        dataStart = static_cast<int64_t>(w.LocalHeaderOffset) + LocalHeaderSize + GetLE16(FLocalHeader.data() + 26) +
                    GetLE16(FLocalHeader.data() + 28);
        archive->Seek(dataStart, soFromBeginning);
    }

    const std::string folder = OutputDirectory(w);
    // Folders read no header. One counts as extracted even when it is not created, for example in
    // test mode or without RecreateDirs.
    if (w.FileName().empty()) {
        std::string folderPath = folder;
        if (!MayStart(OnStartFolder, Index, folderPath)) return;
        if (RecreateDirs && WritesFiles()) MakeOutputFolder(folderPath);
        ++Extracted;
        return;
    }

    std::string outPath = folder + w.FileName();
    if (!MayStart(OnStartUnZip, Index, outPath)) return;
    // The handler sees the member in OnStartUnZip before an unreadable header is reported.
    if (!headerRead) {
        FailMember(Index, name + ": the archive ends before the member's local header", 0);
        return;
    }
    if (w.DataUnknown) {
        FailMember(Index, name + ": where its data ends cannot be established (damaged archive)", 0);
        return;
    }
    // The folder is taken from outPath as MayStart left it.
    if (WritesFiles()) MakeOutputFolder(FolderPartOf(outPath, EitherFormSeparators));

    // The password is checked before the method, using the keys held in the context that decodes
    // the member.
    if (w.Encrypted() && !CheckPassword(Index, *archive, Context.Keys)) {
        SkipMember(srBadPassword, name, Index);
        return;
    }
    if (!MethodSupported(w.CompressionMethod)) {
        // The box of old, then a skip: no file is created, no CRC verdict follows.
        MessageBox("Unknown Compression Method", "Zip Error", MB_OK);
        RaiseMemberError(Index, "unsupported compression method " + MethodText(w.CompressionMethod) + " in " + name);
        SkipMember(srUnsupportedMethod, name, Index);
        return;
    }
    // Test and stream modes skip the overwrite question and file creation altogether.
    if (!WritesFiles()) {
        DecodeWithoutFile(Index, Context, *archive, dataStart, outPath, Extracted);
        return;
    }
    if (!MayOverwrite(Index, outPath)) {
        SkipMember(srNoOverwrite, outPath, Index);
        return;
    }

    TMemberOutput output;
    int error = 0;
    // "." and ".." are no file names: they would name a folder of the destination.
    const bool usableName = w.FileName() != "." && w.FileName() != "..";
    // A write failure ends the whole run through ThrowWriteError; any other create error, or a "."
    // or ".." name (reported as EISDIR), skips only this member.
    if (!usableName || !output.Create(outPath, ReplaceReadOnly, error)) {
        if (usableName && IsWriteFailure(error)) ThrowWriteError("cannot create", outPath, error);
        RaiseMemberError(Index, "cannot create " + outPath + ": " + std::strerror(usableName ? error : EISDIR));
        SkipMember(srCreateError, outPath, Index);
        return;
    }

    archive->Seek(dataStart + (w.Encrypted() ? EncryptionHeaderSize : 0), soFromBeginning);
    try {
        const bool decoded = DecodeMember(Context, *archive, &output);
        // A member that fails its checks has its output discarded, so nothing is kept at outPath
        // from this attempt.
        if (!MemberIsGood(Index, Context, decoded)) {
            output.Discard();
            return;
        }
        output.SetDate(SanitizeDosDateTime(w.DateTime));
        // External attributes are applied only with RetainAttributes and are read according to the
        // member's host system.
        if (RetainAttributes) output.SetZipAttributes(static_cast<uint32_t>(w.ExternalAttributes), w.HostSystem());
        if (!output.Commit(FlushFilesOnClose, error)) {
            // Decoded and checked, but it cannot take its place (a folder is there).
            RaiseMemberError(Index, "cannot create " + outPath + ": " + std::strerror(error));
            SkipMember(srCreateError, outPath, Index);
            return;
        }
    } catch (...) {
        // A write error, a missing disk...: the run ends; the member's path is untouched.
        output.Discard();
        throw;
    }
    // OnEndUnZip fires and the count grows only after a successful Commit.
    if (OnEndUnZip) OnEndUnZip(this, Index, outPath);
    ++Extracted;
}

}  // namespace vrln
