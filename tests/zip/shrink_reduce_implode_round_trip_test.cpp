// Round trips through the test encoders and the decoders for every variant of the
// three legacy methods, with Info-ZIP unzip as an independent judge of the shrink and
// implode encoders (it does not extract reduced members).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "encoders/implode_encoder.h"
#include "encoders/reduce_encoder.h"
#include "encoders/shrink_encoder.h"
#include "kit/decode_harness.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"

namespace vrln::ziptest {
namespace {

using testenc::ImplodeOptions;
using testenc::ReduceOptions;
using testenc::ShrinkOptions;

struct Sample {
    const char* Name;
    std::string Bytes;
};

std::vector<Sample> Samples() {
    std::string pair = RandomBytes(700, 5);
    pair += pair;  // a repeat farther back than the smallest reduce window
    return {
        {"one byte", "A"},
        {"text", TextLike(70000, 1)},
        {"binary", BinaryLike(90000, 2)},
        {"zeros", std::string(40000, '\0')},
        {"random", RandomBytes(5000, 3)},
        {"escape bytes", std::string(3000, char(144)) + "\x90\x00\x90" + TextLike(500, 4)},
        {"repeat at 1400", pair},
        // Over 200000 packed bytes: explode then widens its first-level distance table.
        {"large random", RandomBytes(260000, 6)},
    };
}

// Extracts one member with Info-ZIP unzip.
std::string UnzipMember(const std::string& zip, const std::string& name) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "t.zip", zip);
    const std::string command =
        "unzip -p '" + (dir / "t.zip") + "' '" + name + "' > '" + (dir / "out") + "' 2> '" + (dir / "err") + "'";
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << testkit::ReadFile(dir / "err");
    return testkit::ReadFile(dir / "out");
}

void ExpectRoundTrip(uint16_t method, uint16_t flags, const std::string& compressed, const std::string& original) {
    Decoded r;
    ASSERT_NO_THROW(r = DecodeMember(method, flags, compressed, int32_t(original.size())));
    EXPECT_EQ(r.Output.size(), original.size());
    EXPECT_TRUE(r.Output == original);
    EXPECT_EQ(r.Crc, CrcOf(original));
}

TEST(LegacyCodec, ShrinkVariantsRoundTripAndUnzipAgrees) {
    // unzip reads what real encoders write: partial clears only on a full table and
    // no unknown sub-codes. The other variants are checked by the round trip alone.
    struct Case {
        const char* Name;
        ShrinkOptions Options;
        bool UnzipReads;
    };
    const Case cases[] = {
        {"clear when full", {}, true},
        {"early code size growth", {.EarlyGrowth = 4}, true},
        {"frequent partial clears", {.PartialClearEvery = 40}, false},
        {"ignored sub-codes", {.IgnoredSubCodeEvery = 29, .IgnoredSubCode = 5}, false},
    };
    for (const Case& c : cases) {
        for (const Sample& s : Samples()) {
            SCOPED_TRACE(std::string(c.Name) + " / " + s.Name);
            const std::string packed = testenc::ShrinkEncode(s.Bytes, c.Options);
            ExpectRoundTrip(1, 0, packed, s.Bytes);
            if (!c.UnzipReads) continue;
            const std::string zip = BuildArchive({PackedMember("m", 1, 0, packed, s.Bytes)});
            EXPECT_TRUE(UnzipMember(zip, "m") == s.Bytes);
        }
    }
}

TEST(LegacyCodec, ShrinkFillsTheWholeCodeTable) {
    // Enough distinct strings to assign every code up to 8191 several times over, with
    // a partial clear each time the table fills.
    const std::string data = RandomBytes(30000, 11) + TextLike(200000, 12);
    const std::string packed = testenc::ShrinkEncode(data);
    ExpectRoundTrip(1, 0, packed, data);
    const std::string zip = BuildArchive({PackedMember("m", 1, 0, packed, data)});
    EXPECT_TRUE(UnzipMember(zip, "m") == data);
}

TEST(LegacyCodec, ReduceEveryFactorRoundTrips) {
    for (int factor = 1; factor <= 4; ++factor) {
        for (int followers : {0, 1, 5, 32, 63}) {
            for (const Sample& s : Samples()) {
                SCOPED_TRACE("factor " + std::to_string(factor) + ", " + std::to_string(followers) + " followers / " +
                             s.Name);
                ReduceOptions options;
                options.MaxFollowers = followers;
                const std::string packed = testenc::ReduceEncode(s.Bytes, factor, options);
                ExpectRoundTrip(uint16_t(1 + factor), 0, packed, s.Bytes);
            }
        }
    }
}

TEST(LegacyCodec, ImplodeVariantsRoundTripAndUnzipAgrees) {
    for (bool large : {false, true}) {
        for (bool literalTree : {false, true}) {
            ImplodeOptions options;
            options.LargeDictionary = large;
            options.LiteralTree = literalTree;
            const uint16_t flags = testenc::ImplodeFlags(options);
            for (const Sample& s : Samples()) {
                SCOPED_TRACE(std::string(large ? "8K" : "4K") + (literalTree ? " 3 trees / " : " 2 trees / ") + s.Name);
                const std::string packed = testenc::ImplodeEncode(s.Bytes, options);
                ExpectRoundTrip(6, flags, packed, s.Bytes);
                const std::string zip = BuildArchive({PackedMember("m", 6, flags, packed, s.Bytes)});
                EXPECT_TRUE(UnzipMember(zip, "m") == s.Bytes);
            }
        }
    }
}

TEST(LegacyCodec, LargestDistancesOfEachVariant) {
    // Random bytes repeated once at exactly the largest distance the variant can
    // express: the only matches there are. The packed size shows they were used.
    struct Case {
        const char* Name;
        uint32_t Distance;
        std::function<std::string(const std::string&)> Encode;
        uint16_t Method;
        uint16_t Flags;
    };
    auto implode = [](bool large, bool tree) {
        return [=](const std::string& d) {
            ImplodeOptions o;
            o.LargeDictionary = large;
            o.LiteralTree = tree;
            o.UseZeroHistory = false;
            return testenc::ImplodeEncode(d, o);
        };
    };
    auto reduce = [](int factor) {
        return [=](const std::string& d) {
            ReduceOptions o;
            o.UseZeroHistory = false;
            return testenc::ReduceEncode(d, factor, o);
        };
    };
    const Case cases[] = {
        {"implode 4K", 4096, implode(false, true), 6, 4}, {"implode 8K", 8192, implode(true, false), 6, 2},
        {"reduce factor 1", 512, reduce(1), 2, 0},        {"reduce factor 2", 1024, reduce(2), 3, 0},
        {"reduce factor 3", 2048, reduce(3), 4, 0},       {"reduce factor 4", 4096, reduce(4), 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string block = RandomBytes(c.Distance, c.Distance);
        const std::string data = block + block + block;
        const std::string packed = c.Encode(data);
        EXPECT_LT(packed.size(), data.size() / 2);
        ExpectRoundTrip(c.Method, c.Flags, packed, data);
    }
}

TEST(LegacyCodec, SourcesBeforeTheOutputReadAsZeros) {
    // Data that starts with zeros is coded as copies from before its first byte; the
    // window holds another member's bytes, which must not show through.
    const std::string data = std::string(5000, '\0') + TextLike(3000, 9) + std::string(300, '\0');
    struct Case {
        const char* Name;
        uint16_t Method;
        uint16_t Flags;
        std::string Packed;
    };
    const Case cases[] = {
        {"implode", 6, 6, testenc::ImplodeEncode(data)},
        {"reduce", 5, 0, testenc::ReduceEncode(data, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DecodeContext context;
        std::memset(context.WindowBuffer, 0x5A, WindowBufferSize);
        const Decoded r = DecodeMember(c.Method, c.Flags, c.Packed, int32_t(data.size()), &context);
        EXPECT_TRUE(r.Output == data);
    }
}

}  // namespace
}  // namespace vrln::ziptest
