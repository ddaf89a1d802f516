/*
 * Session and folder bookkeeping for TSimpleFTP. Connect opens the base session and adds an FTP
 * connect handle; Reconnect replaces only that handle. Two folders are kept: FSavedRemoteDir, the
 * one the caller asked for and that is applied at login, and FFolderPath, the server's last PWD
 * answer, which is cleared whenever the folder may have changed. Failures either throw
 * ESimpleFTPError or return false, depending on SilentExceptions, and the library's code is kept
 * through RecordLastError.
 */
#include "ftp/simple_ftp.h"

#include <memory>

#include "ftp/ftp_paths.h"

namespace vrln {

TSimpleFTP::TSimpleFTP() {
    Port = 21;
    QuickProgress = false;
}

TSimpleFTP::~TSimpleFTP() {
    FDestroying = true;
    // Disconnect catches every exception, so nothing escapes the destructor.
    Disconnect();
}

bool TSimpleFTP::Fail(const std::string& Message) {
    if (!SilentExceptions) throw ESimpleFTPError(Message);
    return false;
}

bool TSimpleFTP::Connect() {
    const bool result = TWinInetControl::Connect();
    // UserName and Password are passed by reference, so the handler can change them before
    // InternetConnectA uses them; it runs on every Connect, even when a connect handle already
    // exists.
    if (OnLogin) OnLogin(this, UserName, Password);
    if (InternetHandle() && !FConnectHandle)
        FConnectHandle = InternetConnectA(InternetHandle(), HostName, static_cast<INTERNET_PORT>(Port), UserName,
                                          Password, INTERNET_SERVICE_FTP, ConnectFlags, Context());
    // Read straight after the connect attempt, so that the later calls cannot replace the code
    // that is recorded and reported.
    const uint32_t errorCode = GetLastError();
    if (FConnectHandle) {
        ClearLastError();
        FWelcomeMessage = LastResponseText();
        // FFolderPath is cleared so that the new session's folder is asked fresh; the saved folder
        // is then applied through ChangeDir.
        FFolderPath.clear();
        if (!FSavedRemoteDir.empty()) SetRemoteDir(FSavedRemoteDir);
        if (OnConnected) OnConnected(this);
        return true;
    }
    RecordLastError(errorCode);
    // The code is recorded before the session is closed, so the close cannot overwrite it.
    CloseSession();
    ReportError(errorCode);
    return result;
}

bool TSimpleFTP::Disconnect() {
    ClearLastError();
    try {
        // The connect handle is closed before the base closes its session, so the child goes
        // before its parent.
        CloseInetHandle(FConnectHandle);
        return TWinInetControl::Disconnect();
    } catch (...) {
        return false;
    }
}

bool TSimpleFTP::Reconnect() {
    CloseInetHandle(FConnectHandle);
    if (!InternetHandle()) return false;
    FConnectHandle = InternetConnectA(InternetHandle(), HostName, static_cast<INTERNET_PORT>(Port), UserName, Password,
                                      INTERNET_SERVICE_FTP, ConnectFlags, Context());
    if (!FConnectHandle) {
        SetState(wsNoConnection);
        return false;
    }
    // The folder as the server reported it: a relative one would be taken from the
    // new session's login folder, and paths built on it would be doubled.
    const std::string& folder = FFolderPath.empty() ? FSavedRemoteDir : FFolderPath;
    // The result of the folder change is not checked; the PWD that follows records whichever
    // folder the new session is really in.
    if (!folder.empty()) FtpSetCurrentDirectoryA(FConnectHandle, StripTrailingSeparator(folder));
    std::string known;
    QueryRemoteDir(known);
    return true;
}

bool TSimpleFTP::ChangeDir(const std::string& Folder) {
    ClearLastError();
    // While not connected, the folder is only remembered, and Connect applies it after login.
    if (State() != wsConnected) {
        FSavedRemoteDir = Folder;
        return true;
    }
    if (FtpSetCurrentDirectoryA(FConnectHandle, StripTrailingSeparator(Folder))) {
        FSavedRemoteDir = Folder;
        // After a successful CWD the old PWD answer no longer holds, so the next query asks the
        // server again.
        FFolderPath.clear();
        if (OnDirectoryChange) OnDirectoryChange(this);
        return true;
    }
    RecordLastError(GetLastError());
    // With ftUnknown, a failed change returns false even when exceptions are not silenced.
    if (SilentExceptions || FFileSystemType == ftUnknown) return false;
    throw ESimpleFTPError("Couldn't change to directory " + Folder);
}

std::string TSimpleFTP::RemoteDir() {
    std::string folder;
    QueryRemoteDir(folder);
    return folder;
}

bool TSimpleFTP::QueryRemoteDir(std::string& Folder) {
    // The fallback is loaded first, so a failed query still leaves the best-known folder, and the
    // disconnected case returns it as an answer.
    Folder = FFolderPath.empty() ? FSavedRemoteDir : FFolderPath;
    if (State() != wsConnected) return true;
    // The folder query runs without notifications; the callback comes back on every path.
    struct CallbackPause {
        HINTERNET Handle;
        explicit CallbackPause(HINTERNET H) : Handle(H) { InternetSetStatusCallback(Handle, nullptr); }
        ~CallbackPause() { InternetSetStatusCallback(Handle, &TWinInetControl::InetStatusCallback); }
    } pause(FConnectHandle);
    constexpr uint32_t bufferLength = 2048;
    // make_unique value-initialises the array, and the spare byte stays zero, so the result is
    // terminated even when all 2048 bytes are filled.
    auto buffer = std::make_unique<char[]>(bufferLength + 1);
    DWORD length = bufferLength;
    if (!FtpGetCurrentDirectoryA(FConnectHandle, buffer.get(), length)) return false;
    Folder = buffer.get();
    FFolderPath = Folder;
    return true;
}

void TSimpleFTP::SetTransferType(TFTPTransferType Value) {
    FTransferType = Value;
    switch (Value) {
        case ttBinary: FTransferFlags = FTP_TRANSFER_TYPE_BINARY; break;
        case ttAscii: FTransferFlags = FTP_TRANSFER_TYPE_ASCII; break;
        case ttUnknown: FTransferFlags = FTP_TRANSFER_TYPE_UNKNOWN; break;
    }
}

void TSimpleFTP::SetPassive(bool Value) {
    FPassive = Value;
    // Example: passive mode sets bit 0x08000000; it takes effect at the next InternetConnectA,
    // which receives ConnectFlags.
    if (Value) ConnectFlags |= ConnectFlagPassive;
    else ConnectFlags &= ~ConnectFlagPassive;
}

void TSimpleFTP::SetFileSystemType(TFTPFileSystemType Value) {
    if (State() != wsConnected) {
        FFileSystemType = Value;
        return;
    }
    // The type stays unchanged while connected; Fail either throws or returns false silently.
    Fail("Cannot change file system type when connected");
}

std::string TSimpleFTP::AddTrailingSlash(const std::string& Folder) const {
    // Example with ftUnix: "pub" becomes "pub/", "pub/" stays, and "" becomes "/"; with ftUnknown
    // the folder is returned as given.
    if (FFileSystemType == ftUnknown || (!Folder.empty() && Folder.back() == '/')) return Folder;
    return Folder + '/';
}

}  // namespace vrln
