// Real FTP servers for the tests, on 127.0.0.1 and a free port: pyftpdlib through our
// script tests/ftp/ftpd.py (which can imitate other servers and fail on purpose), and
// vsftpd in the foreground with tests/ftp/vsftpd.conf. The constructor returns once
// the server accepts connections; the destructor stops it by its process id.
//
// Both serve Root read-only to anonymous users. vsftpd runs as root and drops to its
// "ftp" user, so Root (and the folders above it) must be readable by everyone; the
// harness makes Root itself world-readable.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vrln::testkit {

struct PyFtpdOptions {
    // Names of ftpd.py's --quirk values: "no-mlsd", "no-mlst", "no-size", "no-epsv",
    // "no-eprt", "refuse-user", "refuse-login", "user-230", "multiline", "stall".
    std::vector<std::string> Quirks;
    std::vector<std::string> Users;  // "name:password", read-only on Root
    std::string Banner;              // greeting; "\n" separates lines; empty = default
    std::string MlsdText;            // native path of a file sent as every MLSD listing
    std::string ListText;            // native path of a file sent as every LIST listing
    long long CutAfter = -1;         // drop the connection after that many bytes of a download
    long long ShortAfter = -1;       // end every download after that many bytes, with 226
    long long StallAfter = -1;       // hang the whole server after that many bytes of a download
    long long EndlessAfter = -1;     // after that many bytes a download sends zeros without end
    std::string ListenAddress;       // empty = 127.0.0.1; "::1" for IPv6
    int PassiveFirst = 0;            // passive port range; 0 = any
    int PassiveLast = 0;
    // Writes "session opened", "QUIT received" and "session closed" lines to Log().
    bool LogSessions = false;
    // Writes "command NAME" to Log() for every command it carries out (see Commands()).
    bool LogCommands = false;
    // "COMMAND=KIND": that command fails in that way (kinds: garbage, endless, drip,
    // long-line, close, answer-then-close, dead-port, no-port, endless-preliminary;
    // see ftpd.py).
    std::vector<std::string> Faults;
    long long DripAfter = -1;     // after that many bytes a download sends one byte per DripInterval
    double DripInterval = 0.5;    // seconds, also between the bytes of a "drip" reply
    int FaultyTransfers = -1;     // only the first N downloads (or faulty commands) misbehave
    long long AnnounceSize = -1;  // RETR's opening reply announces that many bytes
    bool Threaded = false;        // one thread per session: a stalled session blocks no other
    // Stands in for a server that many milliseconds of round trip away (see ftpd.py's
    // --latency); 0 = none.
    int LatencyMs = 0;
    int MaxPerAddress = 0;  // connections past that many from one address get 421; 0 = no limit
    // Sessions beyond the first SessionLimit open at once are refused (0: no limit), in
    // the way SessionRefusal says: "530" at login, "silent": connected and never greeted.
    int SessionLimit = 0;
    std::string SessionRefusal = "530";
};

class FtpServer {
public:
    enum class Kind { PyFtpd, Vsftpd };

    // pyftpdlib serving Root (native path).
    explicit FtpServer(const std::string& Root, const PyFtpdOptions& Options = {});
    // vsftpd serving Root (native path).
    static FtpServer Vsftpd(const std::string& Root);

    FtpServer(FtpServer&& Other) noexcept;
    FtpServer& operator=(FtpServer&&) = delete;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    ~FtpServer();

    Kind ServerKind() const { return FKind; }
    const char* Name() const { return FKind == Kind::PyFtpd ? "pyftpdlib" : "vsftpd"; }
    static const char* Host() { return "127.0.0.1"; }
    int Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    // The server's diagnostics so far (its standard error).
    std::string Log() const;
    // Waits up to Limit for Text to appear in Log(); true when it did.
    bool WaitForLog(const std::string& Text, int LimitMs = 5000) const;
    // The names of the commands carried out so far, in order (with LogCommands).
    std::vector<std::string> Commands() const;

    // Stops the server now (also done by the destructor).
    void Stop();

private:
    FtpServer(Kind ServerKind, std::string WorkDir);

    Kind FKind;
    std::string FWorkDir;  // owned scratch folder (logs, vsftpd's empty chroot)
    pid_t FPid = -1;
    int FPort = 0;
};

// An HTTP proxy that only does CONNECT (tests/ftp/connect_proxy.py), on 127.0.0.1,
// recording every target it is asked to connect to.
class HttpProxy {
public:
    HttpProxy();
    HttpProxy(const HttpProxy&) = delete;
    HttpProxy& operator=(const HttpProxy&) = delete;
    ~HttpProxy();

    int Port() const { return FPort; }
    // "host:port" of each CONNECT so far, in order.
    std::vector<std::string> Targets() const;

private:
    std::string FWorkDir;
    pid_t FPid = -1;
    int FPort = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on at the time of the call.
int UnusedPort();

}  // namespace vrln::testkit
