// TSimpleFTP: the FTP component on top of TWinInetControl. Logs in, keeps the
// current remote folder (remembered while not connected and applied at the next
// login), lists remote files into FileList with a copy of each find record, and
// fetches one file at a time into LocalDir while reporting progress.
//
// Choices made for this platform:
// - CurFileSize mirrors the size of the file being fetched (ProgressInfo().FileSize)
//   instead of staying 0.
// - Names given to GetFile become a single local file name: a name whose last part
//   holds a backslash or a drive colon, or is "." or "..", is refused as a failed
//   download, so that a remote name can never place a file outside LocalDir.
// - FileList keeps each record compact (find_list.h), so OnFindItem gets the record
//   as the library delivered it, and a listing costs about the size of its data
//   rather than a 320-byte block per entry. ListFilesTo without a list keeps nothing.
// - A listing holds at most MaxListingEntries entries: a longer one fails (0 entries,
//   LastError() ERROR_NOT_ENOUGH_MEMORY), so a server cannot exhaust memory with it.
// - A download broken by its connection (time-out, lost connection, the data
//   connection refused, a file cut short) is tried once more on a new session: the
//   component logs in again (without OnLogin or OnConnected: the owner's session goes
//   on) and returns to the folder the server last reported for the session (PWD,
//   also asked on every new session), not to a relative
//   SavedRemoteDir, which the new session would take from its login folder. So one
//   stalled transfer costs at most that file, and the next files go on.
// - A failed listing is told apart from an empty one: both return 0 and raise
//   nothing, but LastError() is 0 only when the listing was read (also when nothing
//   matched the mask or the folder is empty or missing), and the failure code
//   otherwise (session closed, time-out, a reply that is not FTP or never ends, the
//   data connection refused). Callers check it after ListFiles:
//       if (Ftp.ListFiles("*.zip", false) == 0 && Ftp.LastError() != 0) ... failed
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ftp/find_list.h"
#include "ftp/wininet_control.h"
#include "platform/datetime.h"

namespace vrln {

VRLN_DECLARE_EXCEPTION(ESimpleFTPError, Exception);

enum TFTPTransferType : uint8_t { ttBinary, ttAscii, ttUnknown };
enum TFTPFileSystemType : uint8_t { ftUnix, ftUnknown };

struct TFTPProgressInfo {
    int32_t BytesDone = 0;
    int32_t FileSize = 0;
    int32_t MajorPosition = 0;
    int32_t MajorMax = 0;
    std::string FileName;
};

class TSimpleFTP;
using TLoginEvent = std::function<void(TSimpleFTP* Sender, std::string& UserName, std::string& Password)>;
using TTransferProgressEvent = std::function<void(TSimpleFTP* Sender, const TFTPProgressInfo& ProgressInfo)>;
using TFindItemEvent = std::function<void(TSimpleFTP* Sender, const WIN32_FIND_DATAA& FindData)>;
using TSimpleFTPNotifyEvent = std::function<void(TSimpleFTP* Sender)>;

// Bit 27 of ConnectFlags: passive-mode data connections.
constexpr uint32_t ConnectFlagPassive = 0x08000000u;

// File time (100 ns since 1601-01-01) to days since 1899-12-30, keeping the time basis
// of its input.
TDateTime FileTimeToDateTime(const FILETIME& FileTime);

class TSimpleFTP : public TWinInetControl {
public:
    TSimpleFTP();
    ~TSimpleFTP() override;

    std::string LocalDir;
    bool FailIfExistsOnGet = false;
    TSimpleFTPNotifyEvent OnDirectoryChange;
    TFindItemEvent OnFindItem;
    TLoginEvent OnLogin;
    TTransferProgressEvent OnTransferProgress;

    const std::string& WelcomeMessage() const { return FWelcomeMessage; }
    const std::string& SavedRemoteDir() const { return FSavedRemoteDir; }
    int32_t CurFileSize() const { return FProgressInfo.FileSize; }
    const TFTPProgressInfo& ProgressInfo() const { return FProgressInfo; }
    HINTERNET ConnectHandle() const { return FConnectHandle; }

    TFTPTransferType TransferType() const { return FTransferType; }
    void SetTransferType(TFTPTransferType Value);
    uint32_t TransferFlags() const { return FTransferFlags; }

    bool Passive() const { return FPassive; }
    void SetPassive(bool Value);

    TFTPFileSystemType FileSystemType() const { return FFileSystemType; }
    void SetFileSystemType(TFTPFileSystemType Value);

    // Reading asks the server while connected; writing changes folder, result dropped.
    std::string RemoteDir();
    void SetRemoteDir(const std::string& Folder) { ChangeDir(Folder); }

    bool Connect() override;
    bool Disconnect() override;
    bool ChangeDir(const std::string& Folder);

    // Remote listing (names in server order, duplicates kept). Sets LastError() as
    // described above.
    TFindList& FileList() { return FFileList; }
    int ListFiles(const std::string& Mask, bool WithPath);
    int ListFilesTo(const std::string& Mask, TFindList* List, bool WithPath);
    static void FreeFindRecords(TFindList& List) { List.Clear(); }
    // Raises EListError for an index outside FileList or an entry without a record.
    void GetFindData(int Index, WIN32_FIND_DATAA& FindData) const;

    // Download.
    bool GetFile(const std::string& Name);
    bool GetFileTo(const std::string& RemotePath, const std::string& LocalPath);

    std::string AddTrailingSlash(const std::string& Folder) const;

    void UpdateQuickProgress() override;
    void StatusChanged(uint32_t Status, const void* Info, uint32_t InfoLength) override;

private:
    bool Fail(const std::string& Message);
    // RemoteDir, telling whether the server answered; the saved folder when it did not.
    bool QueryRemoteDir(std::string& Folder);
    // Replaces the connection with a new login into the session's folder; false when that failed.
    bool Reconnect();
    // One existence check and download; the library's code (0: written). Found: the
    // check found the file.
    DWORD FetchOnce(const std::string& RemotePath, const std::string& LocalPath, bool& Found);

    std::string FWelcomeMessage;
    std::string FSavedRemoteDir;
    // The session's folder as the server last reported it (PWD): absolute, so that a
    // new session returns to it and paths are built on it even when the server can no
    // longer be asked.
    std::string FFolderPath;
    TFTPTransferType FTransferType = ttBinary;
    uint32_t FTransferFlags = FTP_TRANSFER_TYPE_BINARY;
    TFindList FFileList;
    HINTERNET FConnectHandle = nullptr;
    TFTPProgressInfo FProgressInfo;
    bool FPassive = false;
    TFTPFileSystemType FFileSystemType = ftUnix;
};

}  // namespace vrln
