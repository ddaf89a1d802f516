/*
 * Runs one FTP control connection: Open connects (directly or through a proxy tunnel), reads the
 * greeting and logs in; Command sends a line and reads up to its final reply; Transfer opens a
 * data channel, sends the command, drains the data into a sink and reads the closing reply.
 * FInFlight records that a final reply is still owed, and Guarded closes the control socket when
 * an exception leaves one owed, since later replies would then be out of step.
 */
#include "ftp/ftp_control.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace vrln {

namespace {

constexpr size_t kDataBlock = 128 * 1024;

// thread_local: each thread reads the text of the last reply read on that same thread.
thread_local std::string LastReplyText;

SocketAddress WithPort(SocketAddress address, unsigned port) {
    if (address.Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.Storage)->sin_port = htons(static_cast<uint16_t>(port));
    else reinterpret_cast<sockaddr_in6*>(&address.Storage)->sin6_port = htons(static_cast<uint16_t>(port));
    return address;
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
    auto text = [this](DWORD status) {
        return [this, status](const std::string& text) {
            // Texts are handed over with their terminating zero, hence size + 1.
            if (FNotify) FNotify(status, const_cast<char*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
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

    // No command precedes the greeting, so FInFlight is set by hand; a failure while reading it
    // then closes the socket.
    FInFlight = true;  // the greeting is owed to us
    FtpReply greeting = Guarded([this] { return FinalReply(ReadReply()); });
    FInFlight = false;
    if (!greeting.Positive()) Fail(ERROR_INTERNET_CANNOT_CONNECT, "the server refused the session");

    FtpReply login = Command("USER " + (UserName.empty() ? std::string("anonymous") : UserName));
    // 331 or 332 asks for a password; any other positive reply to USER means the login needed
    // none.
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
    // A line break inside an argument would end the command early and start another one on the
    // wire.
    if (Line.find_first_of("\r\n") != std::string::npos)
        Fail(ERROR_INVALID_PARAMETER, "a command argument holds a line break");
    std::string wire = Line + "\r\n";
    FInFlight = true;
    FSocket.SendAll(wire.data(), wire.size(), FTimeoutMs);
    ++FCommandsSent;
    NotifyCount(INTERNET_STATUS_REQUEST_SENT, wire.size());
}

std::string FtpControl::ReadLine(LowSpeedGuard& Speed) {
    for (;;) {
        // FInput keeps the bytes read past a line for the next call, so a read that spans two
        // replies loses nothing.
        if (std::optional<std::string> line = TakeReplyLine(FInput)) return std::move(*line);
        char buffer[4096];
        size_t n = FSocket.Receive(buffer, sizeof buffer, FTimeoutMs, &Speed);
        if (n == 0) Fail(ERROR_INTERNET_CONNECTION_ABORTED, "the server closed the connection");
        FInput.append(buffer, n);
    }
}

FtpReply FtpControl::ReadReply() {
    FtpReplyBuilder builder;
    size_t bytes = 0;
    LowSpeedGuard speed(FLowSpeed);
    for (;;) {
        std::string line = ReadLine(speed);
        bytes += line.size();
        if (builder.Add(std::move(line))) break;
    }
    FtpReply reply = builder.Reply();
    // A 1xx reply leaves FInFlight set, because the final reply is still owed.
    if (!reply.Preliminary()) FInFlight = false;
    SetLastResponse(reply.Text);
    NotifyCount(INTERNET_STATUS_RESPONSE_RECEIVED, bytes);
    return reply;
}

FtpReply FtpControl::FinalReply(FtpReply First) {
    // Example: with MaxPreliminaryReplies at 2, two 1xx replies are skipped and a third one
    // reaches Fail.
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
    // Without a proxy Direct must point at an address; with one it goes unused, and a fresh tunnel
    // to Host:Port is opened with a single connect attempt.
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
    // PASV exists only for IPv4, so an IPv6 peer without an EPSV port reaches the failure below.
    if (!port && FPeer.Family() == AF_INET) {
        FtpReply r = Command("PASV");
        if (r.Code == 227) port = PasvPort(r.Text);
        if (!port) return Refusal = r, std::nullopt;
    }
    if (!port) Fail(ERROR_INTERNET_EXTENDED_ERROR, "no passive data port");
    // The data connection goes to the control peer's own address; only the port is taken from the
    // reply.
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
        // PORT carries IPv4 only, so an IPv6 refusal ends here, as does any refusal other than
        // "unsupported".
        if (!r.Unsupported() || !v4) return Refusal = r, std::nullopt;
        FFeatures.NoEprt = true;
    }
    std::string numbers = host;
    for (char& c : numbers)
        if (c == '.') c = ',';
    // Example: port 50000 ends the line with 195,80, after the host's dots have become commas, as
    // 195 × 256 + 80 = 50000.
    FtpReply r = Command("PORT " + numbers + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
    if (!r.Positive()) return Refusal = r, std::nullopt;
    return listener;
}

void FtpControl::Receive(Socket& Data, const DataSink& Sink) {
    // The 128 KiB buffer is allocated once and reused by later transfers.
    if (FBuffer.empty()) FBuffer.resize(kDataBlock);
    LowSpeedGuard speed(FLowSpeed);
    for (;;) {
        size_t n = Data.Receive(FBuffer.data(), FBuffer.size(), FTimeoutMs, &speed);
        // Zero bytes means the server closed the data connection, which marks the end of the data.
        if (n == 0) break;
        Sink(FBuffer.data(), n);
        NotifyCount(INTERNET_STATUS_RESPONSE_RECEIVED, n);
    }
}

FtpReply FtpControl::Transfer(const std::string& Line, const DataSink& Sink) {
    if (!FSocket.Valid()) Fail(ERROR_INTERNET_CONNECTION_ABORTED, "the control connection is closed");
    FtpReply refusal;
    // Cleared first, so the opening text of an earlier transfer is never reported for this one.
    FOpening.clear();
    // Through a proxy only the server's data port can be reached: always passive.
    bool passive = FPassive || FEndpoint.Proxy.has_value();
    std::optional<Socket> channel = passive ? OpenPassive(refusal) : OpenActive(refusal);
    if (!channel) return refusal;
    return Guarded([&] {
        Send(Line);
        FtpReply r = ReadReply();
        // A 3xx, 4xx or 5xx reply means no data will come; the unused channel is dropped along
        // with this scope.
        if (r.Code >= 300) return r;
        if (r.Preliminary()) FOpening = r.Text;
        // A passive channel is already connected; in active mode the server's connection is
        // accepted on the listener, which channel.reset then releases.
        Socket data = passive ? std::move(*channel) : AcceptFrom(*channel, FPeer, FTimeoutMs);
        channel.reset();
        Receive(data, Sink);
        data.Close();
        // Reads the closing reply; an r that is already final is returned as it is.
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
