// The file an extracted member is written to.
//
// Atomic members: the data goes to a file in the member's folder that takes the
// member's path only once the member is complete and its CRC-32 is right: an unnamed
// file (O_TMPFILE) linked in place where the file system has them, else a file named
// ".<name>.vrln-tmp-<pid>-<n>" renamed over the path (an existing entry is always
// replaced through such a name). A killed run never leaves a half-written file under a
// member's name, and a member that fails its check never replaces a good file; what a
// kill can leave is at most a temporary file that says what it is, and the next run
// that writes into that folder removes it. A writer locks its file from the moment it
// has a temporary name until it closes it, and only unlocked temporary files are
// removed (an unnamed file cannot be met by a sweep); a run extracting into the same
// folder at the same moment could lose a file in the instant between its close and
// its rename (the member then fails with a creation error, nothing is damaged).
//
// Safety: the temporary file is created with O_EXCL | O_NOFOLLOW and the rename
// replaces whatever entry is at the member's path without following it: a symbolic
// link there (dangling or not) is replaced by the member's regular file, never written
// through, and a hard link elsewhere keeps its contents. A folder at the path makes the
// rename fail (a creation error). A read-only file there is a creation error unless
// read-only files may be replaced. Folders on the way are not checked: a folder link
// that the user made inside the destination is followed.
//
// Writes go straight to the descriptor (the decoders hand over blocks of up to 32 KB).
// A failed write raises ECantWriteUCF "cannot write <path>: <reason>"; the date and the
// attributes are set on the open descriptor (futimens, fchmod) before it is closed, and
// a failing close is a write error too (quota and network file systems report there).
//
// Why not TReplacementFile (platform/files.h), which the initialisation files and the
// downloads share: an extraction writes thousands of small members in a row, and that
// helper pays a named temporary file, a lock, a flush of the data and a flush of the
// folder for every file. Here most members are new names that an unnamed file reaches
// with one link and nothing to sweep after a kill; flushing is the caller's choice
// (Commit's Sync); and the folder is not flushed per member. Those costs, per member,
// are what the small-files extraction figures (16,793 files of about 2 KB,
// docs/benchmarks.md) leave out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace vrln {

class TMemberOutput : public TStream {
public:
    TMemberOutput() = default;
    ~TMemberOutput() override;

    // Creates the temporary file for the member at the Windows path Path (see the
    // header comment). On failure returns False with the reason in Error (an errno
    // value) and leaves nothing behind.
    bool Create(const std::string& Path, bool ReplaceReadOnly, int& Error);

    int32_t Read(void*, int32_t) override { return 0; }
    // Writes everything or raises ECantWriteUCF.
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // Date (packed DOS date-time, local time) and attributes of a member that was
    // extracted correctly; failures are ignored, as setting them by path would be.
    void SetDate(uint32_t DosDateTime);
    void SetZipAttributes(uint32_t ExternalAttributes, uint8_t HostSystem);
    // Forces the data to disk when Sync, closes, and puts the file in the member's
    // place. Raises ECantWriteUCF when the system reports the data could not be
    // written; returns False with the reason in Error when the file cannot take the
    // member's place (a folder is there), the temporary file then being removed.
    bool Commit(bool Sync, int& Error);
    // Closes (if open) and removes the temporary file: a failed member leaves nothing.
    void Discard();

    const std::string& Path() const { return FPath; }

private:
    std::string TemporaryName() const;
    bool LinkUnnamed(const std::string& Target);

    int FHandle = -1;
    std::string FPath;       // as given, for messages
    std::string FNative;     // the member's native path
    bool FExisted = false;   // something was at that path when the member began
    std::string FFolder;     // native folder of the member, with its "/"
    std::string FTemporary;  // native temporary name of the file being written, if any
    int64_t FWritten = 0;
};

// "cannot write <Path>: <strerror(Error)>" as ECantWriteUCF.
[[noreturn]] void ThrowWriteError(const std::string& Verb, const std::string& Path, int Error);

// Errors of a full or unwritable file system: they end a run instead of skipping a member.
bool IsWriteFailure(int Error);

}  // namespace vrln
