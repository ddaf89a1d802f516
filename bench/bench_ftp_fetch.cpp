// One FTP job done with TSimpleFTP, timed; bench/ftp_fetch.sh runs it against local
// servers side by side with wget and curl doing the same job.
//
//   bench_ftp_fetch fetch HOST PORT FOLDER LOCALDIR passive|active
//       the update's fetch: connect, change folder, list *.zip, fetch every archive
//       (existence check + download), disconnect
//   bench_ftp_fetch get HOST PORT REMOTEFILE LOCALDIR passive|active
//   bench_ftp_fetch list HOST PORT FOLDER passive|active
//
// Prints one line: "<job> ms=<total> files=<n> bytes=<sum> max_file_ms=<slowest>".
// Every failure (login, folder, listing, file) prints "failed: <what>: <code> <reason>"
// on stderr and makes the exit status 1, so that a dead session never passes for an
// empty folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftp/partial_files.h"
#include "ftp/simple_ftp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reports a failed step of the job with the component's error.
bool Failed(const vrln::TSimpleFTP& ftp, const std::string& what) {
    std::fprintf(stderr, "failed: %s: %u %s\n", what.c_str(), static_cast<unsigned>(ftp.LastError()),
                 ftp.LastErrorText().c_str());
    return false;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Usage() {
    std::fprintf(stderr, "usage: bench_ftp_fetch fetch|get|list HOST PORT REMOTE [LOCALDIR] passive|active\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return Usage();
    const std::string job = argv[1];
    const bool local = job == "fetch" || job == "get";
    if ((local && argc != 7) || (!local && argc != 6)) return Usage();
    const std::string mode = argv[argc - 1];

    vrln::InstallPartialFileCleanup();
    const auto start = Clock::now();
    vrln::TSimpleFTP ftp;
    ftp.HostName = argv[2];
    ftp.Port = std::atoi(argv[3]);
    ftp.UserName = "anonymous";
    ftp.SetPassive(mode == "passive");
    ftp.SetConnectTimeout(10000);
    if (local) ftp.LocalDir = argv[5];
    if (!ftp.Connect()) {
        Failed(ftp, std::string("log in to ") + argv[2] + ":" + argv[3]);
        return 1;
    }

    const std::string remote = argv[4];
    int files = 0;
    long long bytes = 0;
    double slowest = 0;
    bool ok = true;
    if (job == "get") {
        ok = ftp.GetFile(remote) || Failed(ftp, remote);
        files = ok ? 1 : 0;
        bytes = ftp.ProgressInfo().FileSize;
    } else {
        if (!ftp.ChangeDir(remote)) ok = Failed(ftp, "change to " + remote);
        const int count = ftp.ListFiles("*.zip", false);
        if (ftp.LastError() != 0) ok = Failed(ftp, "list *.zip in " + remote);
        if (job == "fetch") {
            for (int i = 0; i < count; ++i) {
                const auto fileStart = Clock::now();
                if (!ftp.GetFile(ftp.FileList().Strings(i))) {
                    ok = Failed(ftp, ftp.FileList().Strings(i));
                    continue;
                }
                slowest = std::max(slowest, MsSince(fileStart));
                bytes += ftp.ProgressInfo().FileSize;
                ++files;
            }
        } else {
            files = count;
        }
    }
    if (!ftp.Disconnect()) ok = Failed(ftp, "log out");
    std::printf("%s ms=%.1f files=%d bytes=%lld max_file_ms=%.2f\n", job.c_str(), MsSince(start), files, bytes,
                slowest);
    return ok ? 0 : 1;
}
