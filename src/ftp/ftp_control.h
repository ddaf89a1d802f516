// One FTP control connection: login, commands and their (multi-line) replies, and
// data transfers over passive (EPSV, else PASV) or active (EPRT, else PORT) data
// connections, optionally through an HTTP proxy. Every command sent and every reply
// or data block received is reported to the status sink with its byte count.
//
// A hostile server cannot hold a call for ever: a reply line longer than
// MaxReplyLine, a reply longer than 1 MiB or more than MaxPreliminaryReplies "1xx"
// replies before the final one fail with ERROR_INTERNET_INTERNAL_ERROR, and replies
// and data that come in below the low-speed limit fail with ERROR_INTERNET_TIMEOUT.
//
// A failure while a command is in flight (time-out, lost connection, an exception
// from the status sink) leaves the dialogue in an unknown state, so the control
// connection is closed then and every later call fails with 12030.
#pragma once

#include "ftp/ftp_proxy.h"
#include "ftp/ftp_reply.h"
#include "ftp/ftp_socket.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrln {

inline constexpr int MaxPreliminaryReplies = 16;

// Receives every status notification of the connection.
using StatusSink = std::function<void(DWORD Status, void* Information, DWORD Length)>;
// Receives every block of data of a transfer.
using DataSink = std::function<void(const char* Data, size_t Length)>;

// What the server has shown it does not support, learnt on the way (NoEpsv also
// when an EPSV answer gave no usable port).
struct FtpFeatures {
    bool NoEpsv = false;
    bool NoEprt = false;
    bool NoMlsd = false;
    bool NoMlst = false;
    bool NoSize = false;
};

struct FtpEndpoint {
    std::string Host;
    unsigned Port = 21;
    std::optional<ProxyServer> Proxy;
};

class FtpControl {
public:
    explicit FtpControl(StatusSink Notify) : FNotify(std::move(Notify)) {}

    // Connects (Attempts addresses at most) and logs in. Throws 12007, 12029, 12002,
    // 12013 (user name refused) or 12015 (password or login refused).
    void Open(const FtpEndpoint& Endpoint, const std::string& UserName, const std::string& Password, int TimeoutMs,
              unsigned Attempts);
    // The greeting followed by the login's final reply.
    const std::string& LoginText() const { return FLoginText; }

    void SetTimeout(int TimeoutMs) { FTimeoutMs = TimeoutMs; }
    void SetLowSpeed(SpeedFloor Limit) { FLowSpeed = Limit; }
    void SetPassive(bool Passive) { FPassive = Passive; }
    bool Usable() const { return FSocket.Valid(); }
    FtpFeatures& Features() { return FFeatures; }
    // Counts commands sent, so that a caller can tell whether anything happened in between.
    std::uint64_t CommandsSent() const { return FCommandsSent; }

    // Sends one command (refused with ERROR_INVALID_PARAMETER when it holds CR or LF)
    // and returns its final reply.
    FtpReply Command(const std::string& Line);
    // 'I' or 'A'; sends TYPE only when the type changes.
    void EnsureType(char Type);
    // Runs a data command (RETR, LIST, MLSD): every block goes to Sink, and the final
    // reply is returned. A refusal, of the command or of the data connection set-up,
    // comes back as that reply without data.
    FtpReply Transfer(const std::string& Line, const DataSink& Sink);
    // The preliminary (1xx) reply of the last transfer, empty when there was none.
    const std::string& OpeningText() const { return FOpening; }
    // QUIT and close, quietly; the connection is unusable afterwards.
    void Quit();

private:
    void Send(const std::string& Line);
    FtpReply ReadReply();
    // The final reply after any preliminary ones (First, when given, already read).
    FtpReply FinalReply(FtpReply First);
    std::string ReadLine(LowSpeedGuard& Speed);
    std::optional<Socket> OpenPassive(FtpReply& Refusal);
    std::optional<Socket> OpenActive(FtpReply& Refusal);
    Socket ConnectVia(const std::string& Host, unsigned Port, const SocketAddress* Direct);
    void Receive(Socket& Data, const DataSink& Sink);
    void NotifyCount(DWORD Status, size_t Count);

    template <class Step>
    auto Guarded(Step&& Run) -> decltype(Run());

    StatusSink FNotify;
    FtpEndpoint FEndpoint;
    Socket FSocket;
    SocketAddress FPeer;
    int FTimeoutMs = 60000;
    SpeedFloor FLowSpeed;
    bool FPassive = false;
    bool FInFlight = false;
    char FType = 0;
    FtpFeatures FFeatures;
    std::uint64_t FCommandsSent = 0;
    std::string FLoginText;
    std::string FOpening;
    std::string FInput;  // received control bytes not yet consumed
    std::vector<char> FBuffer;
};

// The last server reply of this thread, as InternetGetLastResponseInfoA returns it.
void SetLastResponse(std::string Text);
const std::string& LastResponse();

}  // namespace vrln
