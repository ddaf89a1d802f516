// The Internet library calls the FTP client is built on: our own FTP client on POSIX
// sockets behind the entry points, types and constants the components expect.
//
// Behaviour the components rely on:
//   - Calls are synchronous. Status notifications run on the calling thread, inside
//     the call, through the callback installed on the handle the call works on; a
//     connection handle inherits its session's callback when it is made, a find
//     handle its connection's. A context of 0 delivers no notification at all.
//   - Context: InternetConnectA, FtpFindFirstFileA and FtpGetFileA take one; every
//     other call on a connection uses the context given to InternetConnectA.
//   - Notifications: 10/11 around name resolution and 20 before each connection
//     attempt (information: the host name or numeric address, zero-terminated);
//     21 once logged in; 31 for each command sent and 41 for each reply and each
//     block of data received (information: a DWORD byte count); 50/51 around the
//     closing of a connection handle (no information).
//   - The last error and the last server reply are kept per thread.
//   - The last reply text is the server's raw reply, every line ended by CR LF; after
//     a login it is the greeting followed by the reply that accepted the login.
//   - A connection that failed in the middle of an exchange (time-out, lost server,
//     cancelled call) is closed; later calls on it fail with 12030.
//   - Calls on a connection made from one of its own notifications are refused with
//     ERROR_FTP_TRANSFER_IN_PROGRESS; closing it from there cancels the running call
//     (ERROR_INTERNET_OPERATION_CANCELLED).
//   - An exception thrown by a status callback leaves the call it interrupted.
//   - A find handle holds the whole listing, read when it was opened, so it never
//     blocks other calls on its connection.
//   - Handles are checked: a closed or unknown handle fails with ERROR_INVALID_HANDLE
//     instead of touching freed memory, even from inside a notification.
//
// Choices where the Windows library has no Linux counterpart:
//   - The time-out bounds every single wait (connect, reply, data block), not a whole
//     operation; name resolution (getaddrinfo) has no time-out of its own. What a
//     hostile server could still stretch is bounded too: a low-speed limit (our
//     options below; ERROR_INTERNET_TIMEOUT), reply lines of 8 KiB, 16 preliminary
//     replies, listing lines of 8 KiB (ERROR_INTERNET_INTERNAL_ERROR) and listings of
//     100,000 entries (ERROR_NOT_ENOUGH_MEMORY). The retries
//     count how many addresses of the host are tried, each once.
//   - Handles may be used from any thread, but one connection by one thread at a time.
//   - Proxy access goes through an HTTP proxy with CONNECT for the control and the
//     data connections; data connections through a proxy are therefore always passive.
//   - File names of a listing that could leave a local folder when appended to it
//     (containing '/' or '\', "." or "..") or that contain control characters are
//     left out of the listing; command arguments containing CR or LF are refused.
//   - PASV replies give an address; we connect to the control connection's peer
//     instead, so a server cannot point our data connection at another host.
//   - FtpGetFileA writes beside the target under a temporary name (ftp/partial_files.h:
//     recognisable, removed on failure, on SIGTERM/SIGINT once the program installed
//     the clean-up, and by the next download into that folder after a kill) and
//     renames it over the target only after a complete transfer (the expected size is checked in
//     binary mode); an existing read-only target is refused as on Windows. ASCII
//     transfers turn CR LF into LF, the local line ending. The attribute word is
//     ignored.
#pragma once

#include <cstdint>
#include <string>

namespace vrln {

using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using INTERNET_PORT = std::uint16_t;

// Opaque library handle; nullptr is "nil".
struct InternetObject;
using HINTERNET = InternetObject*;

// 100-nanosecond intervals since 1601-01-01 00:00, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The 320-byte find record.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "the find record is 320 bytes as stored");

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET Handle, DWORD_PTR Context, DWORD InternetStatus,
                                          void* StatusInformation, DWORD StatusInformationLength);

// Access types of InternetOpenA.
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

inline constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
inline constexpr DWORD INTERNET_SERVICE_FTP = 1;

// Flags.
inline constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD FTP_TRANSFER_TYPE_UNKNOWN = 0;  // binary
inline constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 1;
inline constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;

// Options (a 32-bit value, length 4).
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;  // milliseconds
inline constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
// Ours, without a Windows counterpart: the low-speed limit of replies and data
// (ftp/low_speed.h), a floor in bytes per second and the window it is judged over, in
// milliseconds. 0 in either turns it off, which is what a new session has.
inline constexpr DWORD INTERNET_OPTION_LOW_SPEED_LIMIT = 0x10001;
inline constexpr DWORD INTERNET_OPTION_LOW_SPEED_TIME = 0x10002;

// Status notifications.
inline constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
inline constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
inline constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
inline constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
inline constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;
inline constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;
inline constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;
inline constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;

// Last-error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;  // a listing past its entry limit
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;  // the server refused: see the last reply
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_USER_NAME = 12013;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;  // the handle was closed meanwhile
inline constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_INVALID_PROXY_REQUEST = 12033;
inline constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;  // the connection is busy with another call

// Last-error code of the calling thread, as left by the latest failing call.
DWORD GetLastError();
void SetLastError(DWORD Code);
// What the latest failing call of this thread ran into, in plain English ("the server
// closed the connection", "not an FTP reply: ..."). Ours: Windows leaves callers only
// the code and FormatMessage.
std::string InternetLastFailureText();

// Session. ProxyName is used for INTERNET_OPEN_TYPE_PROXY only ("host:port",
// "http://host:port" or Windows' "ftp=http://host:port" form); ProxyBypass lists host
// names (wildcards, "<local>") separated by blanks, ';', ',' or line breaks.
HINTERNET InternetOpenA(const std::string& Agent, DWORD AccessType, const std::string& ProxyName,
                        const std::string& ProxyBypass, DWORD Flags);

// Installs Callback (nullptr removes it) on a handle; returns the previous one.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET Handle, INTERNET_STATUS_CALLBACK Callback);

// Connect time-out, retries and the low-speed limit, on a session (inherited by its
// new connections) or a connection. Length must be 4; a query sets Length to 4.
bool InternetSetOptionA(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length);
bool InternetQueryOptionA(HINTERNET Handle, DWORD Option, void* Buffer, DWORD& Length);

// Resolves, connects and logs in; the handle keeps its control connection until closed.
HINTERNET InternetConnectA(HINTERNET Session, const std::string& ServerName, INTERNET_PORT ServerPort,
                           const std::string& UserName, const std::string& Password, DWORD Service, DWORD Flags,
                           DWORD_PTR Context);

// The last server reply of this thread. Length: buffer size in, text length out
// (needed size, terminator included, with ERROR_INSUFFICIENT_BUFFER when too small).
bool InternetGetLastResponseInfoA(DWORD& Error, char* Buffer, DWORD& Length);

bool FtpSetCurrentDirectoryA(HINTERNET Connect, const std::string& Directory);
// Length: buffer size in, text length out (as InternetGetLastResponseInfoA).
bool FtpGetCurrentDirectoryA(HINTERNET Connect, char* Buffer, DWORD& Length);

// SearchFile: a folder part (up to the last '/'; none = current folder) and a name
// part. A name part with the wildcards of Windows names (* and ?) is a mask applied on
// our side, every other character standing for itself; an empty one lists
// everything; a plain name (brackets included) looks that single entry up (a folder
// is listed instead). nullptr with ERROR_NO_MORE_FILES when nothing matches.
// Without INTERNET_FLAG_RELOAD, a file of the absolute folder listed last on this
// connection is answered from that listing instead of asking the server again.
HINTERNET FtpFindFirstFileA(HINTERNET Connect, const std::string& SearchFile, WIN32_FIND_DATAA* FindFileData,
                            DWORD Flags, DWORD_PTR Context);
// False with ERROR_NO_MORE_FILES after the last entry.
bool InternetFindNextFileA(HINTERNET Find, WIN32_FIND_DATAA* FindData);

// NewFile is a Windows path (converted with ToNativePath). TransferFlags: ASCII or
// binary (unknown = binary).
bool FtpGetFileA(HINTERNET Connect, const std::string& RemoteFile, const std::string& NewFile, bool FailIfExists,
                 DWORD FlagsAndAttributes, DWORD TransferFlags, DWORD_PTR Context);

// Closes a find, connection (QUIT) or session handle, and every handle made from it.
bool InternetCloseHandle(HINTERNET Handle);

// True when a non-loopback interface is up with an address (Flags: LAN).
bool InternetGetConnectedState(DWORD* Flags, DWORD Reserved);
// No dial-up exists here: succeeds without doing anything.
bool InternetAutodialHangup(DWORD Reserved);

}  // namespace vrln
