/*
 * Keeps one Internet session handle for the component. Connect opens it when none is open, and
 * option values live in fields that are pushed to the handle whenever one exists, so settings made
 * before connecting reach the session once it opens. The library reports progress through the
 * static InetStatusCallback, which finds the component by its context address and passes the
 * status to StatusChanged. StatusChanged maps it to a TWinInetState, and SetState fires
 * OnStateChange and writes StateText to QuickStatus. Failures are recorded by RecordLastError and
 * surfaced by ReportError, either as EWinInetError or silently. The destructor sets FDestroying
 * before closing, which silences both Disconnect's event and the callback.
 */
#include "ftp/wininet_control.h"

#include <algorithm>
#include <memory>

#include "ftp/format_text.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/debug.h"

namespace vrln {

namespace {

// Turns a library error code into a user message, filling in host and user through FormatText.
// LOGIN_FAILURE shares the text of CANNOT_CONNECT, and any code not listed gets the general text
// naming the host.
std::string ErrorMessage(uint32_t code, const std::string& host, const std::string& user) {
    switch (code) {
        case ERROR_INTERNET_TIMEOUT: return FormatText("Connection to %s timed out", {host});
        case ERROR_INTERNET_INTERNAL_ERROR: return "Internal WININET error";
        case ERROR_INTERNET_NAME_NOT_RESOLVED: return FormatText("Unable to resolve host name '%s'", {host});
        case ERROR_INTERNET_INCORRECT_USER_NAME:
            return FormatText("Bad user name: '%s' connecting to %s", {user, host});
        case ERROR_INTERNET_LOGIN_FAILURE:
        case ERROR_INTERNET_CANNOT_CONNECT: return FormatText("Unable to connect to %s", {host});
        default: return FormatText("General Connection Error to %s", {host});
    }
}

// The session's value of a numeric option, or the library default when it cannot be read.
uint32_t QueryOptionOr(HINTERNET handle, DWORD option, uint32_t fallback) {
    uint32_t value = 0;
    DWORD length = sizeof value;
    return InternetQueryOptionA(handle, option, &value, length) ? value : fallback;
}

}  // namespace

// Going through SetResolveNames keeps FAccessType in step with the mode, so a new component starts
// with direct access.
TWinInetControl::TWinInetControl() { SetResolveNames(rnLocal); }

TWinInetControl::~TWinInetControl() {
    // Set before closing so that Disconnect fires no OnDisconnected and the status callback drops
    // the notifications of this close. The qualified call runs this class's Disconnect.
    FDestroying = true;
    // Only the session is left here; a descendant has closed its own handles.
    TWinInetControl::Disconnect();
}

bool TWinInetControl::SetState(TWinInetState NewState) {
    // Returning false for an unchanged state lets Disconnect fire OnDisconnected only on a real
    // change to no connection.
    if (NewState == FState) return false;
    FState = NewState;
    if (OnStateChange) OnStateChange(this, NewState);
    // The status bar is written only while QuickProgress is on. It gets the simple text in
    // simple-panel mode, otherwise panel 0, and a bar with no panels is skipped so that Panel(0)
    // cannot throw.
    if (QuickProgress && QuickStatus) {
        if (QuickStatus->SimplePanel()) QuickStatus->SetSimpleText(StateText());
        else if (QuickStatus->PanelCount() > 0) QuickStatus->Panel(0).SetText(StateText());
    }
    return true;
}

std::string TWinInetControl::StateText() const {
    switch (FState) {
        case wsDisconnecting: return FormatText("Disconnecting from %s", {HostName});
        case wsNoConnection: return "No connection";
        case wsConnecting: return FormatText("Connecting to %s", {HostName});
        case wsConnected: return FormatText("Connected to %s", {HostName});
        case wsResolvingName: return FormatText("Resolving name %s", {HostName});
        case wsNameResolved: return FormatText("Resolved name %s", {HostName});
    }
    // Reached only for a value outside the six enumerators.
    return "Unknown state!  Contact support ...";
}

std::string TWinInetControl::LastResponseText() const {
    constexpr uint32_t bufferSize = 2048;
    auto buffer = std::make_unique<char[]>(bufferSize);
    DWORD errorCode = 0;
    DWORD length = bufferSize;
    // The library reports the reply length in length. The copy is capped at the buffer size, and
    // an empty reply falls through to the fixed text.
    if (InternetGetLastResponseInfoA(errorCode, buffer.get(), length)) {
        std::string text(buffer.get(), std::min(length, bufferSize));
        if (!text.empty()) return text;
    }
    return "No error description available";
}

void TWinInetControl::ClearLastError() {
    FLastError = 0;
    FLastErrorText.clear();
}

// Fills the text in order: the given text; for ERROR_INTERNET_EXTENDED_ERROR, the server's reply;
// the library's failure text; and finally "Error " with the code. For example, code 5 with nothing
// else available gives "Error 5".
void TWinInetControl::RecordLastError(DWORD Code, const std::string& Text) {
    FLastError = Code;
    FLastErrorText = Text;
    if (FLastErrorText.empty() && Code == ERROR_INTERNET_EXTENDED_ERROR) {
        FLastErrorText = LastResponseText();
        // Server replies end in line breaks, which would otherwise show in the message.
        while (!FLastErrorText.empty() && (FLastErrorText.back() == '\n' || FLastErrorText.back() == '\r'))
            FLastErrorText.pop_back();
    }
    if (FLastErrorText.empty()) FLastErrorText = InternetLastFailureText();
    if (FLastErrorText.empty()) FLastErrorText = "Error " + std::to_string(Code);
}

void TWinInetControl::ReportError(uint32_t ErrorCode) {
    // The state drops to no connection even in silent mode, so a caller that gets no exception
    // still sees the failure through State and OnStateChange.
    SetState(wsNoConnection);
    if (SilentExceptions) return;
    throw EWinInetError(ErrorMessage(ErrorCode, HostName, UserName));
}

// Info and its length are not used. Statuses outside these six change nothing and are only written
// to the debug output.
void TWinInetControl::StatusChanged(uint32_t Status, const void*, uint32_t) {
    switch (Status) {
        case INTERNET_STATUS_RESOLVING_NAME: SetState(wsResolvingName); break;
        case INTERNET_STATUS_NAME_RESOLVED: SetState(wsNameResolved); break;
        case INTERNET_STATUS_CONNECTING_TO_SERVER: SetState(wsConnecting); break;
        case INTERNET_STATUS_CONNECTED_TO_SERVER: SetState(wsConnected); break;
        case INTERNET_STATUS_CLOSING_CONNECTION: SetState(wsDisconnecting); break;
        case INTERNET_STATUS_CONNECTION_CLOSED: SetState(wsNoConnection); break;
        default: OutputDebugString("Unhandled status " + std::to_string(Status));
    }
}

bool TWinInetControl::Connect() {
    // An already connected component returns true at once, without touching the session.
    if (FState == wsConnected) return true;
    if (!FInternetHandle) {
        std::string bypass;
        // Each bypass line is followed by CR LF, so {"a", "b"} becomes "a\r\nb\r\n". The proxy
        // name is passed only in rnProxy mode.
        for (const auto& line : FProxyBypassList) bypass += line + "\r\n";
        FInternetHandle = InternetOpenA(Application().Title(), FAccessType,
                                        FResolveNames == rnProxy ? ProxyName : std::string(), bypass, 0);
    }
    // Registered on every call, including when the session handle already existed.
    RegisterStatusCallback();
    // Hands the stored options to the new session.
    SetConnectRetries(FConnectRetries);
    SetConnectTimeout(FConnectTimeout);
    SetLowSpeedLimit(FLowSpeedLimit);
    SetLowSpeedTime(FLowSpeedTime);
    return false;
}

bool TWinInetControl::Disconnect() {
    // Always returns true. OnDisconnected fires only when the component is not being destroyed and
    // the state really moved to no connection.
    CloseInetHandle(FInternetHandle);
    if (!FDestroying && SetState(wsNoConnection) && OnDisconnected) OnDisconnected(this);
    return true;
}

void TWinInetControl::CloseInetHandle(HINTERNET& Handle) {
    if (!Handle) return;
    // The field is cleared before the close, so a second call, or code reached during
    // InternetCloseHandle, finds no handle to close again.
    HINTERNET closing = Handle;
    Handle = nullptr;
    InternetCloseHandle(closing);
}

void TWinInetControl::RegisterStatusCallback() {
    InternetSetStatusCallback(FInternetHandle, &TWinInetControl::InetStatusCallback);
}

void TWinInetControl::InetStatusCallback(HINTERNET, uintptr_t Context, uint32_t Status, void* Info,
                                         uint32_t InfoLength) {
    // Calls made with context 0 belong to no component, so there is nothing to notify.
    if (Context == 0) return;
    // The context is the component's own address, as produced by Context().
    auto* component = reinterpret_cast<TWinInetControl*>(Context);
    // A component being destroyed closes its handles quietly: no state change, event,
    // widget update or message processing may run from inside a destructor.
    if (component->FDestroying) return;
    component->StatusChanged(Status, Info, InfoLength);
}

uint32_t TWinInetControl::ConnectTimeout() const {
    // With no session this is the stored value. With a session it is the library's value, or the
    // default when the query fails.
    if (!FInternetHandle) return FConnectTimeout;
    return QueryOptionOr(FInternetHandle, INTERNET_OPTION_CONNECT_TIMEOUT, DefaultConnectTimeout);
}

void TWinInetControl::SetConnectTimeout(uint32_t Value) {
    // Zero stands for the default, so SetConnectTimeout(0) stores 300000. Retries and the
    // low-speed values keep 0 as given.
    FConnectTimeout = Value == 0 ? DefaultConnectTimeout : Value;
    if (FInternetHandle)
        InternetSetOptionA(FInternetHandle, INTERNET_OPTION_CONNECT_TIMEOUT, &FConnectTimeout, sizeof FConnectTimeout);
}

uint32_t TWinInetControl::ConnectRetries() const {
    if (!FInternetHandle) return FConnectRetries;
    return QueryOptionOr(FInternetHandle, INTERNET_OPTION_CONNECT_RETRIES, DefaultConnectRetries);
}

void TWinInetControl::SetConnectRetries(uint32_t Value) {
    // Stored even without a session, so that Connect can hand it over once the session opens.
    FConnectRetries = Value;
    if (FInternetHandle)
        InternetSetOptionA(FInternetHandle, INTERNET_OPTION_CONNECT_RETRIES, &FConnectRetries, sizeof FConnectRetries);
}

void TWinInetControl::SetLowSpeedLimit(uint32_t BytesPerSecond) {
    FLowSpeedLimit = BytesPerSecond;
    if (FInternetHandle)
        InternetSetOptionA(FInternetHandle, INTERNET_OPTION_LOW_SPEED_LIMIT, &FLowSpeedLimit, sizeof FLowSpeedLimit);
}

void TWinInetControl::SetLowSpeedTime(uint32_t Milliseconds) {
    FLowSpeedTime = Milliseconds;
    if (FInternetHandle)
        InternetSetOptionA(FInternetHandle, INTERNET_OPTION_LOW_SPEED_TIME, &FLowSpeedTime, sizeof FLowSpeedTime);
}

void TWinInetControl::SetResolveNames(TResolveNames Value) {
    // Only rnProxy makes Connect pass ProxyName. The other modes pass an empty proxy.
    FResolveNames = Value;
    switch (Value) {
        case rnLocal: FAccessType = INTERNET_OPEN_TYPE_DIRECT; break;
        case rnPreConfig: FAccessType = INTERNET_OPEN_TYPE_PRECONFIG; break;
        case rnProxy: FAccessType = INTERNET_OPEN_TYPE_PROXY; break;
    }
}

void TWinInetControl::SetEnableCache(bool Value) {
    FEnableCache = Value;
    // Only the reload bit is toggled and any other bits are kept. Since FCacheFlags starts with
    // the reload bit set, the cache is off until this is called with true.
    if (Value) FCacheFlags &= ~CacheFlagReload;
    else FCacheFlags |= CacheFlagReload;
}

}  // namespace vrln
