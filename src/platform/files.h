// Files and folders by Windows path (mapped with ToNativePath at each call).
//
// Choices made for this platform:
//   - Attributes: read-only = no write permission bit; hidden = name starting with a
//     dot; there are no system or volume files; a folder has faDirectory; an ordinary
//     file always shows faArchive, as freshly written files do on Windows.
//   - The read-only attribute holds for root too: DeleteFile refuses such a file with
//     EACCES, the error a permission failure gives.
//   - A zip member made on Unix carries a mode: only its permission bits (0777) are
//     applied, never set-user-id, set-group-id or sticky.
//   - File dates are local time. Setting a date sets the last-write time only.
//   - Directory entries come from readdir, whose order means nothing; where "the first
//     entry" is asked for, it is the first in ascending order ignoring case. "." and
//     ".." are never entries.
//   - Masks are DOS masks, compared ignoring case: '*' any run of characters, '?' one
//     character; "*.*" matches every name, with or without a dot.
// Failing Boolean calls leave the reason in errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace vrln {

constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faAnyFile = 0x3F;

// Current folder: Dir may be any Windows path; GetCurrentDir answers in Windows form
// ("C:\temp" inside drive_c, "Z:\..." elsewhere).
bool SetCurrentDir(const std::string& Dir);
std::string GetCurrentDir();

bool CreateDir(const std::string& Dir);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const std::string& Dir);
// Removes an empty folder.
bool RemoveDir(const std::string& Dir);

// True for an existing entry that is not a folder (symbolic links are followed).
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Dir);
// Deletes a file; refuses folders and read-only files (errno EACCES).
bool DeleteFile(const std::string& FileName);
bool RenameFile(const std::string& OldName, const std::string& NewName);

// Size in bytes, or -1 when there is no such file.
int64_t FileSizeOf(const std::string& FileName);

// Whether a name matches a DOS mask (see above).
bool MatchesMask(const std::string& Name, const std::string& Mask);

struct TSearchRec {
    std::string Name;  // without folder
    int32_t Attr = 0;
    int64_t Size = 0;
    uint32_t Time = 0;        // last write, packed DOS date-time (0 outside 1980..2107)
    TDateTime TimeStamp = 0;  // last write, local time
};

// The first entry of a folder matching Path, whose last component may hold a DOS
// mask; every kind of entry is allowed (hidden files and folders too). Without a
// wildcard, the named entry itself. Empty when nothing matches or the folder is
// missing.
std::optional<TSearchRec> FindFirstEntry(const std::string& Path);

// Names of the ordinary files of Folder that match Mask: read-only files included,
// hidden (dot) files, folders and anything else excluded; ascending order ignoring
// case (byte order between names equal ignoring case). Folder becomes the process's
// current folder, as with a file list box; a folder that cannot be entered raises
// EInOutError.
std::vector<std::string> ListFolderFiles(const std::string& Folder, const std::string& Mask);

// Attributes (fa... bits), or -1 when there is no such entry.
int32_t FileGetAttr(const std::string& FileName);
// Applies faReadOnly (clears every write bit, or gives the owner write permission
// back); other bits have no equivalent here and are ignored. 0 or an errno value.
int FileSetAttr(const std::string& FileName, int32_t Attr);
// Applies the permission bits (0777) of a Unix mode. 0 or an errno value.
int FileSetMode(const std::string& FileName, uint32_t Mode);
// Applies a zip member's external attributes: the high 16 bits as a Unix mode when
// the member was made on Unix (host 3) and they are set, else the DOS bits.
int FileSetZipAttributes(const std::string& FileName, uint32_t ExternalAttributes, uint8_t HostSystem);

// Last-write time as a packed DOS date-time in local time, or -1 when there is no
// such file (or its year is outside 1980..2107).
int32_t FileAge(const std::string& FileName);
// Last-write time as a local date-time; false when there is no such file.
bool FileAge(const std::string& FileName, TDateTime& Value);
// Same on an open descriptor.
int32_t FileGetDate(int Handle);

// Sets the last-write time from a packed DOS date-time (local time). 0 or an errno
// value; a DOS value that is no calendar date gives EINVAL.
int FileSetDate(const std::string& FileName, int32_t Age);
int FileSetDate(int Handle, int32_t Age);
// Sets the last-write time from a local date-time, to the millisecond.
bool FileSetDateTime(const std::string& FileName, TDateTime Value);

// The permission bits a file created now gets: 0666 less the process's umask (read
// once; the program never changes its umask).
mode_t NewFileMode();

// Atomic replacement of a file (native paths): the new content goes to a temporary
// file in the target's folder, which is written, flushed to disk, renamed over the
// target and whose folder is then flushed, so that a crash leaves either the old file
// or the new one, never a mixture. The temporary file is named Prefix + six random
// characters + Suffix and held under an exclusive flock for its whole life, renamed
// while still open: a temporary file that can be locked belongs to a writer that died,
// which is what SweepAbandonedFiles relies on. It is removed unless committed.
class TReplacementFile {
public:
    // Creates Folder/Prefix-XXXXXX-Suffix; IsOpen() tells whether that worked (errno
    // then says why).
    TReplacementFile(const std::string& Folder, const std::string& Prefix, const std::string& Suffix);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    bool IsOpen() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }
    const std::string& Path() const { return FPath; }

    // Writes all of Data; false with errno on failure.
    bool Write(const void* Data, size_t Length);
    // Flushes the file, renames it over Target, closes it and flushes the folder. False
    // with errno when the data cannot be flushed, the rename fails (the temporary file
    // is then removed) or the close reports an error (Target is then already replaced).
    bool Commit(const std::string& Target);
    // Closes and removes the file unless it was committed (the destructor does too).
    void Discard();

private:
    std::string FFolder;
    std::string FPath;  // empty once renamed into place
    int FHandle = -1;
};

// Removes the files of Folder (native path) that IsTemporary picks by name and that
// no live writer holds locked (see TReplacementFile). Once per Key and process: the
// leftovers of a killed run are gone after the first sweep.
void SweepAbandonedFiles(const std::string& Folder, const std::string& Key,
                         const std::function<bool(std::string_view Name)>& IsTemporary);

}  // namespace vrln
