/*
 * Implements the streams over POSIX descriptors: TStream builds Position, Size and the
 * whole-buffer transfers on the virtual Read, Write and Seek, which THandleStream maps to read,
 * write and lseek. TFileStream maps its Windows path to a native one, checks the target before
 * opening it, and owns the descriptor it opens.
 */
#include "platform/stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exception.h"
#include "platform/readonly.h"
#include "platform/winpath.h"

namespace vrln {

void TStream::SetSize(int64_t) {}

int64_t TStream::Size() {
    // Size seeks to the end and back to the saved position, so a successful call leaves the
    // position unchanged.
    int64_t pos = Seek(0, soFromCurrent);
    int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

void THandleStream::SetSize(int64_t NewSize) {
    // The position moves to NewSize before truncating and stays there afterwards.
    Seek(NewSize, soFromBeginning);
    if (::ftruncate(FHandle, NewSize) != 0)
        throw EStreamError(std::string("Stream size error. ") + std::strerror(errno));
}

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
    auto* out = static_cast<char*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(Count - done));
        // A call interrupted by a signal is retried; end of file or another error stops the loop
        // and the partial count is returned, which ReadBuffer turns into EReadError.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
    const auto* in = static_cast<const char*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t THandleStream::Seek(int64_t Offset, uint16_t Origin) {
    // Any origin other than the first two is taken as from the end; lseek's -1 on failure is
    // returned unchanged.
    int whence = Origin == soFromBeginning ? SEEK_SET : Origin == soFromCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(FHandle, Offset, whence);
}

bool THandleStream::FlushToDisk() { return ::fsync(FHandle) == 0; }

namespace {

int OpenFlags(uint16_t mode) {
    // fmCreate is tested first: its low two bits are 3, which the switch would open read-only.
    if (mode == fmCreate) return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 3) {
        case fmOpenWrite: return O_WRONLY;
        case fmOpenReadWrite: return O_RDWR;
        default: return O_RDONLY;
    }
}

[[noreturn]] void Fail(uint16_t mode, const std::string& fileName, int error) {
    if (mode == fmCreate)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error), error);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error), error);
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : THandleStream(-1), FFileName(FileName) {
    const std::string native = ToNativePath(FileName);
    const int flags = OpenFlags(Mode);
    struct stat st {};
    const bool exists = ::stat(native.c_str(), &st) == 0;
    // Checked before open, since a directory opens read-only without error and root's open ignores
    // the permission bits; EISDIR and EACCES are raised here instead.
    if (exists && S_ISDIR(st.st_mode)) Fail(Mode, FileName, EISDIR);
    if (exists && (flags & O_ACCMODE) != O_RDONLY && ModeIsReadOnly(st.st_mode)) Fail(Mode, FileName, EACCES);

    int fd;
    do fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(Mode, FileName, errno);
    FHandle = fd;
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

}  // namespace vrln
