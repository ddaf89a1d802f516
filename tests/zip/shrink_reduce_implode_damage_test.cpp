// Hand-made and damaged streams: the rules the decoders follow at the edges of the
// formats, and what they do with data no encoder would write.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "encoders/implode_encoder.h"
#include "encoders/reduce_encoder.h"
#include "encoders/shrink_encoder.h"
#include "kit/bit_writer.h"
#include "kit/decode_harness.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "zip/zip_errors.h"

namespace vrln::ziptest {
namespace {

// One member of a table: the method and flags it is decoded with, and its packed data.
struct PackedCase {
    const char* Name;
    uint16_t Method;
    uint16_t Flags;
    std::string Packed;
};

// (code, width) pairs packed as unshrink reads them.
std::string Codes(const std::vector<std::pair<uint32_t, int>>& list) {
    BitWriter bits;
    for (const auto& [code, width] : list) bits.Put(code, width);
    return bits.Bytes();
}

TEST(LegacyDamage, UnshrinkHandMadeStreams) {
    struct Case {
        const char* Name;
        std::vector<std::pair<uint32_t, int>> Codes;
        std::string Expected;
    };
    const Case cases[] = {
        {"a single code is one byte", {{'Q', 9}}, "Q"},
        {"the code being defined repeats the previous string's first byte", {{'A', 9}, {257, 9}, {257, 9}}, "AAAAA"},
        {"sub-code 1 widens the next code",
         {{'A', 9}, {256, 9}, {1, 9}, {'B', 10}, {256, 10}, {1, 10}, {257, 11}},
         "ABAB"},
        {"other sub-codes change nothing", {{'A', 9}, {256, 9}, {3, 9}, {'B', 9}, {256, 9}, {0, 9}, {257, 9}}, "ABAB"},
        {"a partial clear frees leaf codes and reuses the lowest",
         {{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {'D', 9}, {258, 9}, {259, 9}, {257, 9}},
         "ABABCDCDDCAB"},
        {"codes wider than 13 bits stop the member",
         {{'A', 9},
          {256, 9},
          {1, 9},
          {256, 10},
          {1, 10},
          {256, 11},
          {1, 11},
          {256, 12},
          {1, 12},
          {'B', 13},
          {256, 13},
          {1, 13},
          {'C', 13}},
         "AB"},
        {"a string that loops through free codes stops the member", {{300, 9}, {257, 9}, {'C', 9}}, "\x2c"},
        {"a code whose prefix is itself stops the member", {{'A', 9}, {258, 9}, {257, 9}, {258, 9}, {'C', 9}}, "AAAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Decoded r = DecodeMember(1, 0, Codes(c.Codes), 1 << 20);
        EXPECT_EQ(r.Output, c.Expected);
    }
}

TEST(LegacyDamage, ExplodeRejectsBadTreesBeforeAnyOutput) {
    auto desc = [](std::vector<uint8_t> runs) {
        std::string s(1, char(runs.size() - 1));
        for (uint8_t b : runs) s.push_back(char(b));
        return s;
    };
    const std::string goodLengths = desc({0xF5, 0xF5, 0xF5, 0xF5});  // 64 codes of 6 bits
    const std::string payload(64, '\x55');
    std::vector<uint8_t> runs255(15, 0xF7);
    runs255.push_back(0xE7);
    const std::string literals255 = desc(runs255);
    // The same trees without a fault decode: a leading 1 bit and a raw literal 0xAA.
    ASSERT_EQ(DecodeMember(6, 2, goodLengths + goodLengths + payload, 1).Output, "\xAA");
    struct Case {
        const char* Name;
        uint16_t Flags;
        std::string Stream;
    };
    const Case cases[] = {
        // 15 runs of 16 and one of 15 eight-bit codes: 255 literals.
        {"255 literal lengths", 6, literals255 + goodLengths + goodLengths + payload},
        {"a run past 64 lengths", 2, desc({0xF5, 0xF5, 0xF5, 0xF5, 0x05}) + goodLengths + payload},
        {"over-subscribed length code", 2, desc({0xF0, 0xF0, 0xF0, 0xF0}) + goodLengths + payload},
        {"incomplete distance code", 2, goodLengths + desc({0xF6, 0xF6, 0xF6, 0xF6}) + payload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeMember(6, c.Flags, c.Stream, 1000).Output, "");
    }
}

TEST(LegacyDamage, OutputPastTheDeclaredSizeHitsTheSizeGuard) {
    // Long runs end in a long copy: declaring one byte less makes the last copy
    // overshoot (explode, unreduce) or the decoded bytes exceed it (unshrink).
    const std::string data(2000, 'z');
    const PackedCase cases[] = {
        {"unshrink", 1, 0, testenc::ShrinkEncode(data)},
        {"unreduce", 3, 0, testenc::ReduceEncode(data, 2)},
        {"explode", 6, 6, testenc::ImplodeEncode(data)},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(DecodeMember(c.Method, c.Flags, c.Packed, int32_t(data.size() - 1)), EBiggerThanUncompressed);
    }
}

TEST(LegacyDamage, CountingDecodersStopAtTheDeclaredSize) {
    // Prose starts with literals: a smaller declared size ends decoding right there,
    // whatever input is left.
    const std::string data = TextLike(5000, 21);
    const PackedCase cases[] = {
        {"unreduce", 2, 0, testenc::ReduceEncode(data, 1)},
        {"explode 2 trees", 6, 0, testenc::ImplodeEncode(data, {.LargeDictionary = false, .LiteralTree = false})},
        {"explode 3 trees", 6, 6, testenc::ImplodeEncode(data)},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeMember(c.Method, c.Flags, c.Packed, 12).Output, data.substr(0, 12));
    }
}

TEST(LegacyDamage, CutMembersStopSoonAfterTheirDataInsteadOfFillingTheClaimedSize) {
    // A hostile header can claim far more than its data holds; decoding past the end
    // only repeats garbage, so it stops close to where the data ran out.
    const std::string data = TextLike(20000, 41);
    const int32_t claimed = 64 << 20;
    const PackedCase cases[] = {
        {"unreduce 1", 2, 0, testenc::ReduceEncode(data, 1)},
        {"unreduce 4", 5, 0, testenc::ReduceEncode(data, 4)},
        {"explode 4K 2 trees", 6, 0, testenc::ImplodeEncode(data, {.LargeDictionary = false, .LiteralTree = false})},
        {"explode 8K 3 trees", 6, 6, testenc::ImplodeEncode(data)},
        {"nothing but a tree", 6, 6, testenc::ImplodeEncode(data).substr(0, 40)},
    };
    // What filling the claimed size with zeros would check as; computed once, bit by bit.
    const uint32_t filledCrc = CrcOf(std::string(size_t(claimed), '\0'));
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string cut = c.Packed.substr(0, c.Packed.size() / 2);
        const Decoded r = DecodeMember(c.Method, c.Flags, cut, claimed);
        EXPECT_LT(r.Output.size(), 4 * data.size()) << "decoded " << r.Output.size() << " bytes";
        EXPECT_NE(r.Crc, filledCrc);
    }
}

TEST(LegacyDamage, DamagedMembersEndInAMismatchOrTheSizeGuard) {
    const std::string data = TextLike(40000, 31) + BinaryLike(40000, 32);
    const uint32_t crc = CrcOf(data);
    const PackedCase cases[] = {
        {"unshrink", 1, 0, testenc::ShrinkEncode(data, {.PartialClearEvery = 500})},
        {"unreduce 1", 2, 0, testenc::ReduceEncode(data, 1)},
        {"unreduce 4", 5, 0, testenc::ReduceEncode(data, 4)},
        {"explode 4K 2 trees", 6, 0, testenc::ImplodeEncode(data, {.LargeDictionary = false, .LiteralTree = false})},
        {"explode 8K 3 trees", 6, 6, testenc::ImplodeEncode(data)},
    };
    SampleRandom random(77);
    for (const PackedCase& c : cases) {
        for (int round = 0; round < 12; ++round) {
            std::string damaged = c.Packed;
            if (round < 4) {
                damaged.resize(damaged.size() * size_t(round + 1) / 5);  // cut short
            } else {
                for (int flips = 0; flips < round - 3; ++flips)
                    damaged[random.Below(uint32_t(damaged.size()))] ^= char(1 << random.Below(8));
            }
            SCOPED_TRACE(std::string(c.Name) + " round " + std::to_string(round));
            try {
                const Decoded r = DecodeMember(c.Method, c.Flags, damaged, int32_t(data.size()));
                EXPECT_TRUE(r.Crc != crc || r.Output == data);
                EXPECT_LE(r.Output.size(), data.size());
            } catch (const EBiggerThanUncompressed&) {
            }
        }
    }
}

}  // namespace
}  // namespace vrln::ziptest
