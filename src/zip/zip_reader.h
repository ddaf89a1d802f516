// TZipReader: the zip extraction component. It names an archive, reads its directory
// lazily (cached with the archive file's date), recovers from a missing or damaged
// directory by scanning local headers, keeps a sorted view of the members, and
// extracts the selected ones into DestDir with overwrite rules, passwords, CRC-32
// checks, dates and attributes, reporting through On... events.
//
// Linux choices:
//   - Paths are Windows paths mapped by the platform layer; a path starting with '/'
//     is native.
//   - Dialogs (file-open for a "?" ZipName, folder selection for a "?" DestDir, the
//     overwrite question, the unknown-method box) go through the platform's dialog
//     service, so headless users answer from a script.
//   - Member names never leave DestDir: ".." and "." segments are dropped (as common
//     extractors do), and an absolute name with an empty DestDir lands below the
//     current folder instead of at its absolute place.
//   - The disk-set operations (LoadDisk, LoadNextDisk, the default OnGetNextDisk and
//     the set-mode detection) live in zip_reader_disks.cpp.
//   - Links already in the destination: a symbolic link at a member's path is never
//     written through; it is replaced by the member's regular file in every overwrite
//     mode, and existence (for Never, Prompt, ifNewer, ifOlder) is decided with lstat,
//     so Never skips a member whose path holds a link, dangling or not. Members are
//     written to a temporary file in their folder (O_EXCL | O_NOFOLLOW) that is renamed
//     over the member's path only when complete and its CRC-32 is right (member_output.h):
//     a killed run leaves no half-written file, a failed member never replaces a good
//     one. Folder links that the user made inside the destination are followed
//     (archives cannot create links here).
//
// Honest results (agreed with vrln-unzip, which maps them to unzip's exit codes):
//   1. TestOnly (below): decode into a CRC-only sink; the count is of members that
//      tested OK.
//   2. Write failures (no space, quota, read-only file system, file size limit) raise
//      ECantWriteUCF "cannot write <output path>: <strerror>" (or "cannot create ...")
//      and end the run, for every method; the partial file is removed. Inflate no
//      longer turns them into a bad block, and an encrypted member never gets a password
//      retry for them. Only damaged data and the size guard end a block quietly.
//   3. An unsupported compression method shows the "Unknown Compression Method" box,
//      then raises OnSkippingFile with srUnsupportedMethod (FName = member name); no
//      file is created and no OnBadCRC follows.
//   4. Central records whose local data ranges overlap another member's are refused for
//      the whole archive: EBadZipFile "The archive has overlapping members (possible zip
//      bomb): ...". Several records naming the very same local header still lead to the
//      recovery scan (merge mode), as before.
//   5. A member whose data runs past the end of the archive (or of the last disk), whose
//      local header lies past the end, whose end the recovery scan could not establish,
//      or whose data does not match its declared sizes fails like a CRC failure:
//      OnMemberError names it and the reason, OnBadCRC fires, its partial file is
//      deleted and the run goes on with the next member.
//   6. Rebuilt() stays true after a directory was rebuilt from local headers, for as
//      long as the directory is kept.
// Also: a missing part of a split set raises EMissingDisk naming the file (not "User
// canceled loading new disk."); ZIP64 archives, members of 2 to 4 GiB and more than
// 65,535 members are read (sizes and offsets are 64-bit); a directory displaced by
// bytes prepended to the archive is found where the end record says it ends before any
// recovery scan; the recovery scan finds where descriptor members end
// (recovery_scan.h); the password check byte of a descriptor member comes from its DOS
// time as stored, not as repaired.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/object.h"
#include "zip/zip_records.h"

namespace vrln {

class TArchiveStream;
class TSortedZip;
class TStream;
class DecodeContext;
struct ZipKeys;

enum class TZipSortMode {
    ByName = 0,
    ByFileName,
    ByDirectoryName,
    ByDate,
    ByCompressedSize,
    ByUnCompressedSize,
    ByRate,
    ByNone
};
enum class TUZOverwriteMode { Prompt = 0, Always, Never, ifNewer, ifOlder };
enum TIncompleteZipMode { izAssumeMulti = 0, izAssumeBad = 1, izAssumeNotAZip = 2 };
// srUnsupportedMethod is ours (agreed with vrln-unzip): the member's compression method
// has no decoder here; FName is the member's name (Directory + FileName).
enum TSkipReason { srBadPassword = 0, srNoOverwrite = 1, srCreateError = 3, srUnsupportedMethod = 4 };
enum TDiskSetMode { dsNone = 0, dsRemovableDisks = 1, dsNumberedFiles = 2 };

using TStartUnzipInfo = std::function<void(TObject* Sender, int NumFiles, int64_t TotalBytes, bool& StopNow)>;
using TStartUnZipEvent = std::function<void(TObject* Sender, int FileIndex, std::string& FName, bool& Skip)>;
using TEndUnZipEvent = std::function<void(TObject* Sender, int FileIndex, const std::string& FName)>;
using TFilePercentDone = std::function<void(TObject* Sender, int Percent)>;
using TTotalPercentDone = std::function<void(TObject* Sender, int Percent)>;
using TPromptForOverwrite = std::function<void(TObject* Sender, bool& OverWriteIt, int FileIndex, std::string& FName)>;
using TSkippingFile =
    std::function<void(TObject* Sender, TSkipReason Reason, const std::string& FName, int FileIndex, bool& Retry)>;
using TBadPassword = std::function<void(TObject* Sender, int FileIndex, std::string& NewPassword)>;
using TBadCRC = std::function<void(TObject* Sender, int32_t CalcCRC, int32_t StoredCRC, int FileIndex)>;
using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;
using TGetNextDisk = std::function<void(TObject* Sender, int NextDisk, std::string& FName)>;
using TUnZipComplete = std::function<void(TObject* Sender, int FileCount)>;
using TMemberError = std::function<void(TObject* Sender, int FileIndex, const std::string& Text)>;
using TGetNextBuffer = std::function<void(TObject* Sender, char*& Buffer, const std::string& FName, int AmountUsed,
                                          int BufferNum, bool& Quit)>;

// The date rule of ifNewer and ifOlder: True when a member dated MemberDateTime (DOS
// form) is later (ifNewer) or earlier (ifOlder) than the file at OutputPath, or when
// that file's date cannot be read. A member dated exactly like the file replaces it in
// neither mode.
bool DateReplaces(TUZOverwriteMode Mode, uint32_t MemberDateTime, const std::string& OutputPath);

class TZipReader : public TObject {
public:
    explicit TZipReader(TObject* Owner = nullptr);
    ~TZipReader() override;
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    std::string ClassName() const override { return "TZipReader"; }

    // Copies names, settings and handlers from another reader; anything else raises
    // EConvertError.
    void Assign(const TObject* Source);
    // After a form is read: the version is fixed.
    void Loaded() { FThisVersion = 222; }

    // ---- published properties ----
    int ThisVersion() const { return FThisVersion; }
    void SetThisVersion(int) { FThisVersion = 222; }

    const std::string& ZipName() const { return FZipName; }
    // A name ending in "?" asks through the file-open dialog.
    virtual void SetZipName(const std::string& Value);

    const std::string& DestDir() const { return FDestDir; }
    // "?" asks through the folder dialog; one trailing "\" is removed.
    void SetDestDir(const std::string& Value);

    const std::string& RootDir() const { return FRootDir; }
    void SetRootDir(const std::string& Value);

    // Writing only stores the mode: the view follows at the next directory read.
    TZipSortMode SortMode = TZipSortMode::ByNone;
    bool RecreateDirs = false;
    TUZOverwriteMode OverwriteMode = TUZOverwriteMode::Prompt;
    // Patterns selecting members when DoAll is off; emptied after every run.
    std::vector<std::string> FilesList;
    bool DoAll = false;
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    bool RetainAttributes = true;
    bool ReplaceReadOnly = false;
    bool FlushFilesOnClose = false;
    // Test mode (agreed with vrln-unzip -t): UnZip decodes every selected member into a
    // sink that only keeps the CRC-32. It writes no file, creates no folder (directory
    // entries included) and asks no overwrite question; passwords are checked and asked
    // for as usual, OnStartUnZip may still skip a member (FName is the path the member
    // would be extracted to, and changing it has no effect), CRC failures are reported
    // through OnBadCRC (or, for an encrypted member, OnBadPassword / OnSkippingFile) as
    // usual, and OnEndUnZip marks each member that tested OK. UnZip returns the number
    // of members that tested OK (selected directory entries count, as when extracting).
    bool TestOnly = false;
    // Stream mode (agreed with vrln-unzip -p): when set, UnZip decodes every selected
    // member, in the view's order, into this stream instead of a file. As in test mode
    // no file or folder is made and no overwrite question is asked; the CRC-32 verdict
    // (OnEndUnZip or OnBadCRC) comes after the member's bytes were written, since a
    // stream cannot take them back. The stream stays the caller's.
    TStream* OutputStream = nullptr;

    TStartUnzipInfo OnStartUnZipInfo;
    TFilePercentDone OnFilePercentDone;
    TTotalPercentDone OnTotalPercentDone;
    TStartUnZipEvent OnStartUnZip;
    // Our extension: raised for each directory entry before its folder is made, with
    // FName the folder (ending in "\"), which the handler may change as for files. Skip
    // leaves the entry out: no folder, not counted, no skip event. OnStartUnZip is for
    // files only.
    TStartUnZipEvent OnStartFolder;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwrite OnPromptForOverwrite;
    TSkippingFile OnSkippingFile;
    TBadPassword OnBadPassword;
    TBadCRC OnBadCRC;
    TIncompleteZip OnInCompleteZip;
    TGetNextDisk OnGetNextDisk;
    TUnZipComplete OnUnZipComplete;
    TGetNextBuffer OnGetNextBuffer;  // declared for compatibility; never raised
    // Our extension: why a member failed or was skipped, in words that name the member
    // and the reason ("cannot create X: <strerror>", "unsupported compression method 12
    // (bzip2) in X", "X: bad CRC 1234abcd (should be 89abcdef)"...). Raised just before
    // the event that gives the verdict (OnBadCRC, or OnSkippingFile with srCreateError or
    // srUnsupportedMethod); purely informational.
    TMemberError OnMemberError;

    // Password for encrypted members; an OnBadPassword handler may replace it.
    std::string Password;

    // ---- directory ----
    int Count();
    std::string EntryFileName(int Index);
    // The member of the sorted view (directory read on demand).
    const TZipHeaderInfo& Entry(int Index);
    std::string EntryComment(int Index);
    void SetEntryComment(int Index, const std::string& Text);
    std::string ArchiveComment();
    void SetArchiveComment(const std::string& Text);
    const TEndCentral& EndRecord() const { return *FEndRecord; }
    bool Rebuilt() const { return FRebuilt; }

    // ---- extraction ----
    // Extracts the selected members into DestDir; returns the number extracted.
    int UnZip();

    // ---- internal steps, public for the disk-set code and the tools ----
    void OpenArchive();
    void CloseArchive();
    void ClearArchive();
    void ReadArchive();
    void ReadDirectory(TStream*& Stream);
    bool RebuildFromLocalHeaders();
    void SetSortView(TZipSortMode Mode);
    std::string OutputDirectory(const TZipHeaderInfo& Member) const;

    // ---- disk sets (zip_reader_disks.cpp) ----
    virtual bool GetVerifyDiskLabels() const { return FVerifyDiskLabels; }
    virtual void SetVerifyDiskLabels(bool Value) { FVerifyDiskLabels = Value; }
    virtual TDiskSetMode GetDiskSetMode() const { return FDiskSetMode; }
    virtual void SetDiskSetMode(TDiskSetMode Value) { FDiskSetMode = Value; }
    int CurrentDisk() const { return FCurrentDisk; }
    // Makes disk N (1-based) current; returns its stream, owned by the reader.
    TStream* LoadDisk(int N);
    // Next-disk procedure for ReadCentral.
    void LoadNextDisk(TZipHeaderInfo& Header, TStream*& Stream);
    // The handler the constructor installs as OnGetNextDisk.
    void DefaultGetNextDisk(TObject* Sender, int NextDisk, std::string& FName);

    // The archive is read through a read-ahead window of this size (archive_stream.h);
    // extracted files are written straight from the decoders' 32 KB blocks.
    static constexpr int32_t ArchiveWindowSize = 65536;

private:
    // Set mode of an archive whose end record says ThisDisk != 0.
    TDiskSetMode DetectDiskSetMode() const;

    TSortedZip* View() const;
    void OpenArchiveStream(const std::string& Name, uint16_t Mode);
    void DisposeDirectory();
    void LoadArchiveCommentNow(TStream* ZfcStream);
    void ReadCentralRecords(TStream*& Stream, bool FromZfc);
    // Position of the central directory; sets FDisplacement when it was moved.
    int64_t LocateDirectory(TStream& Stream);
    void DecideLocalShift(const TZipHeaderInfo& First);
    // EBadZipFile when a member's local header lies inside another member's data.
    void RefuseOverlappingMembers();
    // Moves Stream to the next local header signature (version byte below 10); False
    // at the end of the stream.
    bool SeekNextLocalHeader(TStream& Stream);
    using TLocalHeaderVisit = std::function<bool(std::unique_ptr<TZipHeaderInfo>& Member)>;
    // Reads the local headers from the one at Stream's position on, each member's end
    // taken from its sizes or found through its data descriptor, and gives each to
    // Visit (which may take it); the walk ends at the first position that holds no
    // header, or when Visit returns False.
    void WalkLocalHeaders(TStream& Stream, const TLocalHeaderVisit& Visit);
    // Where Member's local header is when its central record's offset is wrong: a
    // local header of the same name whose CRC-32, sizes and method agree with the
    // central record, found by one walk of the archive's local headers (kept with the
    // directory); -1 when there is none.
    int64_t FindLocalHeaderOf(const TZipHeaderInfo& Member);
    // Modification time of the archive file (nanoseconds), the key of the cached directory.
    int64_t ArchiveFileDate() const;
    int CheckIndex(int Index);
    // Reads a member's comment through its central record; the stream's position is kept.
    void LoadEntryComment(TZipHeaderInfo& Member, TStream& Stream);

    int ExtractSelected();
    void ExtractMember(int Index, DecodeContext& Context, int& Extracted);
    bool CheckPassword(int Index, TStream& Archive, ZipKeys& Keys);
    bool MayOverwrite(int Index, std::string& OutputPath);
    // Decodes into Output, or into no file at all when Output is none (test mode).
    bool DecodeMember(DecodeContext& Context, TStream& Archive, TStream* Output);
    // Test and stream modes: decodes into OutputStream (none when testing), no file.
    void DecodeWithoutFile(int Index, DecodeContext& Context, TStream& Archive, int64_t DataStart,
                           const std::string& OutPath, int& Extracted);
    bool WritesFiles() const { return !TestOnly && OutputStream == nullptr; }
    // The verdict on a decoded member: True when its CRC-32 and size are right;
    // otherwise the events (password retry or skip for an encrypted member whose CRC
    // fails, OnMemberError and OnBadCRC for any other failure) are raised.
    bool MemberIsGood(int Index, DecodeContext& Context, bool Decoded);
    // OnMemberError with Text, then OnBadCRC: a member that failed like a CRC failure.
    void FailMember(int Index, const std::string& Text, uint32_t CalcCrc);
    // Creates a member's folder once per run.
    void MakeOutputFolder(const std::string& Folder);
    // Raises Event (OnStartUnZip or OnStartFolder) for the member going to Path; False
    // when the handler skips it, or when Path then holds a NUL: such a path is written
    // nowhere rather than cut short, a creation error (EINVAL).
    bool MayStart(const TStartUnZipEvent& Event, int Index, std::string& Path);
    void RaiseMemberError(int Index, const std::string& Text);
    void RaiseSkipping(TSkipReason Reason, const std::string& FName, int Index);
    // Skip event plus the member's share taken off TotalBytes.
    void SkipMember(TSkipReason Reason, const std::string& FName, int Index);

    int FThisVersion = 222;
    std::string FZipName;
    std::string FDestDir;
    std::string FRootDir;

    std::unique_ptr<TArchiveStream> FArchiveStream;
    std::unique_ptr<TSortedZip> FDirectoryList;
    std::unique_ptr<TSortedZip> FSeparateView;  // none when the view is FDirectoryList
    std::unique_ptr<TEndCentral> FEndRecord;
    int64_t FArchiveDate = 0;
    bool FRebuilt = false;
    int FCurrentDisk = 0;
    TDiskSetMode FDiskSetMode = dsNone;
    // A displaced directory: how far it lies from where the end record says, and
    // whether the members' local header offsets are shifted by as much.
    int64_t FDisplacement = 0;
    bool FShiftLocalOffsets = false;
    bool FVerifyDiskLabels = true;
    std::unique_ptr<TZipHeaderInfo> FWorkHeader;
    // Every local header of the archive, walked on the first central record whose
    // offset does not lead to its member's header.
    std::optional<std::vector<std::unique_ptr<TZipHeaderInfo>>> FWalkedHeaders;

    // State of one extraction run.
    int64_t FTotalBytes = 0;
    int64_t FTotalBytesDone = 0;
    bool FRetryMember = false;
    std::unordered_set<std::string> FKnownFolders;  // folders known to exist in this run
    TLocalHeaderRecord FLocalHeader{};
};

}  // namespace vrln
