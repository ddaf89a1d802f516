/*
 * Reads the archive through its own logical position, FPosition, which pread uses, so the
 * descriptor's offset never matters. Read copies from the window when the position falls inside
 * it. A miss of at least half the capacity goes straight to the caller through ReadAt; a smaller
 * miss refills the window from the position. Seek only moves FPosition, so the window stays valid
 * across jumps.
 */
#include "zip/archive_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exception.h"
#include "platform/winpath.h"

namespace vrln {

TArchiveStream::TArchiveStream(const std::string& FileName, int32_t WindowSize)
    : FFileName(FileName), FCapacity(std::max(WindowSize, 4096)) {
    const std::string native = ToNativePath(FileName);
    struct stat st {};
    int error = native.empty() ? ENOENT : 0;
    // Opening a directory read-only would succeed, so it is refused here with EISDIR.
    if (!error && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
    if (!error) {
        do FHandle = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        while (FHandle < 0 && errno == EINTR);
        if (FHandle < 0) error = errno;
    }
    if (error) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(error));
    // The window is at least 4096 bytes: a WindowSize of 512 still gives 4096.
    FWindow = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FCapacity));
}

TArchiveStream::~TArchiveStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Loops over short reads and EINTR, and returns fewer than Count only at end of file or on an
// error.
int64_t TArchiveStream::ReadAt(int64_t Position, uint8_t* Buffer, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pread(FHandle, Buffer + done, static_cast<size_t>(Count - done), Position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int32_t TArchiveStream::Read(void* Buffer, int32_t Count) {
    // A negative position, which a seek can reach, reads nothing.
    if (Count <= 0 || FPosition < 0) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t delivered = 0;
    while (Count > 0) {
        const int64_t inWindow = FPosition - FWindowStart;
        if (inWindow >= 0 && inWindow < FWindowLength) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(FWindowLength - inWindow, Count));
            std::memcpy(out, FWindow.get() + inWindow, static_cast<size_t>(n));
            out += n;
            Count -= n;
            delivered += n;
            FPosition += n;
            continue;
        }
        // With a 4096-byte window, a missed read of 2048 bytes bypasses it, while one of 2047
        // refills it.
        if (Count >= FCapacity / 2) {
            const int64_t n = ReadAt(FPosition, out, Count);
            FPosition += n;
            return delivered + static_cast<int32_t>(n);
        }
        FWindowStart = FPosition;
        FWindowLength = static_cast<int32_t>(ReadAt(FPosition, FWindow.get(), FCapacity));
        if (FWindowLength == 0) break;
    }
    return delivered;
}

int64_t TArchiveStream::Seek(int64_t Offset, uint16_t Origin) {
    switch (Origin) {
        case soFromBeginning: FPosition = Offset; break;
        case soFromCurrent: FPosition += Offset; break;
        case soFromEnd: {
            struct stat st {};
            // If fstat fails, the call returns -1 and leaves the position unchanged.
            if (::fstat(FHandle, &st) != 0) return -1;
            FPosition = static_cast<int64_t>(st.st_size) + Offset;
            break;
        }
        default: throw Exception("Invalid seek origin (" + std::to_string(Origin) + ")");
    }
    return FPosition;
}

}  // namespace vrln
