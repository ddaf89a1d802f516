// Extraction of many small members into a Wine prefix, the way the updater installs
// an archive: the zip component with the updater's settings, a Windows destination
// folder on C:, every path converted by the platform layer. Times a first extraction
// into an empty installation folder and a second one over the files the first left.
//
//   bench_prefix_extract [members=20000] [rounds=5] [folders=1]
//
// The members are spread over FOLDERS folders (1: all side by side). The prefix lives
// under $TMPDIR (default /dev/shm, where the file system costs least and the path
// conversion weighs most). Prints the median and the best of each kind of run, in wall
// time and in the process's processor time (steadier on a shared machine).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/zip/kit/zip_builder.h"
#include "zip/zip_reader.h"

namespace {

using namespace vrln;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string MemberName(int index, int folders) {
    char name[64];
    std::snprintf(name, sizeof name, "Pictures/Set%03d/Img%05d.jpg", index % folders, index);
    return name;
}

std::string BuildCorpus(int members, int folders) {
    std::vector<ziptest::ZipMember> list;
    list.reserve(static_cast<size_t>(members));
    for (int i = 0; i < members; ++i)
        list.push_back(ziptest::Member(MemberName(i, folders), std::string(200, static_cast<char>('a' + i % 26))));
    return ziptest::BuildArchive(list);
}

double ProcessorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct TTimes {
    std::vector<double> Wall, Processor;
};

// One extraction with the updater's settings; the count of members written.
int ExtractInto(const std::string& archive, TTimes& times) {
    TZipReader reader;
    reader.RecreateDirs = true;
    reader.OverwriteMode = TUZOverwriteMode::Always;
    reader.DoAll = true;
    reader.ReplaceReadOnly = true;
    reader.SetZipName(archive);
    reader.SetDestDir("C:\\Program Files\\Vorlena\\");
    const Clock::time_point start = Clock::now();
    const double processorStart = ProcessorSeconds();
    const int written = reader.UnZip();
    times.Processor.push_back(ProcessorSeconds() - processorStart);
    times.Wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    return written;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int members = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int folders = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const char* base = std::getenv("TMPDIR");
    std::string work = std::string(base && *base ? base : "/dev/shm") + "/vrln-prefix-bench-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string archive = ziptest::WriteArchive(work, "corpus.zip", BuildCorpus(members, folders));
    const std::string prefix = work + "/prefix";
    ::setenv("WINEPREFIX", prefix.c_str(), 1);

    TTimes first, again;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(prefix);
        fs::create_directories(prefix + "/drive_c/Program Files/Vorlena");
        for (TTimes* times : {&first, &again}) {
            if (ExtractInto(archive, *times) != members) {
                std::fprintf(stderr, "extraction wrote fewer than %d members\n", members);
                fs::remove_all(work);
                return 1;
            }
        }
    }
    fs::remove_all(work);
    std::printf("%d members in %d folder(s), %d rounds\n", members, folders, rounds);
    const auto print = [](const char* what, const TTimes& times) {
        std::printf("%s median %.3f s, best %.3f s; processor median %.3f s, best %.3f s\n", what, Median(times.Wall),
                    *std::min_element(times.Wall.begin(), times.Wall.end()), Median(times.Processor),
                    *std::min_element(times.Processor.begin(), times.Processor.end()));
    };
    print("first extraction:  ", first);
    print("over the same files:", again);
    return 0;
}
