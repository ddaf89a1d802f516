// Decode throughput of the legacy decoders (unshrink, explode, unreduce) on large
// members made by the test encoders, next to Info-ZIP `unzip -p` on the very same
// archive files (unzip has no reduce decoder). Both sides read the archive from disk,
// check the CRC-32 and write to /dev/null; the best of several runs is reported.
//
//   bench_legacy [megabytes=32] [runs=3]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "../tests/zip/encoders/implode_encoder.h"
#include "../tests/zip/encoders/reduce_encoder.h"
#include "../tests/zip/encoders/shrink_encoder.h"
#include "../tests/zip/kit/sample_data.h"
#include "../tests/zip/kit/zip_builder.h"
#include "platform/stream.h"
#include "zip/decode_context.h"
#include "zip/decoders.h"

namespace {

using namespace vrln;
using Clock = std::chrono::steady_clock;

struct Variant {
    const char* Name;
    uint16_t Method;
    uint16_t Flags;
    std::function<std::string(const std::string&)> Encode;
    void (*Decode)(DecodeContext&);
    bool UnzipHasIt;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Times one decode of the member straight from the archive file into /dev/null. Only the seek and
// the decode are timed; opening the files is not, and the CRC comparison comes after the clock
// stops.
double TimeOurs(const std::string& zipPath, const ziptest::ZipMember& m, const Variant& v, DecodeContext& context) {
    TFileStream input(zipPath, fmOpenRead);
    TFileStream output("/dev/null", fmOpenWrite);
    const auto start = Clock::now();
    // Skips the 30-byte fixed local header and the member name, with no extra field counted, to
    // land on the compressed data.
    input.SetPosition(30 + int64_t(m.Name.size()));
    context.BeginMember(&input, &output, int32_t(m.Data.size()), int32_t(m.UncompressedSize), m.Flags, m.Method);
    v.Decode(context);
    const double s = Seconds(start);
    if (context.FinalCrc() != m.Crc) {
        std::fprintf(stderr, "%s: CRC mismatch\n", v.Name);
        std::exit(1);
    }
    return s;
}

// The timing includes starting the shell and unzip. The member name "m" must match the name given
// to PackedMember in main.
double TimeUnzip(const std::string& zipPath) {
    const std::string command = "unzip -p '" + zipPath + "' m > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "unzip failed on %s\n", zipPath.c_str());
        std::exit(1);
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 32;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Bytes in each half of the member; with the default 32 this is 16 MiB of prose-like data
    // (seed 1) followed by 16 MiB of binary-like data (seed 2).
    const size_t half = megabytes * 1024 * 1024 / 2;
    const std::string data = ziptest::TextLike(half, 1) + ziptest::BinaryLike(half, 2);

    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array, not a
    // string literal.
    char dirTemplate[] = "/tmp/bench_legacy.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);

    auto implode = [](bool large, bool tree) {
        return [=](const std::string& d) {
            testenc::ImplodeOptions o;
            o.LargeDictionary = large;
            o.LiteralTree = tree;
            return testenc::ImplodeEncode(d, o);
        };
    };
    auto reduce = [](int factor) { return [=](const std::string& d) { return testenc::ReduceEncode(d, factor); }; };
    // Method numbers follow the zip format: 1 shrink, 6 implode, 2 to 5 reduce with factors 1 to
    // 4. Implode flags 6 set bit 1 (8K dictionary) and bit 2 (three Shannon-Fano trees), matching
    // the options passed to implode.
    const Variant variants[] = {
        {"unshrink", 1, 0, [](const std::string& d) { return testenc::ShrinkEncode(d); }, Unshrink, true},
        {"explode 8K, 3 trees", 6, 6, implode(true, true), Explode, true},
        {"explode 4K, 2 trees", 6, 0, implode(false, false), Explode, true},
        {"unreduce factor 1", 2, 0, reduce(1), Unreduce, false},
        {"unreduce factor 4", 5, 0, reduce(4), Unreduce, false},
    };

    std::printf("%zu MiB member (half prose-like, half binary-like), best of %d runs\n\n", megabytes, runs);
    std::printf("| decoder | packed MiB | vrln MB/s | unzip -p MB/s |\n|---|---|---|---|\n");
    DecodeContext context;
    for (const Variant& v : variants) {
        const ziptest::ZipMember member = ziptest::PackedMember("m", v.Method, v.Flags, v.Encode(data), data);
        // The file name comes from the method and flags, so each variant gets its own archive.
        const std::string path = ziptest::WriteArchive(
            dir, std::to_string(v.Method) + "_" + std::to_string(v.Flags) + ".zip", ziptest::BuildArchive({member}));
        // Starting at 1e9 lets the first run always become the best. For variants unzip lacks,
        // theirs stays unused and the table shows "n/a".
        double ours = 1e9, theirs = 1e9;
        for (int r = 0; r < runs; ++r) {
            ours = std::min(ours, TimeOurs(path, member, v, context));
            if (v.UnzipHasIt) theirs = std::min(theirs, TimeUnzip(path));
        }
        // Rates use decimal MB of uncompressed output, while the packed column is in MiB.
        const double mb = double(data.size()) / 1e6;
        char unzipRate[32] = "n/a";
        if (v.UnzipHasIt) std::snprintf(unzipRate, sizeof unzipRate, "%.0f", mb / theirs);
        std::printf("| %s | %.1f | %.0f | %s |\n", v.Name, double(member.Data.size()) / 1048576.0, mb / ours,
                    unzipRate);
        std::fflush(stdout);
        // Each archive is removed after its variant so that rmdir finds the folder empty.
        std::remove(path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
