/*
 * Implements the Internet library entry points over registered handle objects and an FTP control
 * connection. Each entry point runs its body through Run, which turns a library failure into the
 * thread's last error and the call's failure result. Handles are looked up and type-checked before
 * use, and calls that talk to the server hold a ConnectionCall for their duration. Options and
 * callbacks live on the handle objects; a connection copies its session's values when made.
 * Closing a handle closes its children first and sends QUIT on connections.
 */
#include "ftp/wininet.h"

#include "ftp/ftp_download.h"
#include "ftp/internet_handle.h"

#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

namespace vrln {

namespace {

// thread_local so that threads working on different connections never see each other's errors.
thread_local DWORD LastErrorCode = ERROR_SUCCESS;
thread_local std::string LastFailureText;

using Kind = InternetObject::Kind;

// Runs an entry point: a library failure becomes the thread's last error and the
// Failed result. Exceptions of notification handlers pass through to the caller.
template <class Result, class Body>
Result Run(Result failed, Body&& call) {
    // A successful body leaves LastErrorCode as it was; InternetConnectA clears it explicitly.
    try {
        return call();
    } catch (const InternetFailure& e) {
        LastErrorCode = e.Code();
        LastFailureText = e.what();
    } catch (const std::bad_alloc&) {
        LastErrorCode = ERROR_INTERNET_INTERNAL_ERROR;
        LastFailureText = "out of memory";
    }
    return failed;
}

// A time-out of 0 waits for ever, as on Windows.
int PollTimeout(DWORD milliseconds) {
    // E.g. 0 gives -1 (no limit), 5000 gives 5000, and 3000000000 gives -1 because it does not fit
    // an int.
    return milliseconds == 0 || milliseconds > INT_MAX ? -1 : static_cast<int>(milliseconds);
}

// Copies Text into a caller's buffer with the Windows length convention.
bool CopyOut(const std::string& text, char* buffer, DWORD& length) {
    // E.g. "abc" with length 3 fails and sets length 4 (terminator included); with length 4 it
    // copies 4 bytes and sets length 3.
    if (!buffer || length <= text.size()) {
        length = static_cast<DWORD>(text.size() + 1);
        Fail(ERROR_INSUFFICIENT_BUFFER, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    length = static_cast<DWORD>(text.size());
    return true;
}

// "257 "/pub/a ""b"" " -> /pub/a "b"
std::string QuotedPath(const std::string& reply) {
    size_t open = reply.find('"');
    if (open == std::string::npos) {
        // Without quotes, the path is taken after the three-digit code and its blank, up to CR and
        // then up to the first blank: "257 /pub ok\r\n" gives "/pub".
        std::string rest = reply.substr(4, reply.find('\r') - 4);
        return rest.substr(0, rest.find(' '));
    }
    std::string path;
    // Two quotes in a row stand for one; a single quote ends the path, and an unclosed quote runs
    // to the end of the reply.
    for (size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') path += reply[i];
        else if (i + 1 < reply.size() && reply[i + 1] == '"') path += reply[++i];
        else break;
    }
    return path;
}

void CloseObject(HINTERNET handle) {
    auto object = UnregisterHandle(handle);
    if (!object) return;
    // Iterates over a copy so the loop does not depend on Children while children are being
    // closed.
    for (HINTERNET child : std::vector<HINTERNET>(object->Children)) CloseObject(child);
    // Only a connection gets the closing notifications and QUIT.
    if (object->Type != Kind::Connection) return;
    auto connection = std::static_pointer_cast<InternetConnection>(object);
    // A call still running on it (closed from one of its notifications) ends by itself.
    if (connection->Busy) return;
    // Reset clears Current on every exit, including an exception thrown by a callback or by Quit.
    connection->Current = NotifierFor(connection, connection->Context);
    struct Reset {
        InternetConnection& Target;
        ~Reset() { Target.Current = nullptr; }
    } reset{*connection};
    if (connection->Current) connection->Current(INTERNET_STATUS_CLOSING_CONNECTION, nullptr, 0);
    connection->Control.Quit();
    if (connection->Current) connection->Current(INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
}

// Returns a reference into the object, so setting and querying share one option mapping; an
// unknown option fails.
DWORD& OptionField(InternetObject& object, DWORD option) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: return object.TimeoutMs;
        case INTERNET_OPTION_CONNECT_RETRIES: return object.Retries;
        case INTERNET_OPTION_LOW_SPEED_LIMIT: return object.LowSpeed.BytesPerSecond;
        case INTERNET_OPTION_LOW_SPEED_TIME: return object.LowSpeed.WindowMs;
    }
    Fail(ERROR_INTERNET_INVALID_OPTION, "unknown option");
}

}  // namespace

DWORD GetLastError() { return LastErrorCode; }
void SetLastError(DWORD Code) { LastErrorCode = Code; }
std::string InternetLastFailureText() { return LastFailureText; }

// Agent and Flags are ignored. PROXY requires a server, PRECONFIG takes the environment's proxy
// and appends the caller's bypass list, DIRECT uses none; other access types fail.
HINTERNET InternetOpenA(const std::string& Agent, DWORD AccessType, const std::string& ProxyName,
                        const std::string& ProxyBypass, DWORD Flags) {
    (void)Agent;  // FTP has no place for it
    (void)Flags;
    return Run<HINTERNET>(nullptr, [&] {
        auto session = std::make_shared<InternetSession>();
        if (AccessType == INTERNET_OPEN_TYPE_PROXY) {
            session->Proxy = ProxySettings::FromText(ProxyName, ProxyBypass);
            if (!session->Proxy.Server) Fail(ERROR_INVALID_PARAMETER, "no proxy given");
        } else if (AccessType == INTERNET_OPEN_TYPE_PRECONFIG) {
            session->Proxy = ProxySettings::FromEnvironment();
            // Parsed with an empty proxy name only to read the bypass list.
            auto more = ProxySettings::FromText("", ProxyBypass).Bypass;
            session->Proxy.Bypass.insert(session->Proxy.Bypass.end(), more.begin(), more.end());
        } else if (AccessType != INTERNET_OPEN_TYPE_DIRECT) {
            Fail(ERROR_INVALID_PARAMETER, "unknown access type");
        }
        return RegisterHandle(std::move(session), nullptr);
    });
}

// Changes only this handle: connections or finds already made keep the callback they copied.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET Handle, INTERNET_STATUS_CALLBACK Callback) {
    return Run<INTERNET_STATUS_CALLBACK>(nullptr, [&] {
        auto object = HandleObject(Handle);
        INTERNET_STATUS_CALLBACK previous = object->Callback;
        object->Callback = Callback;
        return previous;
    });
}

bool InternetSetOptionA(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length) {
    return Run(false, [&] {
        auto object = HandleObject(Handle);
        // The option is checked before the buffer, so an unknown option fails with
        // ERROR_INTERNET_INVALID_OPTION whatever the buffer.
        DWORD& field = OptionField(*object, Option);  // refuses unknown options
        if (!Buffer || Length != sizeof(DWORD)) Fail(ERROR_INVALID_PARAMETER, "option value must be 4 bytes");
        std::memcpy(&field, Buffer, sizeof field);
        // A connection's new values reach its control connection at once; a session's only affect
        // connections made afterwards.
        if (object->Type == Kind::Connection) {
            auto& control = std::static_pointer_cast<InternetConnection>(object)->Control;
            control.SetTimeout(PollTimeout(object->TimeoutMs));
            control.SetLowSpeed(object->LowSpeed);
        }
        return true;
    });
}

bool InternetQueryOptionA(HINTERNET Handle, DWORD Option, void* Buffer, DWORD& Length) {
    return Run(false, [&] {
        DWORD value = OptionField(*HandleObject(Handle), Option);
        bool fits = Buffer && Length >= sizeof value;
        // Length is set to 4 even when the buffer is too small, so the caller learns the needed
        // size.
        Length = sizeof value;
        if (!fits) Fail(ERROR_INSUFFICIENT_BUFFER, "option buffer too small");
        std::memcpy(Buffer, &value, sizeof value);
        return true;
    });
}

// A port of 0 means 21. The handle is registered only after Open has logged in, so a failed
// connect leaves no handle to close.
HINTERNET InternetConnectA(HINTERNET Session, const std::string& ServerName, INTERNET_PORT ServerPort,
                           const std::string& UserName, const std::string& Password, DWORD Service, DWORD Flags,
                           DWORD_PTR Context) {
    return Run<HINTERNET>(nullptr, [&] {
        auto session = HandleAs<InternetSession>(Session, Kind::Session);
        if (Service != INTERNET_SERVICE_FTP) Fail(ERROR_INVALID_PARAMETER, "only FTP is served");
        auto connection = std::make_shared<InternetConnection>();
        connection->Callback = session->Callback;
        connection->Context = Context;
        connection->TimeoutMs = session->TimeoutMs;
        connection->Retries = session->Retries;
        connection->LowSpeed = session->LowSpeed;
        connection->Control.SetLowSpeed(session->LowSpeed);
        connection->Control.SetPassive((Flags & INTERNET_FLAG_PASSIVE) != 0);
        FtpEndpoint endpoint{ServerName, ServerPort ? ServerPort : INTERNET_DEFAULT_FTP_PORT,
                             session->Proxy.For(ServerName)};
        {
            ConnectionCall call(connection, Context);
            connection->Control.Open(endpoint, UserName, Password, PollTimeout(connection->TimeoutMs),
                                     connection->Retries);
        }
        // Clears whatever error the connecting steps left, since Run does not on success.
        LastErrorCode = ERROR_SUCCESS;
        return RegisterHandle(std::move(connection), Session);
    });
}

bool InternetGetLastResponseInfoA(DWORD& Error, char* Buffer, DWORD& Length) {
    // Error is always 0; the reply is the thread's last one, not tied to a handle.
    Error = 0;
    return Run(false, [&] { return CopyOut(LastResponse(), Buffer, Length); });
}

bool FtpSetCurrentDirectoryA(HINTERNET Connect, const std::string& Directory) {
    return Run(false, [&] {
        auto connection = HandleAs<InternetConnection>(Connect, Kind::Connection);
        if (Directory.empty()) Fail(ERROR_INVALID_PARAMETER, "no folder given");
        ConnectionCall call(connection, connection->Context);
        // Dropped before CWD is sent, so even a refused CWD makes the next FtpGetCurrentDirectoryA
        // ask the server with PWD.
        connection->KnownFolder.reset();
        if (!connection->Control.Command("CWD " + Directory).Positive())
            Fail(ERROR_INTERNET_EXTENDED_ERROR, "CWD refused");
        return true;
    });
}

bool FtpGetCurrentDirectoryA(HINTERNET Connect, char* Buffer, DWORD& Length) {
    return Run(false, [&] {
        auto connection = HandleAs<InternetConnection>(Connect, Kind::Connection);
        // The cached PWD answer is reused until a CWD drops it; only a 257 reply is accepted.
        if (!connection->KnownFolder) {
            ConnectionCall call(connection, connection->Context);
            FtpReply r = connection->Control.Command("PWD");
            if (r.Code != 257) Fail(ERROR_INTERNET_EXTENDED_ERROR, "PWD refused");
            connection->KnownFolder = QuotedPath(r.Text);
        }
        return CopyOut(*connection->KnownFolder, Buffer, Length);
    });
}

HINTERNET FtpFindFirstFileA(HINTERNET Connect, const std::string& SearchFile, WIN32_FIND_DATAA* FindFileData,
                            DWORD Flags, DWORD_PTR Context) {
    return Run<HINTERNET>(nullptr, [&] {
        auto connection = HandleAs<InternetConnection>(Connect, Kind::Connection);
        FoundEntries entries;
        {
            ConnectionCall call(connection, Context);
            // The whole listing is read here, under the call guard, so later InternetFindNextFileA
            // calls need no server exchange.
            entries = FindEntries(connection->Control, SearchFile, Flags, connection->Memory);
        }
        if (entries->empty()) Fail(ERROR_NO_MORE_FILES, "nothing matches");
        auto find = std::make_shared<InternetFind>();
        find->Callback = connection->Callback;
        find->Context = Context;
        find->Entries = std::move(entries);
        if (FindFileData) FillFindData(find->Entries->front(), *FindFileData);
        // Entry 0 was handed out with this call, so InternetFindNextFileA starts at 1.
        find->Next = 1;
        // Registered under the connection, so closing the connection also closes this find.
        return RegisterHandle(std::move(find), Connect);
    });
}

bool InternetFindNextFileA(HINTERNET Find, WIN32_FIND_DATAA* FindData) {
    return Run(false, [&] {
        auto find = HandleAs<InternetFind>(Find, Kind::Find);
        if (!FindData) Fail(ERROR_INVALID_PARAMETER, "no record given");
        // Next advances only on success, so every call after the last entry fails the same way.
        if (find->Next >= find->Entries->size()) Fail(ERROR_NO_MORE_FILES, "no more entries");
        FillFindData((*find->Entries)[find->Next++], *FindData);
        return true;
    });
}

bool FtpGetFileA(HINTERNET Connect, const std::string& RemoteFile, const std::string& NewFile, bool FailIfExists,
                 DWORD FlagsAndAttributes, DWORD TransferFlags, DWORD_PTR Context) {
    (void)FlagsAndAttributes;
    return Run(false, [&] {
        auto connection = HandleAs<InternetConnection>(Connect, Kind::Connection);
        ConnectionCall call(connection, Context);
        // Only the two low transfer-type bits are kept: 1 ASCII, 2 binary, 0 binary as unknown.
        DownloadFile(connection->Control, RemoteFile, NewFile, FailIfExists, TransferFlags & 3, connection->Memory);
        return true;
    });
}

bool InternetCloseHandle(HINTERNET Handle) {
    return Run(false, [&] {
        // Checked first so an unknown handle fails with ERROR_INVALID_HANDLE rather than
        // CloseObject returning quietly.
        HandleObject(Handle);  // refuses an unknown handle
        CloseObject(Handle);
        return true;
    });
}

// Not run through Run, so the last error is untouched. The scan stops at the first interface that
// is up, not loopback, and has an IPv4 or IPv6 address; if getifaddrs fails the result is false.
bool InternetGetConnectedState(DWORD* Flags, DWORD Reserved) {
    (void)Reserved;
    bool connected = false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a && !connected; a = a->ifa_next)
            connected = a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK) &&
                        (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
        ::freeifaddrs(list);
    }
    if (Flags) *Flags = connected ? INTERNET_CONNECTION_LAN : 0;
    return connected;
}

// Succeeds without touching the last error.
bool InternetAutodialHangup(DWORD Reserved) {
    (void)Reserved;
    return true;
}

}  // namespace vrln
