// The file an extracted member is written to.
//
// Safety: the output path is opened with O_NOFOLLOW and created with O_EXCL, and an
// entry already at the path is decided with lstat: a symbolic link there (dangling or
// not) is removed and replaced by the member's regular file, never written through;
// so is anything else that is not a folder or a regular file (a FIFO would block the
// run). An existing regular file is removed before the new one is created (a running
// program or a hard link elsewhere keeps its old contents), unless it is read-only and
// read-only files may not be replaced, which is a creation error as with a file that
// cannot be opened for writing. Folders on the way are not checked: a folder link
// that the user made inside the destination is followed.
//
// Writes go straight to the descriptor (the decoders hand over blocks of up to 32 KB).
// A failed write raises ECantWriteUCF "cannot write <path>: <reason>"; the date and the
// attributes are set on the open descriptor (futimens, fchmod) before it is closed, and
// a failing close is a write error too (quota and network file systems report there).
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

    // Creates the file at the Windows path Path (see the header comment). On failure
    // returns False with the reason in Error (an errno value) and leaves nothing open.
    bool Create(const std::string& Path, bool ReplaceReadOnly, int& Error);

    int32_t Read(void*, int32_t) override { return 0; }
    // Writes everything or raises ECantWriteUCF.
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // Date (packed DOS date-time, local time) and attributes of a member that was
    // extracted correctly; failures are ignored, as setting them by path would be.
    void SetDate(uint32_t DosDateTime);
    void SetZipAttributes(uint32_t ExternalAttributes, uint8_t HostSystem);
    // Forces the data to disk when Sync, then closes; raises ECantWriteUCF when the
    // system reports the data could not be written.
    void Close(bool Sync);
    // Closes (if open) and removes the file: a member that failed leaves nothing.
    void Discard();

    const std::string& Path() const { return FPath; }

private:
    int FHandle = -1;
    std::string FPath;    // as given, for messages
    std::string FNative;  // the native path
    int64_t FWritten = 0;
    bool FCreated = false;  // the file at FNative is ours to remove
};

// "cannot write <Path>: <strerror(Error)>" as ECantWriteUCF.
[[noreturn]] void ThrowWriteError(const std::string& Verb, const std::string& Path, int Error);

// Errors of a full or unwritable file system: they end a run instead of skipping a member.
bool IsWriteFailure(int Error);

}  // namespace vrln
