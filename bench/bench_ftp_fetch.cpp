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
bool Failed(const vrln::TSimpleFTP& Ftp, const std::string& What) {
    std::fprintf(stderr, "failed: %s: %u %s\n", What.c_str(), static_cast<unsigned>(Ftp.LastError()),
                 Ftp.LastErrorText().c_str());
    return false;
}

double MsSince(Clock::time_point Start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_ftp_fetch fetch|get|list HOST PORT REMOTE [LOCALDIR] passive|active\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return Usage();
    const std::string Job = argv[1];
    const bool Local = Job == "fetch" || Job == "get";
    if ((Local && argc != 7) || (!Local && argc != 6)) return Usage();
    const std::string Mode = argv[argc - 1];

    vrln::InstallPartialFileCleanup();
    const auto Start = Clock::now();
    vrln::TSimpleFTP Ftp;
    Ftp.HostName = argv[2];
    Ftp.Port = std::atoi(argv[3]);
    Ftp.UserName = "anonymous";
    Ftp.SetPassive(Mode == "passive");
    Ftp.SetConnectTimeout(10000);
    if (Local) Ftp.LocalDir = argv[5];
    if (!Ftp.Connect()) {
        Failed(Ftp, std::string("log in to ") + argv[2] + ":" + argv[3]);
        return 1;
    }

    const std::string Remote = argv[4];
    int Files = 0;
    long long Bytes = 0;
    double Slowest = 0;
    bool Ok = true;
    if (Job == "get") {
        Ok = Ftp.GetFile(Remote) || Failed(Ftp, Remote);
        Files = Ok ? 1 : 0;
        Bytes = Ftp.ProgressInfo().FileSize;
    } else {
        if (!Ftp.ChangeDir(Remote)) Ok = Failed(Ftp, "change to " + Remote);
        const int Count = Ftp.ListFiles("*.zip", false);
        if (Ftp.LastError() != 0) Ok = Failed(Ftp, "list *.zip in " + Remote);
        if (Job == "fetch") {
            for (int I = 0; I < Count; ++I) {
                const auto FileStart = Clock::now();
                if (!Ftp.GetFile(Ftp.FileList().Strings(I))) {
                    Ok = Failed(Ftp, Ftp.FileList().Strings(I));
                    continue;
                }
                Slowest = std::max(Slowest, MsSince(FileStart));
                Bytes += Ftp.ProgressInfo().FileSize;
                ++Files;
            }
        } else {
            Files = Count;
        }
    }
    if (!Ftp.Disconnect()) Ok = Failed(Ftp, "log out");
    std::printf("%s ms=%.1f files=%d bytes=%lld max_file_ms=%.2f\n", Job.c_str(), MsSince(Start), Files, Bytes,
                Slowest);
    return Ok ? 0 : 1;
}
