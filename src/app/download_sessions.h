// TDownloadSessions: the FTP sessions of the download phase, each on a thread of its
// own, so that several archives come in at once while the user-interface thread keeps
// the windows answering.
//
// Who owns what:
//   - The user-interface thread owns this object and everything the user sees: it
//     decides which archive starts and when (Start, one at a time, after looking at
//     "Annuler"), reads the downloads that ended (Wait) and turns them into status
//     texts, record entries and steps of the bars. No session thread touches a widget,
//     a control model, the record or the temporary folder's listing.
//   - Each session's thread owns its TSimpleFTP for its whole life: extra sessions
//     are made, logged in, used and destroyed (QUIT) on their thread. The first
//     session is the run's own component, lent for the phase: the user-interface
//     thread does not touch it from the constructor until the destructor has joined
//     its thread. Notifications of a session run on its thread; the component's
//     Application().ProcessMessages() does nothing there (platform/application.h).
//   - What crosses threads: the archive a session is given and the downloads that
//     ended, under one lock; the bytes received by each session, as atomics.
//
// Sessions beyond the first are opened only for archives waiting for one (OpenFor),
// up to MaxSessions in all. A session the server refuses (too many connections, a
// login refused, a time-out) only ends that thread: no further one is opened, and the
// run goes on with the sessions it has. A session whose connection broke and could not
// be made again is gone; its archive comes back as SessionLost so that the run can
// give it to another session instead of counting it as missing.
//
// The destructor ends every session: those still being opened or downloading are
// cancelled (wait_cancel.h: their waits end at once), idle extra sessions say QUIT,
// and every thread is joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vrln {

class TSimpleFTP;

struct TFinishedDownload {
    std::string Name;
    bool Fetched = false;
    // The session's connection broke and could not be made again: the archive failed
    // for want of a session, not for itself.
    bool SessionLost = false;
};

class TDownloadSessions {
public:
    // First: the run's logged-in component; extra sessions log in as it did and change
    // to Folder (the folder as its server reported it). Archives go to LocalDir.
    TDownloadSessions(TSimpleFTP& First, std::string Folder, std::string LocalDir, int MaxSessions);
    ~TDownloadSessions();
    TDownloadSessions(const TDownloadSessions&) = delete;
    TDownloadSessions& operator=(const TDownloadSessions&) = delete;

    // A session is logged in and has nothing to do.
    bool HasIdle() const;
    // Gives Name to an idle session; false when none is idle.
    bool Start(const std::string& Name);
    // Opens sessions until as many are being opened as Waiting archives could use,
    // at most MaxSessions in all, none after a refusal.
    void OpenFor(size_t Waiting);
    // Downloads under way.
    size_t InFlight() const;
    // Sessions logged in or being opened: archives may still be given to them.
    size_t Usable() const;
    // Waits at most Limit for a download to end or a session to become ready or go;
    // returns the downloads that ended since the last call, in the order they ended.
    std::vector<TFinishedDownload> Wait(std::chrono::milliseconds Limit);
    // The share of the downloads under way already received, in percent; none when no
    // download under way knows its size.
    std::optional<int> InFlightPercent() const;

private:
    struct TSession;

    void Serve(TSession& Session, TSimpleFTP* Borrowed);
    // Logs Session's thread into the server; none when the server refused it.
    std::unique_ptr<TSimpleFTP> OpenSession() const;
    // Downloads what Session is given until it is stopped or its connection is gone.
    void Work(TSession& Session, TSimpleFTP& Ftp);
    void Launch(TSimpleFTP* Borrowed);

    // What an extra session needs to work as the first one does.
    struct TSessionSettings {
        std::string HostName;
        int32_t Port = 21;
        std::string UserName;
        std::string Password;
        uint32_t ConnectFlags = 0;
        uint32_t Timeout = 0;
        uint32_t LowSpeedLimit = 0;
        uint32_t LowSpeedTime = 0;
        std::string Folder;
        std::string LocalDir;
    };

    const TSessionSettings FSettings;
    const size_t FMaxSessions;
    mutable std::mutex FLock;
    std::condition_variable FNews;  // the user-interface thread waits on it
    bool FChanged = false;
    bool FRefused = false;
    std::deque<TFinishedDownload> FFinished;
    std::vector<std::unique_ptr<TSession>> FSessions;
};

}  // namespace vrln
