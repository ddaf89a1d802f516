// Download and transfer progress of TSimpleFTP.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ftp/format_text.h"
#include "ftp/ftp_paths.h"
#include "ftp/scoped_handle.h"
#include "ftp/simple_ftp.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/path_parts.h"

namespace vrln {

namespace {

// A name that stays a single file inside the local folder.
bool IsPlainLocalName(const std::string& name) {
    // Backslash and colon are refused, as are "." and "..", so that when joined to LocalDir with a
    // backslash the name stays one entry directly inside that folder.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\:") == std::string::npos;
}

// Failures of the connection rather than of the file: a new session may well succeed.
bool IsBrokenConnection(DWORD code) {
    // GetFileTo retries only these three codes, once, after Reconnect succeeds; any other failure
    // is reported from the first attempt.
    return code == ERROR_INTERNET_TIMEOUT || code == ERROR_INTERNET_CONNECTION_ABORTED ||
           code == ERROR_INTERNET_CANNOT_CONNECT;
}

}  // namespace

// With a '/' in Name, the remote path is Name as given and the local name comes from
// RemotePathName; otherwise Name is taken inside RemoteDir() and is also the local name.
bool TSimpleFTP::GetFile(const std::string& Name) {
    const bool hasFolder = Name.find('/') != std::string::npos;
    const std::string localName = hasFolder ? RemotePathName(Name) : Name;
    const std::string remotePath = hasFolder ? Name : AddTrailingSlash(RemoteDir()) + Name;
    const std::string localPath = IncludeBackslash(LocalDir) + localName;
    // The derived name is checked before any network call, so a bad name fails with
    // ERROR_INVALID_PARAMETER without touching the connection.
    if (!IsPlainLocalName(localName)) {
        RecordLastError(ERROR_INVALID_PARAMETER, "not a plain local file name: " + localName);
        return Fail(FormatText("Error getting %s from %s", {remotePath, localPath}));
    }
    return GetFileTo(remotePath, localPath);
}

bool TSimpleFTP::GetFileTo(const std::string& RemotePath, const std::string& LocalPath) {
    ClearLastError();
    if (State() != wsConnected) {
        RecordLastError(ERROR_INVALID_HANDLE, "Not connected!");
        return Fail("Not connected!");
    }
    // Refused here without Fail, so only the recorded last error tells the caller why.
    if (FailIfExistsOnGet && FileExists(LocalPath)) {
        RecordLastError(ERROR_FILE_EXISTS, LocalPath + " exists");
        return false;
    }
    bool found = false;
    DWORD code = FetchOnce(RemotePath, LocalPath, found);
    // A stalled, cut or refused transfer costs a new session, not the rest of the run.
    if (IsBrokenConnection(code) && Reconnect()) code = FetchOnce(RemotePath, LocalPath, found);
    if (code == ERROR_SUCCESS) return true;
    // found reflects the last FetchOnce: false means its existence check failed. No match
    // (ERROR_NO_MORE_FILES) is then recorded as ERROR_FILE_NOT_FOUND; other find errors are
    // recorded as they are.
    if (!found) {
        if (code == ERROR_NO_MORE_FILES) RecordLastError(ERROR_FILE_NOT_FOUND, "remote file not found: " + RemotePath);
        else RecordLastError(code);
        return Fail(FormatText("Error getting %s to %s: remote file not found", {RemotePath, LocalPath}));
    }
    RecordLastError(code);
    return Fail(FormatText("Error getting %s from %s", {RemotePath, LocalPath}));
}

// Resets the progress counters so a retry starts from zero, looks the file up to learn its size,
// then downloads. Returns ERROR_SUCCESS or the thread's last error; Found tells the caller which
// of the two steps failed.
DWORD TSimpleFTP::FetchOnce(const std::string& RemotePath, const std::string& LocalPath, bool& Found) {
    FProgressInfo.BytesDone = 0;
    FProgressInfo.FileSize = 0;
    WIN32_FIND_DATAA record{};
    // The existence check runs with context 0, so it moves no progress.
    ScopedInternetHandle check(FtpFindFirstFileA(FConnectHandle, RemotePath, &record, 0, 0));
    Found = static_cast<bool>(check);
    if (!Found) return GetLastError();
    // The low 32-bit half of the listed size is the denominator of the minor progress percentage.
    FProgressInfo.FileSize = static_cast<int32_t>(record.nFileSizeLow);
    FProgressInfo.FileName = NamePartOf(LocalPath, WindowsSeparators);
    if (FtpGetFileA(FConnectHandle, RemotePath, LocalPath, FailIfExistsOnGet, CacheFlags(), TransferFlags(), Context()))
        return ERROR_SUCCESS;
    return GetLastError();
}

// Byte counts of notifications 31 and 41 are added to BytesDone; ProcessMessages runs for every
// notification, since the library calls block until done and these notifications arrive inside
// them.
void TSimpleFTP::StatusChanged(uint32_t Status, const void* Info, uint32_t InfoLength) {
    TWinInetControl::StatusChanged(Status, Info, InfoLength);
    if ((Status == INTERNET_STATUS_REQUEST_SENT || Status == INTERNET_STATUS_RESPONSE_RECEIVED) && Info &&
        InfoLength >= sizeof(uint32_t)) {
        uint32_t count = 0;
        // Copied byte by byte because Info need not be aligned for a uint32_t read.
        std::memcpy(&count, Info, sizeof count);
        const int32_t before = FProgressInfo.BytesDone;
        // Wraps like the 32-bit counter it models.
        FProgressInfo.BytesDone = static_cast<int32_t>(static_cast<uint32_t>(before) + count);
        // A count of 0 is the only way to leave BytesDone unchanged; that case shows the whole
        // file as done.
        if (FProgressInfo.BytesDone == before) FProgressInfo.BytesDone = FProgressInfo.FileSize;
        // Held back while FileName is empty, that is before FetchOnce has named the file.
        if (OnTransferProgress && !FProgressInfo.FileName.empty()) OnTransferProgress(this, FProgressInfo);
        if (QuickProgress) UpdateQuickProgress();
    }
    Application().ProcessMessages();
}

// Each quick control is optional and updated only when assigned.
void TSimpleFTP::UpdateQuickProgress() {
    if (QuickProgressMajor) {
        QuickProgressMajor->SetMax(FProgressInfo.MajorMax);
        QuickProgressMajor->SetPosition(FProgressInfo.MajorPosition);
    }
    if (QuickProgressMinor) {
        QuickProgressMinor->SetMax(100);
        double percent = 0;
        if (FProgressInfo.FileSize > 0)
            percent = std::nearbyint(static_cast<double>(FProgressInfo.BytesDone) / FProgressInfo.FileSize * 100.0);
        // Counts keep growing after a small file's download; keep the value an int.
        QuickProgressMinor->SetPosition(static_cast<int>(std::clamp<double>(percent, INT_MIN, INT_MAX)));
    }
    // The "x of y" caption is written only when there is a known total.
    if (QuickLabelMajor && FProgressInfo.MajorMax > 0)
        QuickLabelMajor->SetCaption(std::to_string(FProgressInfo.MajorPosition) + " of " +
                                    std::to_string(FProgressInfo.MajorMax));
    if (QuickLabelMinor && !FProgressInfo.FileName.empty()) QuickLabelMinor->SetCaption(FProgressInfo.FileName);
}

}  // namespace vrln
