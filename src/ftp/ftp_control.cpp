#include "ftp/ftp_control.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace vrln {

namespace {

constexpr size_t MaxReplyBytes = 1 << 20;  // a server that never ends its reply is broken
constexpr size_t DataBlock = 128 * 1024;

thread_local std::string LastReplyText;

bool StartsWithCode(const std::string& Line) {
    return Line.size() >= 3 && std::isdigit(static_cast<unsigned char>(Line[0])) &&
           std::isdigit(static_cast<unsigned char>(Line[1])) && std::isdigit(static_cast<unsigned char>(Line[2]));
}

// Port of "229 Entering Extended Passive Mode (|||port|)".
std::optional<unsigned> EpsvPort(const std::string& Text) {
    size_t open = Text.find('(');
    if (open == std::string::npos || open + 4 >= Text.size()) return std::nullopt;
    char d = Text[open + 1];
    unsigned port = 0;
    char close[2] = {};
    std::string format = std::string("(") + d + d + d + "%u" + d + "%1[)]";
    if (std::sscanf(Text.c_str() + open, format.c_str(), &port, close) != 2 || port == 0 || port > 65535)
        return std::nullopt;
    return port;
}

// Port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; the address is not used.
std::optional<unsigned> PasvPort(const std::string& Text) {
    for (size_t i = 4; i < Text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(Text[i]))) continue;
        unsigned h[4], p1, p2;
        if (std::sscanf(Text.c_str() + i, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p1, &p2) != 6) return std::nullopt;
        if (p1 > 255 || p2 > 255 || p1 * 256 + p2 == 0) return std::nullopt;
        return p1 * 256 + p2;
    }
    return std::nullopt;
}

SocketAddress WithPort(SocketAddress Address, unsigned Port) {
    if (Address.Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&Address.Storage)->sin_port = htons(static_cast<uint16_t>(Port));
    else reinterpret_cast<sockaddr_in6*>(&Address.Storage)->sin6_port = htons(static_cast<uint16_t>(Port));
    return Address;
}

}  // namespace

void SetLastResponse(std::string Text) { LastReplyText = std::move(Text); }
const std::string& LastResponse() { return LastReplyText; }

template <class Step>
auto FtpControl::Guarded(Step&& Run) -> decltype(Run()) {
    if (!FSocket.Valid()) Fail(ERROR_INTERNET_CONNECTION_ABORTED, "the control connection is closed");
    try {
        return Run();
    } catch (...) {
        if (FInFlight) FSocket.Close();
        FInFlight = false;
        throw;
    }
}

void FtpControl::NotifyCount(DWORD Status, size_t Count) {
    DWORD count = static_cast<DWORD>(Count);
    if (FNotify) FNotify(Status, &count, sizeof count);
}

void FtpControl::Open(const FtpEndpoint& Endpoint, const std::string& UserName, const std::string& Password,
                      int TimeoutMs, unsigned Attempts) {
    FEndpoint = Endpoint;
    FTimeoutMs = TimeoutMs;
    auto text = [this](DWORD Status) {
        return [this, Status](const std::string& Text) {
            if (FNotify) FNotify(Status, const_cast<char*>(Text.c_str()), static_cast<DWORD>(Text.size() + 1));
        };
    };
    ConnectEvents events{text(INTERNET_STATUS_RESOLVING_NAME), text(INTERNET_STATUS_NAME_RESOLVED),
                         text(INTERNET_STATUS_CONNECTING_TO_SERVER)};
    if (Endpoint.Proxy) {
        FSocket = ConnectTcp(Endpoint.Proxy->Host, Endpoint.Proxy->Port, TimeoutMs, Attempts, events);
        OpenTunnel(FSocket, Endpoint.Host, Endpoint.Port, TimeoutMs);
    } else {
        FSocket = ConnectTcp(Endpoint.Host, Endpoint.Port, TimeoutMs, Attempts, events);
    }
    FPeer = FSocket.Peer();

    FInFlight = true;  // the greeting is owed to us
    FtpReply greeting = Guarded([this] { return FinalReply(ReadReply()); });
    FInFlight = false;
    if (!greeting.Positive()) Fail(ERROR_INTERNET_CANNOT_CONNECT, "the server refused the session");

    FtpReply login = Command("USER " + (UserName.empty() ? std::string("anonymous") : UserName));
    if (login.Code == 331 || login.Code == 332) {
        login = Command("PASS " + Password);
        if (!login.Positive()) Fail(ERROR_INTERNET_LOGIN_FAILURE, "login refused");
    } else if (!login.Positive()) {
        Fail(ERROR_INTERNET_INCORRECT_USER_NAME, "user name refused");
    }
    FLoginText = greeting.Text + login.Text;
    SetLastResponse(FLoginText);
    std::string address = FPeer.NumericHost();
    if (FNotify) FNotify(INTERNET_STATUS_CONNECTED_TO_SERVER, address.data(), static_cast<DWORD>(address.size() + 1));
}

void FtpControl::Send(const std::string& Line) {
    if (Line.find_first_of("\r\n") != std::string::npos)
        Fail(ERROR_INVALID_PARAMETER, "a command argument holds a line break");
    std::string wire = Line + "\r\n";
    FInFlight = true;
    FSocket.SendAll(wire.data(), wire.size(), FTimeoutMs);
    ++FCommandsSent;
    NotifyCount(INTERNET_STATUS_REQUEST_SENT, wire.size());
}

std::string FtpControl::ReadLine(LowSpeedGuard& Speed) {
    size_t searched = 0;
    for (;;) {
        size_t end = FInput.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = FInput.substr(0, end + 1);
            FInput.erase(0, end + 1);
            return line;
        }
        searched = FInput.size();
        if (FInput.size() > MaxReplyLine) Fail(ERROR_INTERNET_INTERNAL_ERROR, "reply line too long");
        char buffer[4096];
        size_t n = FSocket.Receive(buffer, sizeof buffer, FTimeoutMs, &Speed);
        if (n == 0) Fail(ERROR_INTERNET_CONNECTION_ABORTED, "the server closed the connection");
        FInput.append(buffer, n);
    }
}

FtpReply FtpControl::ReadReply() {
    FtpReply reply;
    size_t bytes = 0;
    std::string first;
    LowSpeedGuard speed(FLowSpeed);
    for (;;) {
        std::string line = ReadLine(speed);
        bytes += line.size();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (reply.Text.size() > MaxReplyBytes) Fail(ERROR_INTERNET_INTERNAL_ERROR, "reply too long");
        reply.Text += line + "\r\n";
        if (first.empty()) {
            if (!StartsWithCode(line)) Fail(ERROR_INTERNET_INTERNAL_ERROR, "not an FTP reply: " + line);
            first = line;
            if (line.size() == 3 || line[3] != '-') break;
        } else if (line.size() >= 4 && line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ') {
            break;
        } else if (line.size() == 3 && line == first.substr(0, 3)) {
            break;
        }
    }
    reply.Code = std::stoi(first.substr(0, 3));
    if (!reply.Preliminary()) FInFlight = false;
    SetLastResponse(reply.Text);
    NotifyCount(INTERNET_STATUS_RESPONSE_RECEIVED, bytes);
    return reply;
}

FtpReply FtpControl::FinalReply(FtpReply First) {
    for (int preliminary = 0; First.Preliminary(); First = ReadReply())
        if (++preliminary > MaxPreliminaryReplies) Fail(ERROR_INTERNET_INTERNAL_ERROR, "too many preliminary replies");
    return First;
}

FtpReply FtpControl::Command(const std::string& Line) {
    return Guarded([&] {
        Send(Line);
        return FinalReply(ReadReply());
    });
}

void FtpControl::EnsureType(char Type) {
    if (FType == Type) return;
    FtpReply r = Command(std::string("TYPE ") + Type);
    if (!r.Positive()) Fail(ERROR_INTERNET_EXTENDED_ERROR, "TYPE refused");
    FType = Type;
}

Socket FtpControl::ConnectVia(const std::string& Host, unsigned Port, const SocketAddress* Direct) {
    if (!FEndpoint.Proxy) return ConnectTo(*Direct, FTimeoutMs);
    Socket s = ConnectTcp(FEndpoint.Proxy->Host, FEndpoint.Proxy->Port, FTimeoutMs, 1, {});
    OpenTunnel(s, Host, Port, FTimeoutMs);
    return s;
}

std::optional<Socket> FtpControl::OpenPassive(FtpReply& Refusal) {
    std::optional<unsigned> port;
    if (!FFeatures.NoEpsv) {
        FtpReply r = Command("EPSV");
        if (r.Code == 229) port = EpsvPort(r.Text);
        else if (r.Unsupported()) FFeatures.NoEpsv = true;
        else return Refusal = r, std::nullopt;
        // A server whose EPSV gives no usable port will not mend within a session:
        // PASV from now on saves a round trip per transfer.
        if (!port && FPeer.Family() == AF_INET) FFeatures.NoEpsv = true;
    }
    if (!port && FPeer.Family() == AF_INET) {
        FtpReply r = Command("PASV");
        if (r.Code == 227) port = PasvPort(r.Text);
        if (!port) return Refusal = r, std::nullopt;
    }
    if (!port) Fail(ERROR_INTERNET_EXTENDED_ERROR, "no passive data port");
    SocketAddress direct = WithPort(FPeer, *port);
    return ConnectVia(FEndpoint.Host, *port, &direct);
}

std::optional<Socket> FtpControl::OpenActive(FtpReply& Refusal) {
    SocketAddress local = FSocket.Local();
    Socket listener = ListenOn(local);
    SocketAddress bound = listener.Local();
    std::string host = bound.NumericHost();
    unsigned port = bound.Port();
    bool v4 = bound.Family() == AF_INET;
    if (!FFeatures.NoEprt) {
        FtpReply r = Command("EPRT |" + std::string(v4 ? "1" : "2") + "|" + host + "|" + std::to_string(port) + "|");
        if (r.Positive()) return listener;
        if (!r.Unsupported() || !v4) return Refusal = r, std::nullopt;
        FFeatures.NoEprt = true;
    }
    std::string numbers = host;
    for (char& c : numbers)
        if (c == '.') c = ',';
    FtpReply r = Command("PORT " + numbers + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
    if (!r.Positive()) return Refusal = r, std::nullopt;
    return listener;
}

void FtpControl::Receive(Socket& Data, const DataSink& Sink) {
    if (FBuffer.empty()) FBuffer.resize(DataBlock);
    LowSpeedGuard speed(FLowSpeed);
    for (;;) {
        size_t n = Data.Receive(FBuffer.data(), FBuffer.size(), FTimeoutMs, &speed);
        if (n == 0) break;
        Sink(FBuffer.data(), n);
        NotifyCount(INTERNET_STATUS_RESPONSE_RECEIVED, n);
    }
}

FtpReply FtpControl::Transfer(const std::string& Line, const DataSink& Sink) {
    FtpReply refusal;
    FOpening.clear();
    // Through a proxy only the server's data port can be reached: always passive.
    bool passive = FPassive || FEndpoint.Proxy.has_value();
    std::optional<Socket> channel = passive ? OpenPassive(refusal) : OpenActive(refusal);
    if (!channel) return refusal;
    return Guarded([&] {
        Send(Line);
        FtpReply r = ReadReply();
        if (r.Code >= 300) return r;
        if (r.Preliminary()) FOpening = r.Text;
        Socket data = passive ? std::move(*channel) : AcceptFrom(*channel, FPeer, FTimeoutMs);
        channel.reset();
        Receive(data, Sink);
        data.Close();
        return FinalReply(r);
    });
}

void FtpControl::Quit() {
    if (!FSocket.Valid()) return;
    struct Closer {
        Socket& Target;
        ~Closer() { Target.Close(); }
    } closer{FSocket};
    try {
        Command("QUIT");
    } catch (const InternetFailure&) {
        // Closing anyway: a server that is gone cannot be told.
    }
}

}  // namespace vrln
