// TWinInetControl: the non-visual base of the FTP component. It owns the Internet
// session handle, follows the connection state from the library's status
// notifications, reports connection failures as EWinInetError or silently, and can
// mirror its state on a status bar model handed to it.
//
// Choices made for this platform:
// - Ownership is plain C++ RAII: whoever creates the component holds it (a member or
//   a unique_ptr) and its destructor closes what is still open. Widgets handed to it
//   are models (src/platform/controls.h) that the caller keeps alive.
// - Properties with side effects are getter/setter pairs (ConnectTimeout(),
//   SetConnectTimeout()); plain-field properties and events are public members.
// - A status bar whose simple-panel mode is off and which has no panel is left alone.
// - Notifications of calls made with context 0 never reach a component: the callback
//   drops them.
// - Destruction is quiet: the destructors close what is still open (the server still
//   gets its QUIT) but drop the status notifications of those closing calls, so a
//   destructor fires no event (OnStateChange, OnDisconnected, progress), touches no
//   quick widget and never runs Application().ProcessMessages(). Under Qt that would
//   mean processEvents() inside a destructor, with handlers reaching a half-destroyed
//   owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ftp/wininet.h"
#include "platform/exception.h"

namespace vrln {

class TProgressBar;
class TLabel;
class TStatusBar;

VRLN_DECLARE_EXCEPTION(EWinInetError, Exception);

enum TWinInetState : uint8_t {
    wsDisconnecting = 0,
    wsNoConnection = 1,
    wsConnecting = 2,
    wsConnected = 3,
    wsResolvingName = 4,
    wsNameResolved = 5,
};

enum TResolveNames : uint8_t { rnLocal, rnPreConfig, rnProxy };

class TWinInetControl;
using TNotifyEvent = std::function<void(TWinInetControl* Sender)>;
using TStateChangeEvent = std::function<void(TWinInetControl* Sender, TWinInetState NewState)>;

// Bit 31 of CacheFlags: always fetch from the server.
constexpr uint32_t CacheFlagReload = 0x80000000u;
constexpr uint32_t DefaultConnectTimeout = 300000;
constexpr uint32_t DefaultConnectRetries = 3;
// A reply or a download that brings less than this many bytes per second over a whole
// window fails (ERROR_INTERNET_TIMEOUT), so that a server dripping bytes cannot hold
// a run for hours: a modem of the time moved a few KB per second.
constexpr uint32_t DefaultLowSpeedLimit = 64;
constexpr uint32_t DefaultLowSpeedTime = 60000;

class TWinInetControl {
public:
    TWinInetControl();
    virtual ~TWinInetControl();
    TWinInetControl(const TWinInetControl&) = delete;
    TWinInetControl& operator=(const TWinInetControl&) = delete;

    TNotifyEvent OnConnected;
    TNotifyEvent OnDisconnected;
    TStateChangeEvent OnStateChange;

    std::string HostName;
    std::string UserName;
    std::string Password;
    std::string ProxyName;
    // Passed to the library as 16 bits.
    int32_t Port = 0;
    // Flags for the login; the FTP component keeps the passive bit here.
    uint32_t ConnectFlags = 0;

    bool QuickProgress = false;
    TProgressBar* QuickProgressMajor = nullptr;
    TProgressBar* QuickProgressMinor = nullptr;
    TLabel* QuickLabelMajor = nullptr;
    TLabel* QuickLabelMinor = nullptr;
    TStatusBar* QuickStatus = nullptr;

    // When true no failure raises (the two listing index errors excepted).
    bool SilentExceptions = true;

    // Read and written through the library while a session is open.
    uint32_t ConnectTimeout() const;
    void SetConnectTimeout(uint32_t Value);
    uint32_t ConnectRetries() const;
    void SetConnectRetries(uint32_t Value);
    // The low-speed limit: bytes per second, and the window in milliseconds it is
    // judged over (0 in either: no limit). Handed to the session like the time-out.
    uint32_t LowSpeedLimit() const { return FLowSpeedLimit; }
    void SetLowSpeedLimit(uint32_t BytesPerSecond);
    uint32_t LowSpeedTime() const { return FLowSpeedTime; }
    void SetLowSpeedTime(uint32_t Milliseconds);

    TResolveNames ResolveNames() const { return FResolveNames; }
    void SetResolveNames(TResolveNames Value);
    uint32_t AccessType() const { return FAccessType; }

    bool EnableCache() const { return FEnableCache; }
    void SetEnableCache(bool Value);
    uint32_t CacheFlags() const { return FCacheFlags; }

    const std::vector<std::string>& ProxyBypassList() const { return FProxyBypassList; }
    void SetProxyBypassList(const std::vector<std::string>& Lines) { FProxyBypassList = Lines; }

    TWinInetState State() const { return FState; }
    HINTERNET InternetHandle() const { return FInternetHandle; }

    // True when the state changed; fires OnStateChange and updates QuickStatus.
    bool SetState(TWinInetState NewState);
    std::string StateText() const;
    // The server's last reply as the library keeps it.
    std::string LastResponseText() const;

    // Outcome of the component's last operation (Connect, ChangeDir, ListFiles,
    // ListFilesTo, GetFile, GetFileTo, Disconnect), whatever SilentExceptions says: 0
    // after success, else the library's error code (ERROR_INTERNET_TIMEOUT,
    // ERROR_INTERNET_CONNECTION_ABORTED, ERROR_INTERNET_INTERNAL_ERROR for a reply
    // that is not FTP or too long, ERROR_INTERNET_EXTENDED_ERROR when the server
    // refused, ...). LastErrorText: the server's refusing reply for
    // ERROR_INTERNET_EXTENDED_ERROR, else a description of what went wrong; empty
    // after success. It exists because silent failures (False, or 0 entries) look
    // alike otherwise: a dead session and an empty folder both list nothing.
    DWORD LastError() const { return FLastError; }
    const std::string& LastErrorText() const { return FLastErrorText; }

    virtual void UpdateQuickProgress() = 0;
    virtual void ReportError(uint32_t ErrorCode);
    virtual void StatusChanged(uint32_t Status, const void* Info, uint32_t InfoLength);
    // Opens the session only; a descendant's login is what makes it True.
    virtual bool Connect();
    virtual bool Disconnect();

    // The function handed to the library; Context is the component's address.
    static void InetStatusCallback(HINTERNET Handle, uintptr_t Context, uint32_t Status, void* Info,
                                   uint32_t InfoLength);

protected:
    void CloseInetHandle(HINTERNET& Handle);
    void RegisterStatusCallback();
    void CloseSession() { CloseInetHandle(FInternetHandle); }
    uintptr_t Context() { return reinterpret_cast<uintptr_t>(this); }
    void ClearLastError();
    // Records Code; an empty Text takes the server's reply or the library's description.
    void RecordLastError(DWORD Code, const std::string& Text = {});
    // Set by the destructors: Disconnect fires no event and the callback drops every
    // notification from then on.
    bool FDestroying = false;

private:
    uint32_t FConnectRetries = DefaultConnectRetries;
    uint32_t FAccessType = 1;
    TResolveNames FResolveNames = rnLocal;
    uint32_t FConnectTimeout = DefaultConnectTimeout;
    uint32_t FLowSpeedLimit = DefaultLowSpeedLimit;
    uint32_t FLowSpeedTime = DefaultLowSpeedTime;
    TWinInetState FState = wsNoConnection;
    std::vector<std::string> FProxyBypassList;
    bool FEnableCache = false;
    uint32_t FCacheFlags = CacheFlagReload;
    HINTERNET FInternetHandle = nullptr;
    DWORD FLastError = 0;
    std::string FLastErrorText;
};

}  // namespace vrln
