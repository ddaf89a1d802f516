// Ends one thread's network waits from another thread. The Windows library cancels a
// blocking call when another thread closes its handle; ours may not touch a connection
// that another thread is using, and a connection being opened has no handle yet. So a
// thread that may have to be stopped names a TWaitCancel for its calls: from then on,
// every wait of its sockets (connect, reply, data) also ends when the TWaitCancel is
// cancelled, and the call fails with ERROR_INTERNET_OPERATION_CANCELLED, the way a
// time-out fails. The thread itself then closes its handles as usual.
#pragma once

namespace vrln {

class TWaitCancel {
public:
    TWaitCancel();
    ~TWaitCancel();
    TWaitCancel(const TWaitCancel&) = delete;
    TWaitCancel& operator=(const TWaitCancel&) = delete;

    // From any thread, any number of times.
    void Cancel();
    bool Cancelled() const;
    // Readable once cancelled; -1 when the descriptor could not be made (never cancels waits).
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// For its lifetime, the socket waits of the thread that made it also watch Signal.
class TScopedWaitCancel {
public:
    explicit TScopedWaitCancel(const TWaitCancel& Signal);
    ~TScopedWaitCancel();
    TScopedWaitCancel(const TScopedWaitCancel&) = delete;
    TScopedWaitCancel& operator=(const TScopedWaitCancel&) = delete;

private:
    int FPrevious;
};

// The descriptor the calling thread's waits watch, -1 for none.
int CurrentWaitCancelFd();

}  // namespace vrln
