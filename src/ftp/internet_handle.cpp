/*
 * Keeps a process-wide table from each handle value to the shared object behind it, guarded by one
 * mutex. A handle is simply the object's own address, and it is also recorded in its parent's
 * child list. Lookups throw ERROR_INVALID_HANDLE for any value not in the table. UnregisterHandle
 * hands back the table's reference, so the caller decides when the object dies, and marks it
 * Closed, which NotifierFor watches to cancel a running call. ConnectionCall brackets one
 * operation on a connection: it refuses a second call while one runs and routes Control's
 * notifications to that call's callback.
 */
#include "ftp/internet_handle.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace vrln {

namespace {

std::mutex TableLock;

// A function-local static is built on first use, so the table exists before any handle is
// registered, whatever the order of static initialisation.
std::unordered_map<HINTERNET, std::shared_ptr<InternetObject>>& Table() {
    static std::unordered_map<HINTERNET, std::shared_ptr<InternetObject>> table;
    return table;
}

}  // namespace

InternetConnection::InternetConnection()
    : InternetObject(Kind::Connection), Control([this](DWORD status, void* information, DWORD length) {
          if (Current) Current(status, information, length);
      }) {}

HINTERNET RegisterHandle(std::shared_ptr<InternetObject> Object, HINTERNET Parent) {
    std::lock_guard lock(TableLock);
    HINTERNET handle = Object.get();
    Object->Parent = Parent;
    if (Parent) {
        auto parent = Table().find(Parent);
        // An unknown parent is not an error: the child is still registered, just without a place
        // in any child list.
        if (parent != Table().end()) parent->second->Children.push_back(handle);
    }
    Table().emplace(handle, std::move(Object));
    return handle;
}

std::shared_ptr<InternetObject> UnregisterHandle(HINTERNET Handle) {
    std::lock_guard lock(TableLock);
    auto found = Table().find(Handle);
    if (found == Table().end()) return nullptr;
    // The reference is moved out before the entry is erased, so the object outlives its table
    // entry and the caller holds the last table reference.
    auto object = std::move(found->second);
    Table().erase(found);
    object->Closed = true;
    auto parent = Table().find(object->Parent);
    // A session's Parent is nullptr, and no registered object has that address, so nothing is
    // searched out for it.
    if (parent != Table().end()) std::erase(parent->second->Children, Handle);
    return object;
}

std::shared_ptr<InternetObject> HandleObject(HINTERNET Handle) {
    std::lock_guard lock(TableLock);
    auto found = Table().find(Handle);
    if (found == Table().end()) throw InternetFailure(ERROR_INVALID_HANDLE, "unknown handle");
    return found->second;
}

StatusSink NotifierFor(const std::shared_ptr<InternetObject>& Object, DWORD_PTR Context) {
    if (Context == 0) return nullptr;
    // Only a raw pointer is captured, so the sink does not keep the object alive. Open is sampled
    // before the callback, so only a close made by this very callback throws OPERATION_CANCELLED
    // out of the running call.
    return [object = Object.get(), Context](DWORD status, void* information, DWORD length) {
        bool open = !object->Closed;
        if (INTERNET_STATUS_CALLBACK callback = object->Callback)
            callback(object, Context, status, information, length);
        if (open && object->Closed) throw InternetFailure(ERROR_INTERNET_OPERATION_CANCELLED, "handle closed");
    };
}

ConnectionCall::ConnectionCall(const std::shared_ptr<InternetConnection>& Connection, DWORD_PTR Context)
    : FConnection(Connection) {
    // A second call while one runs fails here instead of interleaving its commands on the same
    // control connection.
    if (Connection->Busy) throw InternetFailure(ERROR_FTP_TRANSFER_IN_PROGRESS, "the connection is busy");
    Connection->Busy = true;
    Connection->Current = NotifierFor(Connection, Context);
}

ConnectionCall::~ConnectionCall() {
    // Runs however the call ends, exceptions included, so the next call is accepted and no stale
    // sink stays on Control.
    FConnection->Busy = false;
    FConnection->Current = nullptr;
}

}  // namespace vrln
