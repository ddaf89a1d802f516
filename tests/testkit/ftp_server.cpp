/*
 * Starts throw-away FTP servers and a CONNECT-only proxy as child processes for tests, and stops
 * them and removes their files on destruction. Each instance gets a private work folder from
 * MakeWorkDir, which holds the child's stderr as "log". Spawn forks and execs the child. The
 * constructor then learns the port in one of two ways: from the line the script prints on stdout
 * (ReadAnnouncedPort), or by choosing one beforehand and polling until it accepts (UnusedPort,
 * WaitUntilAccepting). StopProcess and Reaped set a pid to -1 as soon as the child is reaped, so
 * Stop and the destructors can run more than once without signalling anything. Log, Commands and
 * WaitForLog reread the log file on each call.
 */
#include "testkit/ftp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace vrln::testkit {

namespace {

// Shared by the wait for the announced port and the wait for accepted connections; each wait
// starts its own deadline from it.
constexpr auto kStartLimit = std::chrono::seconds(15);

std::string MakeWorkDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vrln-ftpd-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path; an empty
    // TMPDIR falls back to /tmp like an unset one, and the chmod below widens the folder from
    // mkdtemp's 0700 so other users can search it.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("ftp server: mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}

// vsftpd serves as its unprivileged user: the root and the throw-away folders above it
// must be searchable by everyone.
void OpenToEveryone(const std::string& root) {
    fs::path path = fs::absolute(root);
    ::chmod(path.c_str(), 0755);
    // Walks the parents up to but not including "/", which has no relative path. Only the
    // others-search bit is added and the other mode bits are kept: a 0700 folder from mkdtemp
    // becomes 0701, while folders that already allow search, or that stat fails on, are left
    // alone.
    for (fs::path up = path.parent_path(); up.has_relative_path(); up = up.parent_path()) {
        struct stat info {};
        if (::stat(up.c_str(), &info) != 0 || (info.st_mode & S_IXOTH)) continue;
        ::chmod(up.c_str(), (info.st_mode & 07777) | S_IXOTH);
    }
}

// Starts Argv with stdout on a pipe (returned through StdoutRead when asked for) and
// stderr into LogPath.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath, int* stdoutRead) {
    int out[2] = {-1, -1};
    // The pipe ends carry O_CLOEXEC so the parent's read end does not leak into the child's
    // program; dup2 onto fd 1 makes a copy without that flag, so the child's stdout survives
    // execv.
    if (stdoutRead && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("ftp server: pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("ftp server: fork failed");
    // In the child, stderr goes to the log file (left unchanged if the open fails), stdin reads
    // /dev/null, and stdout is the pipe or /dev/null.
    if (pid == 0) {
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) ::dup2(log, 2);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(stdoutRead ? out[1] : devnull, 1);
        // execv does no PATH search, so argv[0] must be a full path; if it fails the child exits
        // with 127, which the parent sees as an early exit.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The parent closes its copy of the write end so that read sees end of file once the child
    // exits, instead of waiting out the deadline.
    if (stdoutRead) {
        ::close(out[1]);
        *stdoutRead = out[0];
    }
    return pid;
}

// True once the process has ended; it is then reaped and Pid cleared, so that no
// signal can reach a process that later gets the same id.
bool Reaped(pid_t& pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; a pid already at -1 counts as
    // ended.
    if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return false;
}

// Reads the port line that ftpd.py prints once it listens.
int ReadAnnouncedPort(int fd) {
    std::string line;
    auto deadline = Clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        // Each poll waits only for the time left before the one deadline, so a line that arrives
        // in slow pieces cannot stretch the wait past kStartLimit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Zero means no full line arrived in time or the child closed stdout first; otherwise atoi
    // takes the leading digits, so "2121\n" gives 2121. The descriptor is closed on every path.
    return line.find('\n') == std::string::npos ? 0 : std::atoi(line.c_str());
}

// A successful connect to the loopback port is the readiness test; the socket is closed right
// away.
bool Accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Polls every 10 ms; checking for an exit on each round makes a crashed server fail at once with
// its own message rather than after the whole limit.
void WaitUntilAccepting(int port, pid_t& pid, const std::string& what) {
    auto deadline = Clock::now() + kStartLimit;
    while (!Accepts(port)) {
        if (Reaped(pid)) throw std::runtime_error(what + " exited at start");
        if (Clock::now() > deadline) throw std::runtime_error(what + " does not accept connections");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Asks with SIGTERM and polls for 5 seconds, then sends SIGKILL and waits without limit; either
// way pid ends at -1.
void StopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!Reaped(pid)) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; the socket is
// closed before returning, so the port is only known to be free as of the call.
int UnusedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

FtpServer::FtpServer(Kind ServerKind, std::string WorkDir) : FKind(ServerKind), FWorkDir(std::move(WorkDir)) {}

// Options left at their sentinel (-1, 0, empty or false) add no argument, except DripInterval,
// which is always passed.
FtpServer::FtpServer(const std::string& Root, const PyFtpdOptions& Options) : FtpServer(Kind::PyFtpd, MakeWorkDir()) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VRLN_SOURCE_DIR) + "/tests/ftp/ftpd.py", "--root",
                                     Root};
    for (const auto& q : Options.Quirks) argv.insert(argv.end(), {"--quirk", q});
    for (const auto& u : Options.Users) argv.insert(argv.end(), {"--user", u});
    if (!Options.ListenAddress.empty()) argv.insert(argv.end(), {"--host", Options.ListenAddress});
    if (!Options.Banner.empty()) argv.insert(argv.end(), {"--banner", Options.Banner});
    if (!Options.MlsdText.empty()) argv.insert(argv.end(), {"--mlsd-text", Options.MlsdText});
    if (!Options.ListText.empty()) argv.insert(argv.end(), {"--list-text", Options.ListText});
    if (Options.CutAfter >= 0) argv.insert(argv.end(), {"--cut-after", std::to_string(Options.CutAfter)});
    if (Options.ShortAfter >= 0) argv.insert(argv.end(), {"--short-after", std::to_string(Options.ShortAfter)});
    if (Options.StallAfter >= 0) argv.insert(argv.end(), {"--stall-after", std::to_string(Options.StallAfter)});
    if (Options.EndlessAfter >= 0) argv.insert(argv.end(), {"--endless-after", std::to_string(Options.EndlessAfter)});
    if (Options.LogSessions) argv.push_back("--log-sessions");
    if (Options.LogCommands) argv.push_back("--log-commands");
    for (const auto& f : Options.Faults) argv.insert(argv.end(), {"--fault", f});
    if (Options.DripAfter >= 0) argv.insert(argv.end(), {"--drip-after", std::to_string(Options.DripAfter)});
    argv.insert(argv.end(), {"--drip-interval", std::to_string(Options.DripInterval)});
    if (Options.FaultyTransfers >= 0)
        argv.insert(argv.end(), {"--faulty-transfers", std::to_string(Options.FaultyTransfers)});
    if (Options.AnnounceSize >= 0) argv.insert(argv.end(), {"--announce-size", std::to_string(Options.AnnounceSize)});
    if (Options.Threaded) argv.push_back("--threaded");
    if (Options.LatencyMs > 0) argv.insert(argv.end(), {"--latency", std::to_string(Options.LatencyMs)});
    if (Options.MaxPerAddress > 0)
        argv.insert(argv.end(), {"--max-per-address", std::to_string(Options.MaxPerAddress)});
    // SessionRefusal is passed only together with a session limit.
    if (Options.SessionLimit > 0)
        argv.insert(argv.end(), {"--session-limit", std::to_string(Options.SessionLimit), "--session-refusal",
                                 Options.SessionRefusal});
    // PassiveLast is read only when PassiveFirst is set; 30000 and 30009 become "30000-30009".
    if (Options.PassiveFirst > 0)
        argv.insert(argv.end(), {"--passive-ports",
                                 std::to_string(Options.PassiveFirst) + "-" + std::to_string(Options.PassiveLast)});
    int out = -1;
    FPid = Spawn(argv, FWorkDir + "/log", &out);
    FPort = ReadAnnouncedPort(out);
    // The log is read before Stop. Because the delegated constructor has finished, throwing here
    // still runs the destructor, which removes the work folder.
    if (FPort == 0) {
        std::string log = Log();
        Stop();
        throw std::runtime_error("pyftpdlib did not start: " + log);
    }
}

// vsftpd announces no port, so one is chosen beforehand and passed as listen_port, and readiness
// is found by polling.
FtpServer FtpServer::Vsftpd(const std::string& Root) {
    FtpServer server(Kind::Vsftpd, MakeWorkDir());
    OpenToEveryone(Root);
    // An empty folder inside the work folder serves as vsftpd's secure_chroot_dir.
    std::string empty = server.FWorkDir + "/empty";
    fs::create_directory(empty);
    ::chmod(empty.c_str(), 0755);
    server.FPort = UnusedPort();
    std::vector<std::string> argv = {"/usr/sbin/vsftpd", std::string(VRLN_SOURCE_DIR) + "/tests/ftp/vsftpd.conf",
                                     "-olisten_port=" + std::to_string(server.FPort),
                                     "-oanon_root=" + fs::absolute(Root).string(), "-osecure_chroot_dir=" + empty};
    server.FPid = Spawn(argv, server.FWorkDir + "/log", nullptr);
    try {
        WaitUntilAccepting(server.FPort, server.FPid, "vsftpd");
    } catch (const std::runtime_error& e) {
        // The message takes the log while server still exists; unwinding then destroys server,
        // which stops vsftpd and removes its work folder.
        throw std::runtime_error(std::string(e.what()) + ": " + server.Log());
    }
    return server;
}

// Clearing Other's pid and folder keeps the moved-from destructor from stopping the process or
// deleting the folder; Vsftpd needs this to return by value.
FtpServer::FtpServer(FtpServer&& Other) noexcept
    : FKind(Other.FKind), FWorkDir(std::move(Other.FWorkDir)), FPid(Other.FPid), FPort(Other.FPort) {
    Other.FPid = -1;
    Other.FWorkDir.clear();
}

// The process is stopped before its work folder is removed; errors from remove_all are dropped
// through ec.
FtpServer::~FtpServer() {
    Stop();
    if (!FWorkDir.empty()) {
        std::error_code ec;
        fs::remove_all(FWorkDir, ec);
    }
}

void FtpServer::Stop() { StopProcess(FPid); }

std::string FtpServer::Log() const {
    std::ifstream in(FWorkDir + "/log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only lines that begin with "command " count, so "command RETR" yields "RETR"; all other lines
// are skipped.
std::vector<std::string> FtpServer::Commands() const {
    std::istringstream log(Log());
    std::vector<std::string> names;
    const std::string mark = "command ";
    for (std::string line; std::getline(log, line);)
        if (line.compare(0, mark.size(), mark) == 0) names.push_back(line.substr(mark.size()));
    return names;
}

// The log is checked before the deadline test, so a LimitMs of 0 still checks it once.
bool FtpServer::WaitForLog(const std::string& Text, int LimitMs) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(LimitMs);
    for (;;) {
        if (Log().find(Text) != std::string::npos) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vrln::testkit

namespace vrln::testkit {

// The proxy script announces its port on stdout like ftpd.py and writes each CONNECT target to the
// targets file in the work folder.
HttpProxy::HttpProxy() : FWorkDir(MakeWorkDir()) {
    int out = -1;
    FPid = Spawn({"/usr/bin/python3", std::string(VRLN_SOURCE_DIR) + "/tests/ftp/connect_proxy.py", "--log",
                  FWorkDir + "/targets"},
                 FWorkDir + "/log", &out);
    FPort = ReadAnnouncedPort(out);
    if (FPort == 0) {
        StopProcess(FPid);
        throw std::runtime_error("the test proxy did not start");
    }
}

HttpProxy::~HttpProxy() {
    StopProcess(FPid);
    std::error_code ec;
    fs::remove_all(FWorkDir, ec);
}

// Each line of the targets file is one entry, in file order; a missing file yields an empty list.
std::vector<std::string> HttpProxy::Targets() const {
    std::ifstream in(FWorkDir + "/targets");
    std::vector<std::string> targets;
    for (std::string line; std::getline(in, line);) targets.push_back(line);
    return targets;
}

}  // namespace vrln::testkit
