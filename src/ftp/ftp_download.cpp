#include "ftp/ftp_download.h"

#include "ftp/partial_files.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/readonly.h"
#include "platform/winpath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrln {

namespace {

DWORD CodeOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The file being written: removed unless Commit renamed it over the target.
class PartFile {
public:
    explicit PartFile(const std::string& target)
        : FTarget(target), FFolder(SweptFolderOf(target)), FFile(FFolder, PartialFilePrefix, PartialFileSuffix) {
        if (!FFile.IsOpen()) Fail(CodeOfErrno(errno), "cannot create a file in " + FFolder);
        RememberPartialFile(FFile.Path());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        const std::string path = FFile.Path();
        FFile.Discard();
        ForgetPartialFile(path);
    }

    void Write(const char* data, size_t length) {
        if (!FFile.Write(data, length)) Fail(CodeOfErrno(errno), std::string("write: ") + std::strerror(errno));
    }

    void Commit() {
        ::fchmod(FFile.Handle(), NewFileMode());
        const std::string path = FFile.Path();
        if (!FFile.Commit(FTarget)) Fail(CodeOfErrno(errno), std::string("rename: ") + std::strerror(errno));
        ForgetPartialFile(path);
    }

private:
    // The target's folder, rid of what killed downloads left there.
    static std::string SweptFolderOf(const std::string& target) {
        std::string folder = NativeFolderOf(target);
        SweepPartialFiles(folder);
        return folder;
    }

    std::string FTarget;
    std::string FFolder;
    TReplacementFile FFile;
};

// ASCII transfers: CR LF becomes LF, also when a block ends between the two.
class LineEndings {
public:
    explicit LineEndings(PartFile& file) : FFile(file) {}
    void Write(const char* data, size_t length) {
        FOut.clear();
        for (size_t i = 0; i < length; ++i) {
            if (FPendingCr && data[i] != '\n') FOut += '\r';
            FPendingCr = data[i] == '\r';
            if (!FPendingCr) FOut += data[i];
        }
        FFile.Write(FOut.data(), FOut.size());
    }
    void Finish() {
        if (FPendingCr) FFile.Write("\r", 1);
    }

private:
    PartFile& FFile;
    std::string FOut;
    bool FPendingCr = false;
};

// "150 Opening BINARY mode data connection for a.zip (23456 bytes)."
std::optional<std::uint64_t> AnnouncedSize(const std::string& opening) {
    size_t open = opening.rfind('(');
    if (open == std::string::npos) return std::nullopt;
    char* end = nullptr;
    std::uint64_t size = std::strtoull(opening.c_str() + open + 1, &end, 10);
    if (end == opening.c_str() + open + 1 || std::strncmp(end, " bytes)", 7) != 0) return std::nullopt;
    return size;
}

// The answer to SIZE, none when the server cannot tell.
std::optional<std::uint64_t> AskSize(FtpControl& control, const std::string& remotePath) {
    if (control.Features().NoSize) return std::nullopt;
    FtpReply size = control.Command("SIZE " + remotePath);
    if (size.Code == 213) return std::strtoull(size.Text.c_str() + 4, nullptr, 10);
    if (size.Unsupported()) control.Features().NoSize = true;
    return std::nullopt;
}

}  // namespace

void DownloadFile(FtpControl& Control, const std::string& RemotePath, const std::string& LocalPath, bool FailIfExists,
                  DWORD TransferFlags, FindMemory& Memory) {
    if (RemotePath.empty() || LocalPath.empty() || RemotePath.find_first_of("\r\n") != std::string::npos)
        Fail(ERROR_INVALID_PARAMETER, "bad path");
    std::string target = ToNativePath(LocalPath);
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (FailIfExists) Fail(ERROR_FILE_EXISTS, target + " exists");
        // Windows cannot replace a read-only file or a folder; neither can we.
        if (S_ISDIR(info.st_mode) || ModeIsReadOnly(info.st_mode)) Fail(ERROR_ACCESS_DENIED, target + " is read-only");
    }

    PartFile part(target);  // before the server is asked: a local failure costs no traffic
    bool ascii = TransferFlags == FTP_TRANSFER_TYPE_ASCII;
    std::optional<std::uint64_t> listed;  // from the look-up or listing just before
    std::optional<std::uint64_t> sized;   // from SIZE
    std::optional<LookupMemo>& memo = Memory.Lookup;
    bool looked = memo && memo->Path == RemotePath && memo->AfterCommand == Control.CommandsSent();
    Control.EnsureType(ascii ? 'A' : 'I');
    if (!ascii) {
        if (looked) listed = memo->Size;
        if (!listed) sized = AskSize(Control, RemotePath);
    }
    memo.reset();
    // A server that sends more than it said is stopped there, not when the disk is full.
    const std::optional<std::uint64_t> limit = listed ? listed : sized;

    LineEndings text(part);
    std::uint64_t received = 0;
    FtpReply done = Control.Transfer("RETR " + RemotePath, [&](const char* data, size_t length) {
        if (limit && length > *limit - received)
            Fail(ERROR_INTERNET_INTERNAL_ERROR,
                 "RETR " + RemotePath + ": more than the " + std::to_string(*limit) + " bytes the server gave");
        received += length;
        if (ascii) text.Write(data, length);
        else part.Write(data, length);
    });
    if (!done.Positive()) {
        // 426/451 say the transfer broke off; anything else is a refusal of the file.
        bool broken = done.Code == 426 || done.Code == 451;
        Fail(broken ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INTERNET_EXTENDED_ERROR,
             "RETR " + RemotePath + " failed");
    }
    if (!ascii) {
        std::optional<std::uint64_t> announced = AnnouncedSize(Control.OpeningText());
        auto agrees = [received](const std::optional<std::uint64_t>& claim) { return !claim || *claim == received; };
        // A listing shows a link's own size: only SIZE can tell such a file from a cut one.
        if (!agrees(listed) && agrees(announced)) {
            sized = AskSize(Control, RemotePath);
            if (sized) listed.reset();
        }
        for (const auto& claim : {listed, sized, announced})
            if (!agrees(claim))
                Fail(ERROR_INTERNET_CONNECTION_ABORTED, "RETR " + RemotePath + ": " + std::to_string(received) +
                                                            " bytes, but the server gave " + std::to_string(*claim));
    }
    if (ascii) text.Finish();
    part.Commit();
}

}  // namespace vrln
