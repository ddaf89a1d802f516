/*
 * Provides non-blocking TCP sockets for the control and data connections, with every wait done by
 * poll under a millisecond time-out. Each wait also watches the thread's cancel descriptor, so a
 * cancelled wait fails with ERROR_INTERNET_OPERATION_CANCELLED. ConnectTcp resolves a name and
 * tries its addresses in turn. ConnectTo dials a known address for passive transfers. ListenOn and
 * AcceptFrom serve active transfers and accept only the expected host. Socket owns its descriptor,
 * closes it on destruction and passes it on by move.
 */
#include "ftp/ftp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "ftp/wait_cancel.h"

namespace vrln {

namespace {

// Waits for Events on Fd; false on time-out. Throws when the thread's waits are
// cancelled (wait_cancel.h).
bool WaitFor(int fd, short events, int timeoutMs) {
    // A negative cancel descriptor leaves only the socket to poll. The cancel check comes before
    // the result, so cancellation wins even when the socket is ready.
    pollfd p[2] = {{fd, events, 0}, {CurrentWaitCancelFd(), POLLIN, 0}};
    const nfds_t count = p[1].fd >= 0 ? 2 : 1;
    for (;;) {
        int n = ::poll(p, count, timeoutMs);
        if (count == 2 && p[1].revents != 0) Fail(ERROR_INTERNET_OPERATION_CANCELLED, "the wait was cancelled");
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) Fail(ERROR_INTERNET_INTERNAL_ERROR, std::string("poll: ") + std::strerror(errno));
    }
}

int NewSocket(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail(ERROR_INTERNET_INTERNAL_ERROR, std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Non-blocking connect bounded by the time-out; returns 0 or the errno (ETIMEDOUT on time-out).
int TryConnect(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (::connect(fd, address, length) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    // When the socket turns writable the attempt has ended, and SO_ERROR holds 0 or the reason it
    // failed.
    if (!WaitFor(fd, POLLOUT, timeoutMs)) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

SocketAddress AddressOf(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    std::memcpy(&a.Storage, address, length);
    a.Length = length;
    return a;
}

}  // namespace

std::string SocketAddress::NumericHost() const {
    char host[NI_MAXHOST] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&Storage), Length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    return host;
}

unsigned SocketAddress::Port() const {
    if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
    if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port);
    return 0;
}

// Compares addresses only, never ports. An IPv4 peer and an IPv4-mapped IPv6 address differ in
// family and so never match.
bool SocketAddress::SameHost(const SocketAddress& Other) const {
    if (Family() != Other.Family()) return false;
    if (Family() == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(&Storage)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&Other.Storage)->sin_addr.s_addr;
    if (Family() == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&Other.Storage)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

Socket& Socket::operator=(Socket&& Other) noexcept {
    if (this != &Other) {
        // Releases this socket's own descriptor first; a self-move changes nothing.
        Close();
        FFd = Other.FFd;
        Other.FFd = -1;
    }
    return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void Socket::SendAll(const char* Data, size_t Length, int TimeoutMs) {
    while (Length > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a signal.
        ssize_t n = ::send(FFd, Data, Length, MSG_NOSIGNAL);
        if (n > 0) {
            Data += n;
            Length -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(FFd, POLLOUT, TimeoutMs)) Fail(ERROR_INTERNET_TIMEOUT, "send timed out");
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Fail(ERROR_INTERNET_CONNECTION_ABORTED, std::string("send: ") + std::strerror(errno));
        }
    }
}

// Returns 0 at end of stream. The idle deadline runs from the call's start, and a negative
// TimeoutMs waits without limit (-1 to poll).
size_t Socket::Receive(char* Buffer, size_t Capacity, int TimeoutMs, LowSpeedGuard* Speed) {
    using Clock = std::chrono::steady_clock;
    const auto idleEnd = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    for (;;) {
        ssize_t n = ::recv(FFd, Buffer, Capacity, 0);
        if (n >= 0) {
            if (Speed) Speed->Count(static_cast<size_t>(n));
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(ERROR_INTERNET_CONNECTION_ABORTED, std::string("recv: ") + std::strerror(errno));
        int idleLeft =
            TimeoutMs < 0
                ? -1
                : static_cast<int>(std::max<long long>(
                      0, std::chrono::duration_cast<std::chrono::milliseconds>(idleEnd - Clock::now()).count()));
        // Speed may shorten each wait below the idle time left. When such a wait ends with no
        // data, Speed->Check runs, and the loop goes on unless the idle deadline itself has
        // passed.
        if (WaitFor(FFd, POLLIN, Speed ? Speed->WaitLimit(idleLeft) : idleLeft)) continue;
        if (Speed) Speed->Check();
        if (TimeoutMs >= 0 && Clock::now() >= idleEnd) Fail(ERROR_INTERNET_TIMEOUT, "receive timed out");
    }
}

SocketAddress Socket::Local() const {
    SocketAddress a;
    a.Length = sizeof a.Storage;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a.Storage), &a.Length);
    return a;
}

SocketAddress Socket::Peer() const {
    SocketAddress a;
    a.Length = sizeof a.Storage;
    ::getpeername(FFd, reinterpret_cast<sockaddr*>(&a.Storage), &a.Length);
    return a;
}

Socket ConnectTcp(const std::string& Host, unsigned Port, int TimeoutMs, unsigned Attempts,
                  const ConnectEvents& Events) {
    if (Events.Resolving) Events.Resolving(Host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(Port);
    int rc = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
    // Retries only for not-found results; other resolver errors fail at once.
    if (rc == EAI_ADDRFAMILY || rc == EAI_NONAME || rc == EAI_NODATA) {
        // AI_ADDRCONFIG hides loopback-only families on hosts without a network.
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
    }
    if (rc != 0 || !found) Fail(ERROR_INTERNET_NAME_NOT_RESOLVED, "cannot resolve " + Host + ": " + gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    // Reports only the first resolved address.
    if (Events.Resolved) Events.Resolved(AddressOf(found->ai_addr, found->ai_addrlen).NumericHost());
    int last = ECONNREFUSED;
    unsigned tried = 0;
    // Tries up to Attempts addresses (at least one) in resolver order, each with the full
    // time-out; with Attempts 2 and three addresses, the third is never tried. A failed socket
    // closes when s leaves scope.
    for (addrinfo* a = found; a && tried < std::max(Attempts, 1u); a = a->ai_next, ++tried) {
        if (Events.Connecting) Events.Connecting(AddressOf(a->ai_addr, a->ai_addrlen).NumericHost());
        Socket s(NewSocket(a->ai_family));
        last = TryConnect(s.Fd(), a->ai_addr, a->ai_addrlen, TimeoutMs);
        if (last == 0) return s;
    }
    // Only the last attempt's error chooses between the time-out and the connect failure.
    if (last == ETIMEDOUT) Fail(ERROR_INTERNET_TIMEOUT, "connection to " + Host + " timed out");
    Fail(ERROR_INTERNET_CANNOT_CONNECT, "cannot connect to " + Host + ": " + std::strerror(last));
}

Socket ConnectTo(const SocketAddress& Address, int TimeoutMs) {
    Socket s(NewSocket(Address.Family()));
    int rc = TryConnect(s.Fd(), reinterpret_cast<const sockaddr*>(&Address.Storage), Address.Length, TimeoutMs);
    if (rc == ETIMEDOUT) Fail(ERROR_INTERNET_TIMEOUT, "data connection timed out");
    if (rc != 0) Fail(ERROR_INTERNET_CANNOT_CONNECT, std::string("data connection: ") + std::strerror(rc));
    return s;
}

Socket ListenOn(const SocketAddress& Local) {
    Socket s(NewSocket(Local.Family()));
    SocketAddress any = Local;
    // Port 0 lets the kernel choose a free port on the same local address; any family other than
    // AF_INET is treated as IPv6.
    if (any.Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&any.Storage)->sin_port = 0;
    else reinterpret_cast<sockaddr_in6*>(&any.Storage)->sin6_port = 0;
    if (::bind(s.Fd(), reinterpret_cast<const sockaddr*>(&any.Storage), any.Length) != 0 || ::listen(s.Fd(), 1) != 0)
        Fail(ERROR_INTERNET_INTERNAL_ERROR, std::string("listen: ") + std::strerror(errno));
    return s;
}

Socket AcceptFrom(const Socket& Listener, const SocketAddress& Expected, int TimeoutMs) {
    for (;;) {
        // Each new wait gets the full TimeoutMs again, so refused strangers extend the total wait.
        if (!WaitFor(Listener.Fd(), POLLIN, TimeoutMs))
            Fail(ERROR_INTERNET_TIMEOUT, "no data connection from the server");
        SocketAddress peer;
        peer.Length = sizeof peer.Storage;
        int fd = ::accept4(Listener.Fd(), reinterpret_cast<sockaddr*>(&peer.Storage), &peer.Length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            Fail(ERROR_INTERNET_INTERNAL_ERROR, std::string("accept: ") + std::strerror(errno));
        }
        Socket s(fd);
        // A connection from another host is closed as s goes out of scope, and waiting resumes.
        if (!peer.SameHost(Expected)) continue;  // only the server may feed our files
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
}

}  // namespace vrln
