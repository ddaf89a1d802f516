// The objects behind library handles, and the table that makes a handle value safe to
// pass around: a closed or unknown value is refused instead of being dereferenced, and
// an operation keeps its object alive even when a notification handler closes it.
#pragma once

#include "ftp/ftp_control.h"
#include "ftp/ftp_find.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrln {

struct InternetObject {
    enum class Kind { Session, Connection, Find };

    explicit InternetObject(Kind Type) : Type(Type) {}
    virtual ~InternetObject() = default;

    const Kind Type;
    INTERNET_STATUS_CALLBACK Callback = nullptr;
    DWORD_PTR Context = 0;
    DWORD TimeoutMs = 60000;
    DWORD Retries = 5;
    SpeedFloor LowSpeed;
    HINTERNET Parent = nullptr;
    std::vector<HINTERNET> Children;
    bool Closed = false;
};

struct InternetSession : InternetObject {
    InternetSession() : InternetObject(Kind::Session) {}
    ProxySettings Proxy;
};

struct InternetConnection : InternetObject {
    InternetConnection();
    FtpControl Control;
    StatusSink Current;  // where the running call's notifications go
    bool Busy = false;
    FindMemory Memory;
    // The server's answer to the last PWD. Only a CWD on this control connection can
    // change the folder, so the answer holds until the next one; callers that join
    // every file name to the current folder then cost no round trip per file.
    std::optional<std::string> KnownFolder;
};

struct InternetFind : InternetObject {
    InternetFind() : InternetObject(Kind::Find) {}
    FoundEntries Entries;  // records are made from these one at a time
    size_t Next = 0;
};

// Adds an object under Parent (nullptr for a session) and returns its handle.
HINTERNET RegisterHandle(std::shared_ptr<InternetObject> Object, HINTERNET Parent);
// Removes a handle and marks its object closed; the children stay registered.
std::shared_ptr<InternetObject> UnregisterHandle(HINTERNET Handle);

// The live object of a handle of that kind; throws ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<InternetObject> HandleObject(HINTERNET Handle);
template <class T>
std::shared_ptr<T> HandleAs(HINTERNET Handle, InternetObject::Kind Type) {
    auto object = HandleObject(Handle);
    if (object->Type != Type) throw InternetFailure(ERROR_INVALID_HANDLE, "wrong kind of handle");
    return std::static_pointer_cast<T>(object);
}

// Notifications of Object through its current callback with Context (none for 0);
// a handler that closes Object cancels the running operation.
StatusSink NotifierFor(const std::shared_ptr<InternetObject>& Object, DWORD_PTR Context);

// Marks a connection busy and routes its notifications for the length of one call.
class ConnectionCall {
public:
    ConnectionCall(const std::shared_ptr<InternetConnection>& Connection, DWORD_PTR Context);
    ~ConnectionCall();
    ConnectionCall(const ConnectionCall&) = delete;
    ConnectionCall& operator=(const ConnectionCall&) = delete;

private:
    std::shared_ptr<InternetConnection> FConnection;
};

}  // namespace vrln
