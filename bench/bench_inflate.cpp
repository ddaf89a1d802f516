// Inflate throughput in memory: every deflated member of the given archives decoded by
// our Inflate (through the decoding context, CRC-32 included), by zlib's inflate (raw,
// 32 KB output chunks, crc32 on each chunk, as an extractor would run it) and by
// libdeflate (the whole member into a buffer of its size, then libdeflate_crc32 over
// it), in interleaved rounds, each timed in CPU time. Prints the median MB/s of
// uncompressed output per archive, and the medians of the round-by-round ratios of our
// rate to each peer's.
//
//   bench_inflate [-r ROUNDS] ARCHIVE.zip...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "zip/decode_context.h"
#include "zip/decoders.h"

#ifdef VRLN_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef VRLN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

struct Member {
    const uint8_t* Data;
    uint32_t Compressed, Size, Crc;
};

uint32_t U16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Deflated, unencrypted members listed by the central directory.
std::vector<Member> DeflatedMembers(const std::string& zip) {
    size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (end > 0 && U32(zip, end) != 0x06054b50) --end;
    std::vector<Member> members;
    size_t at = U32(zip, end + 16);
    for (uint32_t i = 0, n = U16(zip, end + 10); i < n; ++i) {
        const uint32_t flags = U16(zip, at + 8), method = U16(zip, at + 10);
        const uint32_t local = U32(zip, at + 42);
        if (method == 8 && !(flags & 1)) {
            const size_t dataAt = local + 30 + U16(zip, local + 26) + U16(zip, local + 28);
            members.push_back({reinterpret_cast<const uint8_t*>(zip.data()) + dataAt, U32(zip, at + 20),
                               U32(zip, at + 24), U32(zip, at + 16)});
        }
        at += 46 + U16(zip, at + 28) + U16(zip, at + 30) + U16(zip, at + 32);
    }
    return members;
}

class SpanStream : public vrln::TStream {
public:
    void Reset(const uint8_t* data, size_t size) {
        FData = data;
        FSize = size;
        FPos = 0;
    }
    int32_t Read(void* buffer, int32_t count) override {
        const size_t n = std::min<size_t>(size_t(count), FSize - FPos);
        std::memcpy(buffer, FData + FPos, n);
        FPos += n;
        return int32_t(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, uint16_t) override { return int64_t(FPos); }

private:
    const uint8_t* FData = nullptr;
    size_t FSize = 0, FPos = 0;
};

class NullSink : public vrln::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        FPos += count;
        return count;
    }
    int64_t Seek(int64_t, uint16_t origin) override {
        if (origin == vrln::soFromBeginning) FPos = 0;
        return FPos;
    }

private:
    int64_t FPos = 0;
};

// CPU time of this thread: on a machine shared with other jobs, the time they take the
// core away is not counted against whichever side happened to be running.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double RunOurs(const std::vector<Member>& members, vrln::DecodeContext& c) {
    SpanStream in;
    NullSink out;
    const double start = CpuSeconds();
    for (const Member& m : members) {
        in.Reset(m.Data, m.Compressed);
        out.Seek(0, vrln::soFromBeginning);
        c.BeginMember(&in, &out, int32_t(m.Compressed), int32_t(m.Size), 0, 8);
        vrln::Inflate(c);
        if (c.FinalCrc() != m.Crc) {
            std::fprintf(stderr, "CRC mismatch in our inflate\n");
            std::exit(1);
        }
    }
    return CpuSeconds() - start;
}

#ifdef VRLN_HAVE_ZLIB
double RunZlib(const std::vector<Member>& members) {
    static unsigned char out[32768];
    z_stream z{};
    inflateInit2(&z, -15);
    const double start = CpuSeconds();
    for (const Member& m : members) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(m.Data);
        z.avail_in = m.Compressed;
        uLong crc = crc32(0, nullptr, 0);
        int status;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = inflate(&z, Z_NO_FLUSH);
            crc = crc32(crc, out, uInt(sizeof out - z.avail_out));
        } while (status == Z_OK);
        if (status != Z_STREAM_END || crc != m.Crc) {
            std::fprintf(stderr, "zlib failed\n");
            std::exit(1);
        }
    }
    const double t = CpuSeconds() - start;
    inflateEnd(&z);
    return t;
}
#endif

#ifdef VRLN_HAVE_LIBDEFLATE
double RunLibdeflate(const std::vector<Member>& members, std::vector<uint8_t>& out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const double start = CpuSeconds();
    for (const Member& m : members) {
        size_t produced = 0;
        const auto status = libdeflate_deflate_decompress(d, m.Data, m.Compressed, out.data(), m.Size, &produced);
        if (status != LIBDEFLATE_SUCCESS || produced != m.Size || libdeflate_crc32(0, out.data(), produced) != m.Crc) {
            std::fprintf(stderr, "libdeflate failed\n");
            std::exit(1);
        }
    }
    const double t = CpuSeconds() - start;
    libdeflate_free_decompressor(d);
    return t;
}
#endif

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int Argc, char** Argv) {
    int rounds = 7;
    std::vector<std::string> paths;
    for (int i = 1; i < Argc; ++i) {
        if (std::strcmp(Argv[i], "-r") == 0 && i + 1 < Argc) rounds = std::atoi(Argv[++i]);
        else paths.push_back(Argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: bench_inflate [-r ROUNDS] ARCHIVE.zip...\n");
        return 2;
    }
    vrln::DecodeContext context;
    std::printf("%-18s %8s %8s %8s %10s %10s %10s %8s %8s\n", "archive", "members", "in MB", "out MB", "ours MB/s",
                "zlib MB/s", "ldef MB/s", "/zlib", "/ldef");
    for (const std::string& path : paths) {
        std::ifstream f(path, std::ios::binary);
        const std::string zip((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::vector<Member> members = DeflatedMembers(zip);
        double in = 0, out = 0;
        uint32_t largest = 0;
        for (const Member& m : members) {
            in += m.Compressed;
            out += m.Size;
            largest = std::max(largest, m.Size);
        }
        std::vector<uint8_t> whole(largest);
        // Seconds per round, and per round each peer's time over ours (our rate over theirs).
        std::vector<double> ours, zlib, ldef, byZlib, byLdef;
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(RunOurs(members, context));
#ifdef VRLN_HAVE_ZLIB
            zlib.push_back(RunZlib(members));
            byZlib.push_back(zlib.back() / ours.back());
#endif
#ifdef VRLN_HAVE_LIBDEFLATE
            ldef.push_back(RunLibdeflate(members, whole));
            byLdef.push_back(ldef.back() / ours.back());
#endif
        }
        auto rate = [&](const std::vector<double>& t) { return t.empty() ? 0.0 : out / 1e6 / Median(t); };
        auto ratio = [](const std::vector<double>& r) { return r.empty() ? 0.0 : Median(r); };
        const char* name = std::strrchr(path.c_str(), '/');
        std::printf("%-18s %8zu %8.1f %8.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", name ? name + 1 : path.c_str(),
                    members.size(), in / 1e6, out / 1e6, rate(ours), rate(zlib), rate(ldef), ratio(byZlib),
                    ratio(byLdef));
    }
    return 0;
}
