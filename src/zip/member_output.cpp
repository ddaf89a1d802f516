#include "zip/member_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/readonly.h"
#include "platform/winpath.h"
#include "zip/zip_errors.h"

namespace vrln {

namespace {

// Local time of a DOS date-time as a Unix time. The C library looks at the zone file
// on every conversion; the members of one archive mostly share a few dates, so the
// answers are kept for as long as the zone setting (TZ) stays the same.
bool DosToUnix(uint32_t dosDateTime, time_t& seconds) {
    static std::unordered_map<uint32_t, time_t> known;
    static std::string zone;
    const char* tz = std::getenv("TZ");
    const std::string currentZone = tz ? std::string("=") + tz : std::string();
    if (currentZone != zone || known.size() > 4096) {
        known.clear();
        zone = currentZone;
    }
    if (const auto it = known.find(dosDateTime); it != known.end()) {
        seconds = it->second;
        return true;
    }
    TDateTime value = 0;
    if (!TryDosDateTimeToDateTime(dosDateTime, value)) return false;
    seconds = LocalDateTimeToUnix(value);
    known.emplace(dosDateTime, seconds);
    return true;
}

}  // namespace

void ThrowWriteError(const std::string& Verb, const std::string& Path, int Error) {
    throw ECantWriteUCF(Verb + " " + Path + ": " + std::strerror(Error), Error);
}

bool IsWriteFailure(int Error) { return Error == ENOSPC || Error == EDQUOT || Error == EROFS || Error == EFBIG; }

namespace {

// ".<name>.vrln-tmp-<pid>-<n>", as TemporaryName makes them.
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view mark = ".vrln-tmp-";
    const size_t at = name.empty() || name.front() != '.' ? std::string_view::npos : name.find(mark, 1);
    if (at == std::string_view::npos || at == 1) return false;
    std::string_view rest = name.substr(at + mark.size());
    const auto skipDigits = [&rest] {
        size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        rest.remove_prefix(n);
        return n;
    };
    if (skipDigits() == 0 || rest.empty() || rest.front() != '-') return false;
    rest.remove_prefix(1);
    return skipDigits() > 0 && rest.empty();
}

}  // namespace

TMemberOutput::~TMemberOutput() { Discard(); }

bool TMemberOutput::Create(const std::string& Path, bool ReplaceReadOnly, int& Error) {
    FPath = Path;
    FNative = ToNativePath(Path, &FExisted);
    FTemporary.clear();
    FWritten = 0;
    if (FNative.empty()) {
        Error = ENOENT;
        return false;
    }
    if (!ReplaceReadOnly) {
        struct stat st {};
        if (::lstat(FNative.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ModeIsReadOnly(st.st_mode)) {
            Error = EACCES;
            return false;
        }
    }
    // In the member's folder, so that it can take the member's place on the same file
    // system. Unnamed where the file system allows (a killed run leaves nothing at
    // all), else under a temporary name.
    FFolder = FolderPartOf(FNative, NativeSeparators);
    if (FFolder.empty()) FFolder = ".";
    int fd;
    do fd = ::open(FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            FTemporary = TemporaryName();
            do fd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            while (fd < 0 && errno == EINTR);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) {
            Error = errno;
            FTemporary.clear();
            return false;
        }
    }
    // Held until the file is closed: the mark of a live writer for the sweep below,
    // which can only meet named temporary files.
    if (!FTemporary.empty()) ::flock(fd, LOCK_EX);
    FHandle = fd;
    // What runs killed between writing a member and putting it in place left here.
    static const std::string sweepKey = ".vrln-tmp-<pid>-<n>";
    SweepAbandonedFiles(FFolder, sweepKey, IsTemporaryName);
    return true;
}

std::string TMemberOutput::TemporaryName() const {
    static const std::string process = std::to_string(::getpid());
    static unsigned counter = 0;
    const std::string name = NamePartOf(FNative, NativeSeparators).substr(0, 100);
    return (FFolder == "." ? std::string() : FFolder) + "." + name + ".vrln-tmp-" + process + "-" +
           std::to_string(++counter);
}

// Gives the unnamed file being written the name Target; False with errno when the
// system refuses (EEXIST: something has that name).
bool TMemberOutput::LinkUnnamed(const std::string& Target) {
    if (::linkat(FHandle, "", AT_FDCWD, Target.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    // Without the capability AT_EMPTY_PATH needs, through the descriptor's /proc link.
    const std::string self = "/proc/self/fd/" + std::to_string(FHandle);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int32_t TMemberOutput::Write(const void* Buffer, int32_t Count) {
    const auto* in = static_cast<const char*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowWriteError("cannot write", FPath, n < 0 ? errno : ENOSPC);
        done += static_cast<int32_t>(n);
    }
    FWritten += done;
    return done;
}

int64_t TMemberOutput::Seek(int64_t Offset, uint16_t Origin) {
    // Output only grows; positions are answered from the count of bytes written.
    if (Origin == soFromBeginning && Offset == FWritten) return FWritten;
    if (Origin != soFromBeginning && Offset == 0) return FWritten;
    return ::lseek(FHandle, Offset,
                   Origin == soFromBeginning ? SEEK_SET
                   : Origin == soFromCurrent ? SEEK_CUR
                                             : SEEK_END);
}

void TMemberOutput::SetDate(uint32_t DosDateTime) {
    time_t seconds = 0;
    if (FHandle < 0 || !DosToUnix(DosDateTime, seconds)) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    ::futimens(FHandle, times);
}

void TMemberOutput::SetZipAttributes(uint32_t ExternalAttributes, uint8_t HostSystem) {
    if (FHandle < 0) return;
    constexpr uint8_t hostUnix = 3;
    const uint32_t unixMode = ExternalAttributes >> 16;
    if (HostSystem == hostUnix && unixMode != 0) {
        // Permission bits only, never set-user-id, set-group-id or sticky; a mode the
        // new file already has is not set again.
        const auto mode = static_cast<mode_t>(unixMode & 0777);
        if (mode != NewFileMode()) ::fchmod(FHandle, mode);
        return;
    }
    // DOS attributes: only read-only has a meaning here. The file was created by us.
    const mode_t current = NewFileMode();
    mode_t mode = current;
    if (ExternalAttributes & 0x01) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else if (ModeIsReadOnly(mode)) mode |= S_IWUSR;
    if (mode != current) ::fchmod(FHandle, mode);
}

bool TMemberOutput::Commit(bool Sync, int& Error) {
    if (FHandle < 0) return false;
    if (Sync && ::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS)
        ThrowWriteError("cannot write", FPath, errno);
    if (FTemporary.empty()) {
        // Unnamed: a new name needs one link; an existing entry is replaced through a
        // temporary name, as a link cannot replace anything (the link is not even tried
        // when the entry was there at the start).
        if (FExisted || !LinkUnnamed(FNative)) {
            if (!FExisted && errno != EEXIST) {
                Error = errno;
                Discard();
                return false;
            }
            // Named now, so marked as a live writer's until it is closed (see Create).
            ::flock(FHandle, LOCK_EX);
            for (int attempt = 0; FTemporary.empty() && attempt < 100; ++attempt) {
                const std::string name = TemporaryName();
                if (LinkUnnamed(name)) FTemporary = name;
                else if (errno != EEXIST) break;
            }
            if (FTemporary.empty()) {
                Error = errno;
                Discard();
                return false;
            }
        }
    }
    const int fd = FHandle;
    FHandle = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink((FTemporary.empty() ? FNative : FTemporary).c_str());
        FTemporary.clear();
        ThrowWriteError("cannot write", FPath, error);
    }
    if (!FTemporary.empty() && ::rename(FTemporary.c_str(), FNative.c_str()) != 0) {
        Error = errno;
        Discard();
        return false;
    }
    FTemporary.clear();
    return true;
}

void TMemberOutput::Discard() {
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
    FTemporary.clear();
}

}  // namespace vrln
