// Buffered file stream against plain read()/write() on the same file.
//
// A 200 MB file (under /dev/shm unless a folder is given) is read through
// TLFNFileStream in 1-, 30- and 32768-byte requests and written in 32768-byte blocks,
// side by side with read()/write() of the same request sizes. Every case runs once per
// round, rounds are interleaved, and the median of the rounds is reported. One-byte
// and 30-byte syscalls are timed on a slice of the file and scaled per byte, since
// 200 million one-byte syscalls would take minutes.
//
// Usage: bench_buffer_stream [folder] [rounds] [buffer size]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zip/buffer_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 200LL << 20;
constexpr int64_t kSyscallSlice = 4LL << 20;  // bytes read by 1- and 30-byte syscalls
constexpr int32_t kBlock = 32768;

volatile uint64_t Sink;  // keeps the checksums alive

int OpenOrDie(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

void MakeSourceFile(const std::string& path) {
    const int fd = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char> block(kBlock);
    uint32_t x = 12345;
    for (int64_t done = 0; done < kFileSize; done += kBlock) {
        for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        if (::write(fd, block.data(), kBlock) != kBlock) std::exit(1);
    }
    ::close(fd);
}

// Seconds per byte of one run.
double Timed(int64_t bytes, const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(bytes);
}

double PlainRead(const std::string& path, int32_t request, int64_t limit) {
    return Timed(limit, [&] {
        const int fd = OpenOrDie(path, O_RDONLY);
        std::vector<unsigned char> buf(static_cast<size_t>(request));
        uint64_t sum = 0;
        for (int64_t done = 0; done < limit;) {
            const ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(request));
            if (n <= 0) break;
            sum += buf[0];
            done += n;
        }
        ::close(fd);
        Sink = sum;
    });
}

double BufferedRead(const std::string& path, int32_t request, int32_t bufSize) {
    return Timed(kFileSize, [&] {
        vrln::TLFNFileStream file(path, vrln::fmOpenRead | vrln::fmShareDenyWrite, false, bufSize);
        vrln::TStream& stream = file;  // through the base, as the zip reader holds it
        std::vector<unsigned char> buf(static_cast<size_t>(request));
        uint64_t sum = 0;
        if (request == 1) {
            unsigned char c;
            while (stream.Read(&c, 1) == 1) sum += c;
        } else {
            while (stream.Read(buf.data(), request) > 0) sum += buf[0];
        }
        Sink = sum;
    });
}

double PlainWrite(const std::string& path) {
    std::vector<char> buf(kBlock, 'w');
    return Timed(kFileSize, [&] {
        const int fd = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
        for (int64_t done = 0; done < kFileSize; done += kBlock)
            if (::write(fd, buf.data(), kBlock) != kBlock) std::exit(1);
        ::close(fd);
    });
}

double BufferedWrite(const std::string& path, int32_t bufSize) {
    std::vector<char> buf(kBlock, 'w');
    return Timed(kFileSize, [&] {
        vrln::TLFNFileStream file(path, vrln::fmCreate, false, bufSize);
        vrln::TStream& stream = file;
        for (int64_t done = 0; done < kFileSize; done += kBlock)
            if (stream.Write(buf.data(), kBlock) != kBlock) std::exit(1);
    });
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/dev/shm";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int32_t bufSize = argc > 3 ? std::atoi(argv[3]) : 8192;
    const std::string source = folder + "/vrln-bench-source-" + std::to_string(::getpid());
    const std::string target = folder + "/vrln-bench-target-" + std::to_string(::getpid());
    MakeSourceFile(source);

    struct Case {
        const char* Name;
        std::function<double()> Run;
        std::vector<double> Samples;
    };
    std::vector<Case> cases = {
        {"read 32768 plain", [&] { return PlainRead(source, kBlock, kFileSize); }, {}},
        {"read 32768 buffered", [&] { return BufferedRead(source, kBlock, bufSize); }, {}},
        {"read 30 plain (slice)", [&] { return PlainRead(source, 30, kSyscallSlice); }, {}},
        {"read 30 buffered", [&] { return BufferedRead(source, 30, bufSize); }, {}},
        {"read 1 plain (slice)", [&] { return PlainRead(source, 1, kSyscallSlice); }, {}},
        {"read 1 buffered", [&] { return BufferedRead(source, 1, bufSize); }, {}},
        {"write 32768 plain", [&] { return PlainWrite(target); }, {}},
        {"write 32768 buffered", [&] { return BufferedWrite(target, bufSize); }, {}},
    };
    for (int r = 0; r < rounds; ++r)
        for (Case& c : cases) c.Samples.push_back(c.Run());
    ::unlink(source.c_str());
    ::unlink(target.c_str());

    std::printf("file %lld MB in %s, buffer %d bytes, %d rounds, median\n", static_cast<long long>(kFileSize >> 20),
                folder.c_str(), bufSize, rounds);
    std::vector<double> medians;
    for (const Case& c : cases) {
        medians.push_back(Median(c.Samples));
        std::printf("%-24s %10.1f MB/s  %8.3f s per 200 MB\n", c.Name, 1.0 / medians.back() / (1 << 20),
                    medians.back() * static_cast<double>(kFileSize));
    }
    std::printf("buffered/plain time: read 32768 %.3f, write 32768 %.3f\n", medians[1] / medians[0],
                medians[7] / medians[6]);
    std::printf("speed-up over syscalls: read 30 %.1fx, read 1 %.1fx\n", medians[2] / medians[3],
                medians[4] / medians[5]);
    return 0;
}
