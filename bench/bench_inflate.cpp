// Inflate throughput in memory: every deflated member of the given archives decoded by
// our Inflate (through the decoding frame, CRC-32 included) and by zlib's inflate
// (raw, 32 KB output chunks, crc32 on each chunk, as an extractor would run it), in
// interleaved rounds. Prints the median MB/s of uncompressed output per archive.
//
//   bench_inflate [-r ROUNDS] ARCHIVE.zip...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

struct Member {
    const uint8_t* Data;
    uint32_t Compressed, Size, Crc;
};

uint32_t U16(const std::string& B, size_t At) { return uint8_t(B[At]) | uint32_t(uint8_t(B[At + 1])) << 8; }
uint32_t U32(const std::string& B, size_t At) { return U16(B, At) | U16(B, At + 2) << 16; }

// Deflated, unencrypted members listed by the central directory.
std::vector<Member> DeflatedMembers(const std::string& Zip) {
    size_t End = Zip.size() >= 22 ? Zip.size() - 22 : 0;
    while (End > 0 && U32(Zip, End) != 0x06054b50) --End;
    std::vector<Member> Members;
    size_t At = U32(Zip, End + 16);
    for (uint32_t I = 0, N = U16(Zip, End + 10); I < N; ++I) {
        const uint32_t Flags = U16(Zip, At + 8), Method = U16(Zip, At + 10);
        const uint32_t Local = U32(Zip, At + 42);
        if (Method == 8 && !(Flags & 1)) {
            const size_t DataAt = Local + 30 + U16(Zip, Local + 26) + U16(Zip, Local + 28);
            Members.push_back({reinterpret_cast<const uint8_t*>(Zip.data()) + DataAt, U32(Zip, At + 20),
                               U32(Zip, At + 24), U32(Zip, At + 16)});
        }
        At += 46 + U16(Zip, At + 28) + U16(Zip, At + 30) + U16(Zip, At + 32);
    }
    return Members;
}

class SpanStream : public vrln::TStream {
public:
    void Reset(const uint8_t* Data, size_t Size) {
        FData = Data;
        FSize = Size;
        FPos = 0;
    }
    int32_t Read(void* Buffer, int32_t Count) override {
        const size_t N = std::min<size_t>(size_t(Count), FSize - FPos);
        std::memcpy(Buffer, FData + FPos, N);
        FPos += N;
        return int32_t(N);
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
    int32_t Write(const void*, int32_t Count) override {
        FPos += Count;
        return Count;
    }
    int64_t Seek(int64_t, uint16_t Origin) override {
        if (Origin == vrln::soFromBeginning) FPos = 0;
        return FPos;
    }

private:
    int64_t FPos = 0;
};

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

double RunOurs(const std::vector<Member>& Members, vrln::DecodeContext& C) {
    SpanStream In;
    NullSink Out;
    const auto Start = std::chrono::steady_clock::now();
    for (const Member& M : Members) {
        In.Reset(M.Data, M.Compressed);
        Out.Seek(0, vrln::soFromBeginning);
        C.BeginMember(&In, &Out, int32_t(M.Compressed), int32_t(M.Size), 0, 8);
        vrln::Inflate(C);
        if (C.FinalCrc() != M.Crc) {
            std::fprintf(stderr, "CRC mismatch in our inflate\n");
            std::exit(1);
        }
    }
    return Seconds(std::chrono::steady_clock::now() - Start);
}

#ifdef VRLN_HAVE_ZLIB
double RunZlib(const std::vector<Member>& Members) {
    static unsigned char Out[32768];
    z_stream Z{};
    inflateInit2(&Z, -15);
    const auto Start = std::chrono::steady_clock::now();
    for (const Member& M : Members) {
        inflateReset(&Z);
        Z.next_in = const_cast<Bytef*>(M.Data);
        Z.avail_in = M.Compressed;
        uLong Crc = crc32(0, nullptr, 0);
        int Status;
        do {
            Z.next_out = Out;
            Z.avail_out = sizeof Out;
            Status = inflate(&Z, Z_NO_FLUSH);
            Crc = crc32(Crc, Out, uInt(sizeof Out - Z.avail_out));
        } while (Status == Z_OK);
        if (Status != Z_STREAM_END || Crc != M.Crc) {
            std::fprintf(stderr, "zlib failed\n");
            std::exit(1);
        }
    }
    const double T = Seconds(std::chrono::steady_clock::now() - Start);
    inflateEnd(&Z);
    return T;
}
#endif

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

}  // namespace

int main(int Argc, char** Argv) {
    int Rounds = 7;
    std::vector<std::string> Paths;
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "-r") == 0 && I + 1 < Argc) Rounds = std::atoi(Argv[++I]);
        else Paths.push_back(Argv[I]);
    }
    if (Paths.empty()) {
        std::fprintf(stderr, "usage: bench_inflate [-r ROUNDS] ARCHIVE.zip...\n");
        return 2;
    }
    vrln::DecodeContext Context;
    std::printf("%-28s %8s %10s %10s %12s %12s %7s\n", "archive", "members", "in MB", "out MB", "ours MB/s",
                "zlib MB/s", "ratio");
    for (const std::string& Path : Paths) {
        std::ifstream F(Path, std::ios::binary);
        const std::string Zip((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
        const std::vector<Member> Members = DeflatedMembers(Zip);
        double In = 0, Out = 0;
        for (const Member& M : Members) {
            In += M.Compressed;
            Out += M.Size;
        }
        std::vector<double> Ours, Zlib;
        for (int R = 0; R < Rounds; ++R) {
            Ours.push_back(RunOurs(Members, Context));
#ifdef VRLN_HAVE_ZLIB
            Zlib.push_back(RunZlib(Members));
#endif
        }
        const double OursRate = Out / 1e6 / Median(Ours);
        const double ZlibRate = Zlib.empty() ? 0 : Out / 1e6 / Median(Zlib);
        const char* Name = std::strrchr(Path.c_str(), '/');
        std::printf("%-28s %8zu %10.1f %10.1f %12.1f %12.1f %7.2f\n", Name ? Name + 1 : Path.c_str(), Members.size(),
                    In / 1e6, Out / 1e6, OursRate, ZlibRate, ZlibRate > 0 ? OursRate / ZlibRate : 0.0);
    }
    return 0;
}
