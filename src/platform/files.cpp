/*
 * Implements the Windows-path file calls on POSIX. Each call maps its path with ToNativePath,
 * treats an empty result as a missing entry, and answers from stat, chmod, utimensat or readdir.
 * Attributes, DOS ages and search records all come from one stat result through shared helpers, so
 * FindFirstEntry, FileGetAttr and FileAge agree on the same file. TReplacementFile writes a
 * temporary file under an exclusive flock and renames it into place. SweepAbandonedFiles removes
 * the temporaries whose lock it can take, once per folder and key in each process.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_handle.h"
#include "platform/exception.h"
#include "platform/path_parts.h"
#include "platform/readonly.h"
#include "platform/text.h"
#include "platform/winpath.h"

namespace vrln {
namespace {

// An unmappable path counts as absent. stat follows symbolic links, so a link answers for its
// target.
bool StatPath(const std::string& windowsPath, struct stat& st) {
    const std::string native = ToNativePath(windowsPath);
    return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

// Last component of a path in either separator style, trailing separators ignored.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // Trailing separators go first, then everything up to the last '/', '\' or ':'. For example,
    // "a/b//" gives "b" and "C:" gives "".
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every non-folder shows faArchive. A leading dot marks the entry hidden, except for "." and "..".
int32_t AttrOf(const std::string& name, const struct stat& st) {
    int32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (ModeIsReadOnly(st.st_mode)) attr |= faReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
    return attr;
}

TDateTime LocalWriteTime(const struct stat& st) {
    // Nanoseconds are truncated to whole milliseconds before being added as a fraction of a day.
    // For example, 999999999 ns adds 999 ms.
    return UnixToLocalDateTime(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec / 1000000) / MSecsPerDay;
}

// A zero DOS value, which DateTimeToDosDateTime gives for a date it cannot pack, becomes -1.
int32_t DosAgeOf(const struct stat& st) {
    const uint32_t dos = DateTimeToDosDateTime(UnixToLocalDateTime(st.st_mtim.tv_sec));
    return dos == 0 ? -1 : static_cast<int32_t>(dos);
}

TSearchRec SearchRecOf(const std::string& name, const struct stat& st) {
    TSearchRec rec;
    rec.Name = name;
    rec.Attr = AttrOf(name, st);
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    const int32_t age = DosAgeOf(st);
    // An unpackable date leaves Time at 0, while TimeStamp still holds the exact time.
    rec.Time = age == -1 ? 0 : static_cast<uint32_t>(age);
    rec.TimeStamp = LocalWriteTime(st);
    return rec;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Decodes UTF-8 and lowercases each code point, so '?' in a mask matches one character even when
// that character spans several bytes.
std::vector<char32_t> FoldedChars(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t pos = 0; pos < s.size();) out.push_back(LowerCaseChar(Utf8Next(s, pos)));
    return out;
}

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool LessIgnoringCase(const std::string& a, const std::string& b) { return AnsiCompareText(a, b, true) < 0; }

// UTIME_OMIT leaves the access time untouched. A non-null path uses utimensat relative to dirFd,
// otherwise futimens works on fd. The result is 0 or the errno value.
int SetWriteTime(int dirFd, const char* path, int fd, time_t seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = nanoseconds;
    const int rc = path ? utimensat(dirFd, path, times, 0) : futimens(fd, times);
    return rc == 0 ? 0 : errno;
}

// False when the packed value is no calendar date, which the callers report as EINVAL.
bool DosAgeToUnix(int32_t age, time_t& seconds) {
    TDateTime value = 0;
    if (!TryDosDateTimeToDateTime(static_cast<uint32_t>(age), value)) return false;
    seconds = LocalDateTimeToUnix(value);
    return true;
}

}  // namespace

bool SetCurrentDir(const std::string& Dir) {
    const std::string native = ToNativePath(Dir);
    return !native.empty() && ::chdir(native.c_str()) == 0;
}

std::string GetCurrentDir() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::string();
    return ToWindowsPath(cwd.string());
}

bool CreateDir(const std::string& Dir) {
    const std::string native = ToNativePath(Dir);
    return !native.empty() && ::mkdir(native.c_str(), 0777) == 0;
}

// Success is judged by DirectoryExists afterwards. The error code from create_directories is only
// copied into errno for the caller.
bool ForceDirectories(const std::string& Dir) {
    const std::string native = ToNativePath(Dir);
    if (native.empty()) {
        errno = ENOENT;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    if (ec) errno = ec.value();
    return DirectoryExists(Dir);
}

bool RemoveDir(const std::string& Dir) {
    const std::string native = ToNativePath(Dir);
    return !native.empty() && ::rmdir(native.c_str()) == 0;
}

bool FileExists(const std::string& FileName) {
    struct stat st {};
    return StatPath(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
    struct stat st {};
    return StatPath(Dir, st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) {
    const std::string native = ToNativePath(FileName);
    struct stat st {};
    if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
        if (native.empty()) errno = ENOENT;
        return false;
    }
    // A link is removed itself; what it points at keeps its own attribute.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ModeIsReadOnly(st.st_mode))) {
        errno = EACCES;
        return false;
    }
    // For a symbolic link this removes the link, never its target.
    return ::unlink(native.c_str()) == 0;
}

bool RenameFile(const std::string& OldName, const std::string& NewName) {
    const std::string from = ToNativePath(OldName), to = ToNativePath(NewName);
    return !from.empty() && !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSizeOf(const std::string& FileName) {
    struct stat st {};
    if (!StatPath(FileName, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
    // These masks are accepted without matching, so "*.*" also takes a name that has no dot.
    if (Mask == "*.*" || Mask == "*") return true;
    const std::vector<char32_t> name = FoldedChars(Name), mask = FoldedChars(Mask);
    // Greedy match with one back-tracking point: the last '*' seen.
    size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        // Example: "ab.txt" against "*.t?t". The '*' records a back-tracking point, "a" and "b"
        // fail against '.', each failure retries one name character later, and the rest then
        // matches character by character.
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    // Trailing '*'s match the empty remainder, so "abc" matches "abc*".
    return m == mask.size();
}

std::optional<TSearchRec> FindFirstEntry(const std::string& Path) {
    const std::string folder = FolderPartOf(Path, AnySeparators);
    const std::string mask = NamePartOf(Path, AnySeparators);
    // A path ending in a separator has no name part, so it finds nothing.
    if (mask.empty()) return std::nullopt;
    if (!HasWildcard(mask)) {
        struct stat st {};
        if (!StatPath(Path, st)) return std::nullopt;
        // The entry's own name, which may differ from the one asked in case.
        return SearchRecOf(LastComponent(ToNativePath(Path)), st);
    }
    // With no folder part, the current folder is read.
    std::string nativeFolder = folder.empty() ? std::string(".") : ToNativePath(folder);
    if (nativeFolder.empty()) return std::nullopt;
    DirHandle dir(opendir(nativeFolder.c_str()));
    if (!dir) return std::nullopt;
    // Adds the separator once so that each entry name can be appended directly.
    if (nativeFolder.back() != '/') nativeFolder += '/';
    std::optional<TSearchRec> best;
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name) || !MatchesMask(entry->d_name, mask)) continue;
        struct stat st {};
        const std::string full = nativeFolder + entry->d_name;
        // A dangling link still is an entry; describe the link itself then.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        // The comparison is strictly less, so among names equal ignoring case the one read first
        // stays.
        if (!best || LessIgnoringCase(entry->d_name, best->Name)) best = SearchRecOf(entry->d_name, st);
    }
    return best;
}

std::vector<std::string> ListFolderFiles(const std::string& Folder, const std::string& Mask) {
    const auto fail = [&Folder](const char* what) {
        // errno is saved before the message is built, because building strings could overwrite it.
        const int error = errno;
        throw EInOutError(what + Folder + ": " + std::strerror(error), error);
    };
    // Changing into the folder lets each bare entry name below be passed to stat as is.
    if (!SetCurrentDir(Folder)) fail("Cannot open folder ");
    DirHandle dir(opendir("."));
    if (!dir) fail("Cannot list folder ");
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        // Skips every dot name, which also drops "." and "..".
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed. Dangling links, folders and
        // devices are not.
        if (::stat(entry->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (MatchesMask(entry->d_name, Mask)) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

int32_t FileGetAttr(const std::string& FileName) {
    struct stat st {};
    if (!StatPath(FileName, st)) return -1;
    return AttrOf(LastComponent(ToNativePath(FileName)), st);
}

int FileSetAttr(const std::string& FileName, int32_t Attr) {
    const std::string native = ToNativePath(FileName);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) return native.empty() ? ENOENT : errno;
    // The 07777 mask keeps set-id and sticky bits, so chmod gives them back unchanged.
    mode_t mode = st.st_mode & 07777;
    if (Attr & faReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else if (ModeIsReadOnly(mode)) mode |= S_IWUSR;
    // An unchanged mode skips chmod entirely and reports success.
    if (mode == (st.st_mode & 07777)) return 0;
    return ::chmod(native.c_str(), mode) == 0 ? 0 : errno;
}

int FileSetMode(const std::string& FileName, uint32_t Mode) {
    const std::string native = ToNativePath(FileName);
    if (native.empty()) return ENOENT;
    // The 0777 mask drops set-user-id, set-group-id and sticky bits.
    return ::chmod(native.c_str(), static_cast<mode_t>(Mode & 0777)) == 0 ? 0 : errno;
}

int FileSetZipAttributes(const std::string& FileName, uint32_t ExternalAttributes, uint8_t HostSystem) {
    constexpr uint8_t hostUnix = 3;
    // For example, 0x81A40000 >> 16 gives 0x81A4, which is 0100644. FileSetMode then keeps 0644.
    const uint32_t unixMode = ExternalAttributes >> 16;
    if (HostSystem == hostUnix && unixMode != 0) return FileSetMode(FileName, unixMode);
    // On other hosts, or when the high bits are zero, the low byte is taken as DOS attributes, of
    // which FileSetAttr uses only faReadOnly.
    return FileSetAttr(FileName, static_cast<int32_t>(ExternalAttributes & 0xFF));
}

int32_t FileAge(const std::string& FileName) {
    struct stat st {};
    if (!StatPath(FileName, st)) return -1;
    return DosAgeOf(st);
}

bool FileAge(const std::string& FileName, TDateTime& Value) {
    struct stat st {};
    if (!StatPath(FileName, st)) return false;
    Value = LocalWriteTime(st);
    return true;
}

int32_t FileGetDate(int Handle) {
    struct stat st {};
    if (::fstat(Handle, &st) != 0) return -1;
    return DosAgeOf(st);
}

int FileSetDate(const std::string& FileName, int32_t Age) {
    time_t seconds = 0;
    if (!DosAgeToUnix(Age, seconds)) return EINVAL;
    const std::string native = ToNativePath(FileName);
    if (native.empty()) return ENOENT;
    return SetWriteTime(AT_FDCWD, native.c_str(), -1, seconds, 0);
}

int FileSetDate(int Handle, int32_t Age) {
    time_t seconds = 0;
    if (!DosAgeToUnix(Age, seconds)) return EINVAL;
    // A null path makes SetWriteTime use futimens on Handle.
    return SetWriteTime(AT_FDCWD, nullptr, Handle, seconds, 0);
}

bool FileSetDateTime(const std::string& FileName, TDateTime Value) {
    uint16_t h, n, s, ms;
    DecodeTime(Value, h, n, s, ms);
    const std::string native = ToNativePath(FileName);
    if (native.empty()) return false;
    // The milliseconds from DecodeTime become nanoseconds, so 250 ms gives 250000000. The seconds
    // come from LocalDateTimeToUnix.
    const int rc = SetWriteTime(AT_FDCWD, native.c_str(), -1, LocalDateTimeToUnix(Value), ms * 1000000L);
    // SetWriteTime returns the error as its result, so it is copied back into errno, where this
    // Boolean call reports it.
    if (rc != 0) errno = rc;
    return rc == 0;
}

mode_t NewFileMode() {
    static const mode_t mode = [] {
        // The umask can only be read by setting it, so it is set to 0 and restored at once. The
        // static initializer runs once. For example, a umask of 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

TReplacementFile::TReplacementFile(const std::string& Folder, const std::string& Prefix, const std::string& Suffix)
    : FFolder(Folder), FPath(Folder + "/" + Prefix + "XXXXXX" + Suffix) {
    // mkostemps replaces the six X's inside FPath's buffer. The suffix length tells it where those
    // X's end.
    FHandle = ::mkostemps(FPath.data(), static_cast<int>(Suffix.size()), O_CLOEXEC);
    if (FHandle < 0) {
        // An empty path leaves nothing for Discard to unlink, and IsOpen reports false.
        FPath.clear();
        return;
    }
    ::flock(FHandle, LOCK_EX | LOCK_NB);  // our own new file: nobody else can hold it
}

TReplacementFile::~TReplacementFile() { Discard(); }

// Discard can be called repeatedly. After Commit, FPath is empty, so the name now holding the
// target is never unlinked.
void TReplacementFile::Discard() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
    FPath.clear();
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
}

bool TReplacementFile::Write(const void* Data, size_t Length) {
    const auto* p = static_cast<const char*>(Data);
    while (Length > 0) {
        const ssize_t n = ::write(FHandle, p, Length);
        // An interrupted write is retried, and a short write continues from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write of zero bytes counts as a full disk, so the loop cannot spin.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        Length -= static_cast<size_t>(n);
    }
    return true;
}

bool TReplacementFile::Commit(const std::string& Target) {
    // The data reaches disk before any name points at it. On failure FPath stays set, so the
    // destructor removes the temporary file.
    if (::fsync(FHandle) != 0) return false;
    // Renamed while still open and locked, so that no sweeper takes it for dead.
    if (::rename(FPath.c_str(), Target.c_str()) != 0) return false;
    FPath.clear();
    const int handle = FHandle;
    // The handle is marked closed before close is called, so a failing close is never retried by
    // Discard.
    FHandle = -1;
    if (::close(handle) != 0) return false;
    // The rename itself must survive a crash too.
    const int folder = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, its flush is skipped and the commit still succeeds.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void SweepAbandonedFiles(const std::string& Folder, const std::string& Key,
                         const std::function<bool(std::string_view Name)>& IsTemporary) {
    // The mutex and the set are shared by every caller in the process.
    static std::mutex guard;
    static std::set<std::string> swept;
    // Held for the whole sweep: another thread of ours must not make its temporary file
    // while the sweep still reads the folder, or it could be taken (not yet locked) for dead.
    std::lock_guard<std::mutex> lock(guard);
    // Only the first sweep of a given Folder and Key pair reads the folder. Later calls return at
    // once.
    if (!swept.insert(Folder + "/" + Key).second) return;
    DirHandle dir(::opendir(Folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsTemporary(entry->d_name)) continue;
        // O_NOFOLLOW keeps a link from being opened through, and O_NONBLOCK keeps a FIFO from
        // blocking the open. Read access is enough for flock.
        const int fd = ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // Only a file whose writer is gone can be locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        ::close(fd);
    }
}

}  // namespace vrln
