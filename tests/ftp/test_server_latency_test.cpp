// The test server's stand-ins for a distant or crowded server (ftpd.py --latency and
// --max-per-address), which the benchmarks rely on: a bare socket client checks what a
// client on a real link would see. Time is only checked from below (nothing comes early)
// and through the order of replies, so a slow machine cannot fail these tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testkit::FtpServer;

constexpr int kLatencyMs = 300;
constexpr milliseconds kLatency{kLatencyMs};
constexpr int kWaitLimitMs = 20000;  // only against a hang: no verdict depends on it

sockaddr_in Loopback(int Port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket connected to 127.0.0.1:Port.
int ConnectTo(int Port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(Port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    return fd;
}

// A socket listening on 127.0.0.1:Port.
int ListenOn(int Port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(Port);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)) {
        ::close(fd);
        throw std::runtime_error("cannot listen");
    }
    return fd;
}

// Owns one socket; reads a connection line by line or in chunks.
class RawConnection {
public:
    explicit RawConnection(int Fd) : FFd(Fd) {
        if (FFd < 0) throw std::runtime_error("no socket");
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { ::close(FFd); }

    void Send(const std::string& Text) {
        if (::send(FFd, Text.data(), Text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Text.size()))
            throw std::runtime_error("send failed");
    }
    // The next line without its CR LF; empty when the peer closed or nothing came.
    std::string ReadLine() {
        size_t end;
        while ((end = FPending.find("\r\n")) == std::string::npos)
            if (!Receive(kWaitLimitMs)) return {};
        std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 2);
        return line;
    }
    // Whatever has arrived by now, without waiting.
    std::string Arrived() {
        while (Receive(0)) {
        }
        return std::exchange(FPending, {});
    }
    // Waits for the first bytes (data connection); false if none came.
    bool AwaitBytes() { return !FPending.empty() || Receive(kWaitLimitMs); }
    // The next connection to this listening socket.
    int Accept() {
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, kWaitLimitMs) != 1) throw std::runtime_error("nothing connected");
        return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Everything until the peer closes.
    std::string ReadToEnd() {
        while (Receive(kWaitLimitMs)) {
        }
        return std::exchange(FPending, {});
    }

private:
    bool Receive(int TimeoutMs) {
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, TimeoutMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        FPending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int FFd;
    std::string FPending;
};

milliseconds Since(Clock::time_point Start) { return std::chrono::duration_cast<milliseconds>(Clock::now() - Start); }

// Logs in anonymously and asks for binary transfers.
void LogIn(RawConnection& Control) {
    ASSERT_EQ(Control.ReadLine().substr(0, 3), "220");
    Control.Send("USER anonymous\r\nPASS guest@\r\nTYPE I\r\n");
    EXPECT_EQ(Control.ReadLine().substr(0, 3), "331");
    EXPECT_EQ(Control.ReadLine().substr(0, 3), "230");
    EXPECT_EQ(Control.ReadLine().substr(0, 3), "200");
}

class TestServerLatency : public ::testing::Test {
protected:
    ftptest::ServedFiles Files;
    FtpServer Server{Files.Root(), ftptest::With([](auto& o) { o.LatencyMs = kLatencyMs; })};
};

TEST_F(TestServerLatency, GreetingTakesTheHandshakeAndOneWay) {
    auto start = Clock::now();
    RawConnection control(ConnectTo(Server.Port()));
    EXPECT_EQ(control.ReadLine().substr(0, 3), "220");
    EXPECT_GE(Since(start), 2 * kLatency);
}

// Three commands sent at once are answered together after one delay, each from its own
// arrival. A fourth command sent on another session once the first reply is in comes
// due one delay later than the three; a server that answered each command one delay
// after the previous reply would answer it before the third.
TEST_F(TestServerLatency, CommandsSentTogetherCostOneDelay) {
    RawConnection first(ConnectTo(Server.Port())), second(ConnectTo(Server.Port()));
    ASSERT_EQ(first.ReadLine().substr(0, 3), "220");
    ASSERT_EQ(second.ReadLine().substr(0, 3), "220");

    auto sent = Clock::now();
    first.Send("NOOP\r\nNOOP\r\nNOOP\r\n");
    EXPECT_EQ(first.ReadLine().substr(0, 3), "200");
    EXPECT_GE(Since(sent), kLatency);

    auto alone = Clock::now();
    second.Send("NOOP\r\n");
    EXPECT_EQ(second.ReadLine().substr(0, 3), "200");
    EXPECT_GE(Since(alone), kLatency);
    std::string rest = first.Arrived();
    EXPECT_EQ(rest.find("200 "), 0u) << rest;
    EXPECT_NE(rest.find("\r\n200 "), std::string::npos) << rest;
}

// What a download gave: the data, and when its first bytes came.
struct Received {
    std::string Data;
    Clock::time_point FirstData;
};

// Downloads /pub/a.zip over a logged-in session, in passive or active mode; no data when
// a step fails.
Received Download(RawConnection& Control, bool Passive) {
    Received got;
    std::unique_ptr<RawConnection> channel;
    if (Passive) {
        Control.Send("EPSV\r\n");
        std::string reply = Control.ReadLine();
        size_t port = reply.find("|||");
        if (reply.compare(0, 3, "229") != 0 || port == std::string::npos) {
            ADD_FAILURE() << "EPSV: " << reply;
            return got;
        }
        channel = std::make_unique<RawConnection>(ConnectTo(std::stoi(reply.substr(port + 3))));
    } else {
        int port = testkit::UnusedPort();
        RawConnection listening(ListenOn(port));
        Control.Send("EPRT |1|127.0.0.1|" + std::to_string(port) + "|\r\n");
        std::string reply = Control.ReadLine();
        if (reply.compare(0, 3, "200") != 0) {
            ADD_FAILURE() << "EPRT: " << reply;
            return got;
        }
        channel = std::make_unique<RawConnection>(listening.Accept());
    }
    Control.Send("RETR /pub/a.zip\r\n");
    if (!channel->AwaitBytes()) {
        ADD_FAILURE() << "no data came";
        return got;
    }
    got.FirstData = Clock::now();
    got.Data = channel->ReadToEnd();
    EXPECT_EQ(Control.ReadLine()[0], '1');  // 150, or 125 on the open active connection
    EXPECT_EQ(Control.ReadLine().substr(0, 3), "226");
    return got;
}

// A download costs three delays from the first command that prepares it, in both modes,
// as over a real link: passive, EPSV's reply, then the data connection's handshake and
// the way of the first data; active, EPRT's reply once the server has connected (one
// delay for the command, one for the connection), then RETR's.
TEST_F(TestServerLatency, DownloadCostsThreeDelaysInBothModes) {
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        RawConnection control(ConnectTo(Server.Port()));
        LogIn(control);
        auto prepared = Clock::now();
        Received got = Download(control, passive);
        EXPECT_EQ(got.Data, ftptest::Pattern(1000, 1));
        EXPECT_GE(got.FirstData - prepared, 3 * kLatency);
    }
}

// The data channels that wait close for good: the server refuses sessions once it holds
// 256 sockets, which a leak of one per transfer reaches within a few hundred downloads.
TEST(TestServerLatencyChannels, ManyDownloadsLeaveNoSocketBehind) {
    ftptest::ServedFiles files;
    FtpServer server(files.Root(), ftptest::With([](auto& o) { o.LatencyMs = 1; }));
    RawConnection control(ConnectTo(server.Port()));
    LogIn(control);
    for (int round = 0; round < 300; ++round)
        for (bool passive : {true, false})
            ASSERT_EQ(Download(control, passive).Data, ftptest::Pattern(1000, 1))
                << round << (passive ? " passive" : " active");
    RawConnection late(ConnectTo(server.Port()));
    EXPECT_EQ(late.ReadLine().substr(0, 3), "220");
}

TEST(TestServerLimits, ConnectionsPastTheLimitPerAddressGet421) {
    ftptest::ServedFiles files;
    FtpServer server(files.Root(), ftptest::With([](auto& o) { o.MaxPerAddress = 2; }));
    RawConnection first(ConnectTo(server.Port())), second(ConnectTo(server.Port()));
    EXPECT_EQ(first.ReadLine().substr(0, 3), "220");
    EXPECT_EQ(second.ReadLine().substr(0, 3), "220");
    {
        RawConnection third(ConnectTo(server.Port()));
        EXPECT_EQ(third.ReadLine().substr(0, 3), "421");
    }
    // Once a session ends its place is free again (the server may see the close after
    // the next connection, so it is asked a few times).
    first.Send("QUIT\r\n");
    EXPECT_EQ(first.ReadLine().substr(0, 3), "221");
    std::string greeting;
    for (int attempt = 0; attempt < 50 && greeting.substr(0, 3) != "220"; ++attempt) {
        RawConnection again(ConnectTo(server.Port()));
        greeting = again.ReadLine();
    }
    EXPECT_EQ(greeting.substr(0, 3), "220");
}

}  // namespace
}  // namespace vrln
