// TCP sockets of the FTP client: non-blocking descriptors whose every wait goes through
// poll with the connection's time-out, with TCP_NODELAY since FTP talks in small
// command/reply exchanges. Failures throw InternetFailure with the library's codes.
#pragma once

#include "ftp/internet_failure.h"
#include "ftp/low_speed.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/socket.h>

namespace vrln {

// A socket address with its length, printable as a numeric host.
struct SocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    std::string NumericHost() const;
    unsigned Port() const;
    bool SameHost(const SocketAddress& Other) const;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int Fd) : FFd(Fd) {}
    Socket(Socket&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
    Socket& operator=(Socket&& Other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    bool Valid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    void Close();

    // Sends everything or throws (time-out 12002, broken connection 12030).
    void SendAll(const char* Data, size_t Length, int TimeoutMs);
    // Some bytes, or 0 at the end of the stream; throws on time-out or error, and
    // when Speed (if given) finds the bytes coming too slowly.
    size_t Receive(char* Buffer, size_t Capacity, int TimeoutMs, LowSpeedGuard* Speed = nullptr);

    SocketAddress Local() const;
    SocketAddress Peer() const;

private:
    int FFd = -1;
};

// Hooks for the notifications around name resolution and connection attempts.
struct ConnectEvents {
    std::function<void(const std::string& Name)> Resolving;
    std::function<void(const std::string& Address)> Resolved;
    std::function<void(const std::string& Address)> Connecting;
};

// Resolves Host and connects to the first Attempts addresses in turn, each once
// (at least one). Throws 12007 when the name does not resolve, 12002 when the last
// attempt timed out, 12029 otherwise.
Socket ConnectTcp(const std::string& Host, unsigned Port, int TimeoutMs, unsigned Attempts,
                  const ConnectEvents& Events);
// Connects to one known address (a passive data connection).
Socket ConnectTo(const SocketAddress& Address, int TimeoutMs);

// A listening socket on Local's host and a free port (active data connections).
Socket ListenOn(const SocketAddress& Local);
// Waits for a connection from a peer on the same host as Expected; others are refused.
Socket AcceptFrom(const Socket& Listener, const SocketAddress& Expected, int TimeoutMs);

}  // namespace vrln
