/*
 * Runs each FTP session on its own thread and lets the owner hand archives to idle sessions and
 * collect finished downloads. A session moves from opening to idle, to busy on Start and back to
 * idle when its download ends, or to gone after a refusal or a lost connection. Every state change
 * and FFinished is guarded by FLock. Each change sets FChanged and wakes FNews so that Wait
 * returns. Sessions are held by unique_ptr because their threads keep references to them.
 */
#include "app/download_sessions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "ftp/simple_ftp.h"
#include "ftp/wait_cancel.h"

namespace vrln {

namespace {

enum TSessionState : uint8_t { ssOpening, ssIdle, ssBusy, ssGone };

}  // namespace

struct TDownloadSessions::TSession {
    TSessionState State = ssOpening;
    // The archive given to the session; empty while it has none.
    std::string Name;
    bool Stop = false;
    std::condition_variable Wake;
    // Of the download under way, as the component counts them.
    std::atomic<int32_t> BytesDone{0};
    std::atomic<int32_t> FileSize{0};
    TWaitCancel Cancel;
    std::thread Thread;
};

// Copies First's login settings for extra sessions; a MaxSessions below 1 still allows one
// session.
TDownloadSessions::TDownloadSessions(TSimpleFTP& First, std::string Folder, std::string LocalDir, int MaxSessions)
    : FSettings{First.HostName,        First.Port,           First.UserName,
                First.Password,        First.ConnectFlags,   First.ConnectTimeout(),
                First.LowSpeedLimit(), First.LowSpeedTime(), std::move(Folder),
                std::move(LocalDir)},
      FMaxSessions(static_cast<size_t>(std::max(MaxSessions, 1))) {
    std::lock_guard lock(FLock);
    Launch(&First);
}

TDownloadSessions::~TDownloadSessions() {
    {
        std::lock_guard lock(FLock);
        for (const auto& session : FSessions) {
            session->Stop = true;
            // An idle session says QUIT and waits for the answer; the others stop now.
            if (session->State == ssOpening || session->State == ssBusy) session->Cancel.Cancel();
            session->Wake.notify_one();
        }
    }
    // Threads are joined outside the lock, because a thread ending a download or a refused login
    // must take FLock before it can finish.
    for (const auto& session : FSessions) session->Thread.join();
}

void TDownloadSessions::Launch(TSimpleFTP* Borrowed) {
    auto session = std::make_unique<TSession>();
    TSession& started = *session;
    started.State = Borrowed ? ssIdle : ssOpening;
    FSessions.push_back(std::move(session));
    // The reference to started stays valid because the TSession is owned through unique_ptr and
    // does not move when FSessions grows.
    started.Thread = std::thread([this, &started, Borrowed] { Serve(started, Borrowed); });
}

bool TDownloadSessions::HasIdle() const {
    std::lock_guard lock(FLock);
    return std::any_of(FSessions.begin(), FSessions.end(), [](const auto& s) { return s->State == ssIdle; });
}

bool TDownloadSessions::Start(const std::string& Name) {
    std::lock_guard lock(FLock);
    for (const auto& session : FSessions) {
        if (session->State != ssIdle) continue;
        // Counters are reset before the session turns busy, so InFlightPercent never mixes in the
        // previous download's figures.
        session->BytesDone.store(0);
        session->FileSize.store(0);
        session->Name = Name;
        session->State = ssBusy;
        session->Wake.notify_one();
        return true;
    }
    return false;
}

void TDownloadSessions::OpenFor(size_t Waiting) {
    std::lock_guard lock(FLock);
    if (FRefused) return;
    size_t opening = static_cast<size_t>(
        std::count_if(FSessions.begin(), FSessions.end(), [](const auto& s) { return s->State == ssOpening; }));
    // With Waiting 3, one session opening, two sessions in all and MaxSessions 4, two more are
    // launched, stopping at four.
    for (; opening < Waiting && FSessions.size() < FMaxSessions; ++opening) Launch(nullptr);
}

size_t TDownloadSessions::InFlight() const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(
        std::count_if(FSessions.begin(), FSessions.end(), [](const auto& s) { return s->State == ssBusy; }));
}

size_t TDownloadSessions::Usable() const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(
        std::count_if(FSessions.begin(), FSessions.end(), [](const auto& s) { return s->State != ssGone; }));
}

std::vector<TFinishedDownload> TDownloadSessions::Wait(std::chrono::milliseconds Limit) {
    std::unique_lock lock(FLock);
    // Returns early once a change is flagged, otherwise after Limit; the flag is cleared so the
    // next call waits again.
    FNews.wait_for(lock, Limit, [this] { return FChanged; });
    FChanged = false;
    std::vector<TFinishedDownload> ended(FFinished.begin(), FFinished.end());
    FFinished.clear();
    return ended;
}

std::optional<int> TDownloadSessions::InFlightPercent() const {
    int64_t done = 0;
    int64_t total = 0;
    std::lock_guard lock(FLock);
    for (const auto& session : FSessions) {
        const int64_t size = session->FileSize.load();
        if (session->State != ssBusy || size <= 0) continue;
        total += size;
        // The component's count takes in the commands and replies too.
        done += std::clamp<int64_t>(session->BytesDone.load(), 0, size);
    }
    if (total == 0) return std::nullopt;
    // 250 of 1000 and 1500 of 3000 give 1750 of 4000, which is 44 percent.
    return static_cast<int>(std::llround(100.0 * static_cast<double>(done) / static_cast<double>(total)));
}

void TDownloadSessions::Serve(TSession& Session, TSimpleFTP* Borrowed) {
    const TScopedWaitCancel cancellable(Session.Cancel);
    std::unique_ptr<TSimpleFTP> own;
    if (!Borrowed) {
        // Login runs without the lock, so other sessions and the owner keep going meanwhile.
        own = OpenSession();
        if (!own) {
            std::lock_guard lock(FLock);
            Session.State = ssGone;
            // FRefused stops OpenFor from launching any further session.
            FRefused = true;
            FChanged = true;
            FNews.notify_one();
            return;
        }
    }
    Work(Session, Borrowed ? *Borrowed : *own);
    // An extra session ends here, on its own thread: QUIT, then the handles closed.
}

std::unique_ptr<TSimpleFTP> TDownloadSessions::OpenSession() const {
    auto ftp = std::make_unique<TSimpleFTP>();
    ftp->HostName = FSettings.HostName;
    ftp->Port = FSettings.Port;
    ftp->UserName = FSettings.UserName;
    ftp->Password = FSettings.Password;
    ftp->ConnectFlags = FSettings.ConnectFlags;
    ftp->SetConnectTimeout(FSettings.Timeout);
    ftp->SetLowSpeedLimit(FSettings.LowSpeedLimit);
    ftp->SetLowSpeedTime(FSettings.LowSpeedTime);
    if (!ftp->Connect()) return nullptr;
    // An empty Folder skips the directory change; on a failure the new component is dropped here.
    if (!FSettings.Folder.empty() && !ftp->ChangeDir(FSettings.Folder)) return nullptr;
    return ftp;
}

void TDownloadSessions::Work(TSession& Session, TSimpleFTP& Ftp) {
    Ftp.LocalDir = FSettings.LocalDir;
    Ftp.OnTransferProgress = [&Session](TSimpleFTP*, const TFTPProgressInfo& Info) {
        Session.FileSize.store(Info.FileSize);
        Session.BytesDone.store(Info.BytesDone);
    };
    std::unique_lock lock(FLock);
    // Only an extra session announces itself; the borrowed one starts idle.
    if (Session.State == ssOpening) {
        Session.State = ssIdle;
        FChanged = true;
        FNews.notify_one();
    }
    for (;;) {
        // Stop is tested first, so a session given a name and stopped at once ends without
        // downloading it.
        Session.Wake.wait(lock, [&Session] { return Session.Stop || !Session.Name.empty(); });
        if (Session.Stop) break;
        const std::string name = Session.Name;
        // The lock is released for the transfer so Start, Wait and the counters are not held up.
        lock.unlock();
        bool fetched = false;
        bool lost = false;
        try {
            fetched = Ftp.GetFile(name);
            // A failure with the connection still up is the archive's own; one without it loses
            // the session.
            lost = !fetched && Ftp.State() != wsConnected;
        } catch (const std::exception&) {
            // Nothing may leave a thread: the archive fails, and the session, in an
            // unknown state, goes.
            lost = true;
        }
        lock.lock();
        FFinished.push_back({name, fetched, lost});
        Session.Name.clear();
        Session.State = lost ? ssGone : ssIdle;
        FChanged = true;
        FNews.notify_one();
        if (lost) break;
    }
    lock.unlock();
    // The callback refers to Session, so it is removed before the borrowed component goes back to
    // its owner.
    Ftp.OnTransferProgress = nullptr;
}

}  // namespace vrln
