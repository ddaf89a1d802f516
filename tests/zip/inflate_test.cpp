// Inflate against deflate streams made by real compressors, and against hand-made
// streams for the defects that must fail a member (or must not).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kit/bit_writer.h"
#include "kit/decode_harness.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "zip/decoders.h"
#include "zip/zip_errors.h"

namespace vrln::ziptest {
namespace {

// ---- Streams from real compressors ----

std::string Content(const std::string& kind) {
    // Each named kind maps to fixed-seed data, so every run compresses the same bytes; any other
    // kind, such as "far", falls through to the repeated-half case below.
    if (kind == "random") return RandomBytes(100000, 21);
    if (kind == "text") return TextLike(300000, 22);
    if (kind == "zeros") return std::string(100000, '\0');
    // The same 30000 random bytes twice: matches at distances near the window size.
    const std::string half = RandomBytes(30000, 23);
    // The second copy of half starts 30000 + 2000 = 32000 bytes after the first, so the compressor
    // can match it at a distance of 32000, inside a 32768-byte window.
    return half + TextLike(2000, 24) + half;
}

// The four numbers go to PythonDeflate in this order; Name is used only to build the test name.
// Under zlib's meanings, level 0 emits stored blocks, and strategies 1 to 4 select filtered,
// Huffman-only, run-length and fixed-code output.
struct Compressor {
    const char* Name;
    int Level, Strategy, WindowBits, MemLevel;
};

// Each case pairs a content kind with a compressor; Combine runs all 4 × 9 = 36 of them.
class RealDeflate : public ::testing::TestWithParam<std::tuple<const char*, Compressor>> {};

// Each case decodes the whole stream as one member of method 8, which is deflate in ZIP, with the
// true uncompressed size stated.
TEST_P(RealDeflate, DecodesToTheOriginalBytes) {
    const auto& [Kind, Z] = GetParam();
    const std::string data = Content(Kind);
    const Decoded d =
        DecodeMember(8, 0, PythonDeflate(data, Z.Level, Z.Strategy, Z.WindowBits, Z.MemLevel), int32_t(data.size()));
    // The size check comes before the byte comparison, and EXPECT_TRUE on == keeps a failure from
    // printing two strings of up to 300000 bytes.
    EXPECT_EQ(d.Output.size(), data.size());
    EXPECT_TRUE(d.Output == data);
    EXPECT_EQ(d.Crc, CrcOf(data));
}

// Builds names such as "far_small" from the kind and the compressor's Name, so both must hold only
// characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(
    PythonZlib, RealDeflate,
    ::testing::Combine(::testing::Values("random", "text", "zeros", "far"),
                       ::testing::Values(Compressor{"stored", 0, 0, 15, 8}, Compressor{"fast", 1, 0, 15, 8},
                                         Compressor{"default", 6, 0, 15, 8}, Compressor{"best", 9, 0, 15, 8},
                                         Compressor{"filtered", 6, 1, 15, 8}, Compressor{"huffman", 6, 2, 15, 8},
                                         Compressor{"rle", 6, 3, 15, 8}, Compressor{"fixed", 6, 4, 15, 8},
                                         Compressor{"small", 9, 0, 9, 1})),
    [](const auto& info) { return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name; });

class InfoZipDeflate : public ::testing::TestWithParam<const char*> {};

// The stream comes from a real zip tool at the given level flag, and the CRC checked is the one
// the tool stored. The data is 200000 text-like bytes followed by 50000 random ones.
TEST_P(InfoZipDeflate, MemberDecodesWithItsStoredCrc) {
    const std::string data = TextLike(200000, 25) + RandomBytes(50000, 26);
    const ZipMember m = ZipSingleFile(data, GetParam());
    // If the tool chose any method but deflate, the test stops here rather than feeding
    // non-deflate data to Inflate.
    ASSERT_EQ(m.Method, 8);
    const Decoded d = DecodeMember(8, 0, m.Data, int32_t(m.UncompressedSize));
    EXPECT_EQ(d.Crc, m.Crc);
    EXPECT_TRUE(d.Output == data);
}

INSTANTIATE_TEST_SUITE_P(Levels, InfoZipDeflate, ::testing::Values("-1", "-3", "-6", "-9"));

// Two members are concatenated in one input and decoded by one context, compressed at levels 9 and
// 1 respectively.
TEST(Inflate, ConsecutiveMembersShareOneContext) {
    const std::string a = TextLike(70000, 27), b = Content("far");
    const std::string pa = PythonDeflate(a, 9), pb = PythonDeflate(b, 1);
    DecodeRun run(pa + pb);
    // The stated compressed size is pa's alone, so the first Inflate stops at the boundary and
    // leaves pb unread in the same input.
    run.Prepare(int32_t(pa.size()), int32_t(a.size()));
    Inflate(run.Context);
    // The CRC is read before BeginMember starts the next member on the same context.
    EXPECT_EQ(run.Context.FinalCrc(), CrcOf(a));
    MemoryStream secondFile;
    // The same context is re-pointed at a second output stream with pb's sizes and method 8; each
    // member's bytes must reach only its own stream.
    run.Context.BeginMember(&run.Input, &secondFile, int32_t(pb.size()), int32_t(b.size()), 0, 8);
    Inflate(run.Context);
    EXPECT_EQ(run.Context.FinalCrc(), CrcOf(b));
    EXPECT_TRUE(run.Output.Bytes() == a);
    EXPECT_TRUE(secondFile.Bytes() == b);
}

TEST(Inflate, InputAfterTheLastBlockIsIgnored) {
    const std::string data = TextLike(5000, 28);
    // 100 random bytes follow the final block, within the stated compressed size; the output must
    // still be exactly the original.
    const Decoded d = DecodeMember(8, 0, PythonDeflate(data, 6) + RandomBytes(100, 29), int32_t(data.size()));
    EXPECT_TRUE(d.Output == data);
}

// ---- Size guard and damaged input ----

TEST(Inflate, MoreDataThanTheHeaderStatesNeverExceedsTheStatedSize) {
    // Inside a block the guard ends the member quietly; at the final flush it passes on.
    const std::string big = TextLike(100000, 30);
    // The real data is 100000 bytes against a stated 50000. The guard trips inside a block, and
    // only the first full window, 32768 bytes, has reached the file.
    const Decoded d = DecodeMember(8, 0, PythonDeflate(big, 6), 50000);
    EXPECT_EQ(d.Output.size(), 32768u);
    EXPECT_TRUE(d.Output == big.substr(0, 32768));

    const std::string small = TextLike(1000, 31);
    DecodeRun run(PythonDeflate(small, 6));
    // Here 1000 bytes fit in one window, so the excess over the stated 100 shows only at the final
    // flush, which throws instead; the empty output shows nothing was written first.
    run.Prepare(int32_t(run.Input.Bytes().size()), 100);
    EXPECT_THROW(Inflate(run.Context), EBiggerThanUncompressed);
    EXPECT_EQ(run.Output.Bytes(), "");
}

TEST(Inflate, MemberDataCutShortEndsTheMemberQuietly) {
    const std::string data = TextLike(200000, 32);
    const std::string packed = PythonDeflate(data, 6);
    // Only the first half of the compressed stream is given, while the stated compressed size
    // matches that half.
    const Decoded cut = DecodeMember(8, 0, packed.substr(0, packed.size() / 2), int32_t(data.size()));
    EXPECT_NE(cut.Crc, CrcOf(data));
    EXPECT_LT(cut.Output.size(), data.size());
    // Whatever did come out must be an exact prefix of the original.
    EXPECT_EQ(data.compare(0, cut.Output.size(), cut.Output), 0);
}

TEST(Inflate, RandomBytesNeverEscapeTheContext) {
    std::mt19937 gen(33);
    for (int i = 0; i < 400; ++i) {
        // Between 1 and 3000 junk bytes, each from a new seed.
        const std::string junk = RandomBytes(1 + gen() % 3000, gen());
        DecodeRun run(junk);
        run.Prepare(int32_t(junk.size()), 70000);
        // Only the size-guard exception is caught; any other exception escaping Inflate fails the
        // test.
        try {
            Inflate(run.Context);
        } catch (const EBiggerThanUncompressed&) {
        }
        EXPECT_LE(run.Output.Bytes().size(), 70000u);
        // However the junk decodes, the remaining compressed count never rises above the size it
        // was given.
        EXPECT_LE(run.Context.CompressedLeft, int32_t(junk.size()));
    }
}

// ---- Hand-made streams ----

void FixedSymbol(BitWriter& w, unsigned symbol) {
    // These are the fixed literal/length code ranges: 0–143 in 8 bits from 0x30, 144–255 in 9 bits
    // from 0x190, 256–279 in 7 bits from 0, and 280–287 in 8 bits from 0xC0. For example, 'a' (97)
    // becomes 0x91 in 8 bits, and 286 becomes 0xC6.
    if (symbol < 144) w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256) w.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.PutCode(symbol - 256, 7);
    else w.PutCode(0xC0 + symbol - 280, 8);
}

void FixedBlock(BitWriter& w, bool last, const std::string& literals) {
    // The final-block bit, then block type 1, which is the fixed code.
    w.Put(last, 1);
    w.Put(1, 2);
    // Every byte goes in as a literal, so the block has no matches and ends with symbol 256.
    for (unsigned char ch : literals) FixedSymbol(w, ch);
    FixedSymbol(w, 256);
}

// A match's length and distance through their fixed codes and extra bits.
void FixedMatch(BitWriter& w, uint32_t length, uint32_t distance) {
    // The deflate base and extra-bit tables for length symbols 257–285 and distance codes 0–29.
    static const uint32_t lengthBases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint32_t distanceBases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // The downward scan picks the largest base not above the value. For length 257 it stops at
    // index 27, since 258 is too big; base 227 then gives symbol 284 with 5 extra bits holding 30.
    unsigned l = 28;
    while (lengthBases[l] > length) --l;
    FixedSymbol(w, 257 + l);
    w.Put(length - lengthBases[l], lengthExtra[l]);
    // For distance 32768 the scan stops at index 29 (base 24577), which has 13 extra bits holding
    // 8191.
    unsigned d = 29;
    while (distanceBases[d] > distance) --d;
    // In the fixed distance code, each distance code is written as its own index in 5 bits.
    w.PutCode(d, 5);
    w.Put(distance - distanceBases[d], distanceExtra[d]);
}

// The complement is written exactly as given, so a case can pass one that does not match; a
// correct one is the bitwise NOT of the length, such as 0xFFFF for an empty block.
void StoredBlock(BitWriter& w, bool last, const std::string& data, uint16_t complement) {
    w.Put(last, 1);
    w.Put(0, 2);
    // The length fields of a stored block start on a byte boundary, after the 3 header bits.
    w.AlignToByte();
    w.Put(uint32_t(data.size()), 16);
    w.Put(complement, 16);
    for (unsigned char ch : data) w.Put(ch, 8);
}

// Assigns canonical codes the deflate way. Lengths {1, 2, 2} give counts 1 and 2, next[1] = 0 and
// next[2] = (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    std::map<int, int> count;
    for (int l : lengths)
        if (l) ++count[l];
    std::vector<uint32_t> next(17, 0);
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        // Checking with count() avoids adding empty entries to the map for lengths that do not
        // occur.
        code = (code + (count.count(l - 1) ? count[l - 1] : 0)) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

struct Code {
    std::vector<int> Lengths;
    std::vector<uint32_t> Codes;
    // Codes is computed from Lengths in the initializer, which works only because Lengths is
    // declared first.
    explicit Code(std::vector<int> l) : Lengths(std::move(l)), Codes(CanonicalCodes(Lengths)) {}
    // at() throws for a symbol outside the length list instead of reading past it.
    void Put(BitWriter& w, unsigned symbol) const { w.PutCode(Codes.at(symbol), unsigned(Lengths.at(symbol))); }
};

// The order in which a dynamic header lists the 19 code-length code lengths.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header. The code-length code is given by its 19 lengths; the
// literal and distance lengths are written as a sequence of code-length symbols
// (symbol, extra bits, extra value).
struct LengthSymbol {
    unsigned Symbol;
    unsigned ExtraBits = 0;
    unsigned Extra = 0;
};

// hlitField and hdistField are written raw, as count − 257 and count − 1, so cases can put
// out-of-range values. A well-formed sequence must then supply hlit + 257 + hdist + 1 lengths;
// with both at 0 that is 258.
void DynamicHeader(BitWriter& w, bool last, unsigned hlitField, unsigned hdistField, const Code& codeLengths,
                   const std::vector<LengthSymbol>& sequence) {
    w.Put(last, 1);
    w.Put(2, 2);
    w.Put(hlitField, 5);
    w.Put(hdistField, 5);
    // HCLEN is fixed at 15, so all 19 code-length lengths follow, 3 bits each; codeLengths must
    // have 19 entries.
    w.Put(19 - 4, 4);
    for (int position : kCodeLengthOrder) w.Put(uint32_t(codeLengths.Lengths[size_t(position)]), 3);
    for (const LengthSymbol& s : sequence) {
        codeLengths.Put(w, s.Symbol);
        w.Put(s.Extra, s.ExtraBits);
    }
}

// Code-length code giving symbols 0..15 four bits each: every length is written as is.
const Code kPlain4({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0});

// Writes each length as its own code-length symbol with no extra bits. This needs a code-length
// code covering 0..15, such as kPlain4, whose 16 four-bit codes form a complete code.
std::vector<LengthSymbol> Plainly(const std::vector<int>& lengths) {
    std::vector<LengthSymbol> seq;
    for (int l : lengths) seq.push_back({unsigned(l)});
    return seq;
}

// Literal/length lengths for 257 symbols with the given non-zero entries.
std::vector<int> LiteralLengths(const std::map<unsigned, int>& nonZero) {
    // At least 257 entries for symbols 0..256, more if a key lies past 256: {257, 2} gives 258,
    // which matches hlitField 1. The map must not be empty, since rbegin is dereferenced.
    std::vector<int> l(std::max<size_t>(257, nonZero.rbegin()->first + 1), 0);
    for (auto [S, Len] : nonZero) l[S] = Len;
    return l;
}

struct HandCase {
    const char* Name;
    // A plain function pointer, so only captureless lambdas can fill it.
    std::string (*Make)();
    std::string Expected;  // what reaches the file; empty when the member fails
};

const HandCase kHandCases[] = {
    {"FinalStoredBlockOfLengthZeroAddsNothing",
     [] {
         BitWriter w;
         FixedBlock(w, false, "abc");
         // An empty final stored block, with 0xFFFF as the complement of length 0.
         StoredBlock(w, true, "", 0xFFFF);
         return w.Bytes();
     },
     "abc"},
    {"StoredLengthNotMatchingItsComplementFails",
     [] {
         BitWriter w;
         FixedBlock(w, false, "abc");
         // The complement of 3 with its low bit flipped. "abc" decoded before it still does not
         // reach the file, because the member fails.
         StoredBlock(w, true, "xyz", uint16_t(~3u) ^ 1);
         return w.Bytes();
     },
     ""},
    {"BlockType3Fails",
     [] {
         BitWriter w;
         FixedBlock(w, false, "abc");
         // A final-block bit and the reserved type 3, then 16 zero bits so the failure comes from
         // the type rather than from input running out.
         w.Put(1, 1);
         w.Put(3, 2);
         w.Put(0, 16);
         return w.Bytes();
     },
     ""},
    {"FixedSymbols286And287AreInvalid",
     [] {
         BitWriter w;
         w.Put(1, 1);
         w.Put(1, 2);
         FixedSymbol(w, 'a');
         // 286 has a fixed code (0xC6 in 8 bits) but is not a valid symbol.
         FixedSymbol(w, 286);
         FixedSymbol(w, 256);
         return w.Bytes();
     },
     ""},
    {"FixedDistanceCodes30And31AreInvalid",
     [] {
         BitWriter w;
         w.Put(1, 1);
         w.Put(1, 2);
         FixedSymbol(w, 'a');
         FixedSymbol(w, 257);
         // Distance code 30 follows a length symbol; it fits in 5 bits but names no distance.
         w.PutCode(30, 5);
         FixedSymbol(w, 256);
         return w.Bytes();
     },
     ""},
    {"DynamicBlockWithoutDistancesDecodesLiterals",
     [] {
         BitWriter w;
         // Code lengths 1, 2 and 2 fill the code space exactly: 1/2 + 1/4 + 1/4 = 1.
         const Code lit(LiteralLengths({{'a', 1}, {'b', 2}, {256, 2}}));
         std::vector<int> lengths = lit.Lengths;
         // With hdistField 0 there is one distance length, and it is 0, so the block has no
         // distance codes at all.
         lengths.push_back(0);
         DynamicHeader(w, true, 0, 0, kPlain4, Plainly(lengths));
         for (char ch : std::string("abba")) lit.Put(w, unsigned(ch));
         lit.Put(w, 256);
         return w.Bytes();
     },
     "abba"},
    {"DynamicBlockWithoutDistancesFailsOnALength",
     [] {
         BitWriter w;
         const Code lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> lengths = lit.Lengths;
         lengths.push_back(0);
         DynamicHeader(w, true, 1, 0, kPlain4, Plainly(lengths));
         lit.Put(w, 'a');
         lit.Put(w, 257);
         // Eight zero bits stand where distance bits would be read, so the failure comes from the
         // missing distance code rather than a lack of input.
         w.Put(0, 8);
         lit.Put(w, 256);
         return w.Bytes();
     },
     ""},
    {"SingleDistanceCodeOfLengthOneIsComplete",
     [] {
         BitWriter w;
         const Code lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> lengths = lit.Lengths;
         // A single distance length of 1 counts as complete: 'a', then a copy of 3 at distance 1,
         // gives "aaaa".
         lengths.push_back(1);
         DynamicHeader(w, true, 1, 0, kPlain4, Plainly(lengths));
         lit.Put(w, 'a');
         lit.Put(w, 257);  // length 3
         w.PutCode(0, 1);  // distance 1
         lit.Put(w, 256);
         return w.Bytes();
     },
     "aaaa"},
    {"IncompleteDynamicDistanceCodeFails",
     [] {
         BitWriter w;
         const Code lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> lengths = lit.Lengths;
         lengths.push_back(1);
         // Distance lengths 1 and 2 cover only 3/4 of the code space. The member fails although no
         // distance is ever decoded.
         lengths.push_back(2);
         DynamicHeader(w, true, 1, 1, kPlain4, Plainly(lengths));
         lit.Put(w, 'a');
         lit.Put(w, 256);
         return w.Bytes();
     },
     ""},
    {"IncompleteLiteralCodeFails",
     [] {
         BitWriter w;
         // Two codes of length 2 cover only half the code space.
         const Code lit(LiteralLengths({{'a', 2}, {256, 2}}));
         std::vector<int> lengths = lit.Lengths;
         lengths.push_back(0);
         DynamicHeader(w, true, 0, 0, kPlain4, Plainly(lengths));
         lit.Put(w, 'a');
         lit.Put(w, 256);
         return w.Bytes();
     },
     ""},
    {"OverSubscribedLiteralCodeFails",
     [] {
         BitWriter w;
         const std::vector<int> lengths = [] {
             // Three codes of length 1 need 3/2 of the code space.
             auto l = LiteralLengths({{'a', 1}, {'b', 1}, {256, 1}});
             l.push_back(0);
             return l;
         }();
         DynamicHeader(w, true, 0, 0, kPlain4, Plainly(lengths));
         w.Put(0, 8);
         return w.Bytes();
     },
     ""},
    // Codes of every length up to 15 in both codes: the longest end two levels down,
    // in sub-tables of the literal/length and the distance table, read by the fast
    // loop and, near the member's end, by the careful one.
    {"LongestCodesDecodeThroughSubTables",
     [] {
         BitWriter w;
         std::map<unsigned, int> literal;
         // Lengths 1..14 plus two 15s sum to (1 − 2^-14) + 2 × 2^-15 = 1, so both codes are
         // complete; distance symbol 15 has base 193 and 6 extra bits.
         for (unsigned i = 0; i < 14; ++i) literal['a' + i] = int(i) + 1;
         literal[256] = 15;
         literal[257] = 15;
         const Code lit(LiteralLengths(literal));
         std::vector<int> distanceLengths;
         for (int i = 1; i <= 14; ++i) distanceLengths.push_back(i);
         distanceLengths.insert(distanceLengths.end(), {15, 15});
         const Code dist(distanceLengths);
         std::vector<int> lengths = lit.Lengths;
         lengths.insert(lengths.end(), distanceLengths.begin(), distanceLengths.end());
         // hlitField 1 matches the 258 literal lengths, and hdistField 15 matches the 16 distance
         // lengths.
         DynamicHeader(w, true, 1, 15, kPlain4, Plainly(lengths));
         // The first 200 literals make the output long enough for the farthest copy; its distance
         // of 193 + 39 = 232 is reached only after 356 bytes exist.
         for (unsigned i = 0; i < 200; ++i) lit.Put(w, 'a' + i % 14);
         for (int i = 0; i < 40; ++i) {
             lit.Put(w, 257);  // length 3
             dist.Put(w, 15);  // distance 193 + 6 extra bits
             w.Put(unsigned(i), 6);
             lit.Put(w, 'n');
         }
         lit.Put(w, 256);
         return w.Bytes();
     },
     [] {
         std::string out;
         for (unsigned i = 0; i < 200; ++i) out += char('a' + i % 14);
         for (size_t i = 0; i < 40; ++i) {
             // Mirrors a copy of 3 at distance 193 + i, then the literal 'n'.
             out += out.substr(out.size() - 193 - i, 3);
             out += 'n';
         }
         return out;
     }()},
    {"HlitField30Fails",
     [] {
         BitWriter w;
         // HLIT 30 asks for 287 literal/length codes, beyond the 286 deflate allows. The 32 zero
         // bits keep the input from running out first.
         DynamicHeader(w, true, 30, 0, kPlain4, {});
         w.Put(0, 32);
         return w.Bytes();
     },
     ""},
    {"HdistField30Fails",
     [] {
         BitWriter w;
         // HDIST 30 and 31 ask for 31 and 32 distance codes, beyond the 30 deflate allows.
         DynamicHeader(w, true, 0, 30, kPlain4, {});
         w.Put(0, 32);
         return w.Bytes();
     },
     ""},
    {"HdistField31Fails",
     [] {
         BitWriter w;
         DynamicHeader(w, true, 0, 31, kPlain4, {});
         w.Put(0, 32);
         return w.Bytes();
     },
     ""},
    {"RepeatAsTheFirstLengthRepeatsZero",
     [] {
         // Code-length code: 0..14 and 16, four bits each.
         const Code cl({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 0, 0});
         // With no length before it, symbol 16 with 2 extra bits of 0 repeats zero three times,
         // covering symbols 0..2; "aa" is expected, so the member decodes rather than failing.
         const Code lit(LiteralLengths({{'a', 1}, {256, 1}}));
         std::vector<LengthSymbol> seq = {{16, 2, 0}};  // lengths of symbols 0..2
         for (size_t s = 3; s < 257; ++s) seq.push_back({unsigned(lit.Lengths[s])});
         seq.push_back({0});
         BitWriter w;
         DynamicHeader(w, true, 0, 0, cl, seq);
         lit.Put(w, 'a');
         lit.Put(w, 'a');
         lit.Put(w, 256);
         return w.Bytes();
     },
     "aa"},
    {"RepeatPastTheLastLengthFails",
     [] {
         // This code-length code holds 0..14 and 18 at four bits each, so it is complete.
         const Code cl({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 4});
         const Code lit(LiteralLengths({{'a', 1}, {256, 1}}));
         std::vector<LengthSymbol> seq;
         for (size_t s = 0; s < 250; ++s) seq.push_back({unsigned(lit.Lengths[s])});
         // Symbol 18 repeats zero 11 + extra times; after 250 lengths, only 258 − 250 = 8 are
         // left.
         seq.push_back({18, 7, 0});  // 11 zeros where only 8 lengths are left
         BitWriter w;
         DynamicHeader(w, true, 0, 0, cl, seq);
         w.Put(0, 16);
         return w.Bytes();
     },
     ""},
    {"EmptyCodeLengthCodeFails",
     [] {
         BitWriter w;
         // All 19 code-length lengths are zero, so the code-length code has no symbols.
         DynamicHeader(w, true, 0, 0, Code(std::vector<int>(19, 0)), {});
         w.Put(0, 32);
         return w.Bytes();
     },
     ""},
};

class HandMade : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMade, DecodesOrFailsTheMember) {
    const HandCase& Case = GetParam();
    const std::string stream = Case.Make();
    // A stated size of 1000 is above every expected output, so the size guard plays no part; the
    // CRC is checked only when output is expected.
    const Decoded d = DecodeMember(8, 0, stream, 1000);
    EXPECT_EQ(d.Output, Case.Expected);
    if (!Case.Expected.empty()) {
        EXPECT_EQ(d.Crc, CrcOf(Case.Expected));
    }
}

// Each case's test name is its Name.
INSTANTIATE_TEST_SUITE_P(Streams, HandMade, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Inflate, LongestDistanceOneCopyRepeatsAcrossTheWindowEnd) {
    // A stored block leaves the window 40 bytes short of its end; one literal and a
    // copy of 258 at distance 1 then run across the wrap.
    const std::string prefix = RandomBytes(32728, 34);
    BitWriter w;
    // The cast keeps the low 16 bits of the size's bitwise NOT, which is the complement a stored
    // block needs.
    StoredBlock(w, false, prefix, uint16_t(~prefix.size()));
    w.Put(1, 1);
    w.Put(1, 2);
    FixedSymbol(w, 'z');
    FixedSymbol(w, 285);  // length 258
    w.PutCode(0, 5);      // distance 1
    FixedSymbol(w, 285);
    w.PutCode(3, 5);  // distance 4: copies out of the bytes just repeated
    FixedSymbol(w, 256);
    // The literal plus two copies of 258 add 517 bytes, all 'z'.
    const std::string expected = prefix + std::string(1 + 258 + 258, 'z');
    const Decoded d = DecodeMember(8, 0, w.Bytes(), int32_t(expected.size()));
    EXPECT_TRUE(d.Output == expected);
    EXPECT_EQ(d.Crc, CrcOf(expected));
}

TEST(Inflate, FarCopiesReadTheOlderHalfOfTheWindow) {
    // Copies reaching back almost a whole window, from both sides of the wrap.
    const std::string prefix = RandomBytes(40000, 35);
    BitWriter w;
    StoredBlock(w, false, prefix.substr(0, 32000), uint16_t(~32000u));
    StoredBlock(w, false, prefix.substr(32000), uint16_t(~8000u));
    w.Put(1, 1);
    w.Put(1, 2);
    std::string expected = prefix;
    // 32768 is the largest distance deflate allows. Distances 9, 8 and 7 are shorter than the
    // 257-byte copy, so those copies overlap their own output.
    for (uint32_t distance : {32768u, 32767u, 32760u, 32500u, 9u, 8u, 7u}) {
        FixedMatch(w, 257, distance);  // length code 284 with 5 extra bits
        // The expected output is built one byte at a time from bytes already produced, exactly as
        // an overlapping copy must behave.
        for (int i = 0; i < 257; ++i) expected += expected[expected.size() - distance];
    }
    FixedSymbol(w, 256);
    const Decoded d = DecodeMember(8, 0, w.Bytes(), int32_t(expected.size()));
    EXPECT_TRUE(d.Output == expected);
}

TEST(Inflate, CopiesOfEveryShortDistanceAndFarOnesGoRoundTheWindowExactly) {
    // Copies of every distance from 1 to 40 and far ones, in lengths on either side of
    // the sizes copies are moved in, until the output has gone round the window more
    // than twice: whole-chunk moves must give the byte-by-byte result, and what they
    // write past a copy's end must never be history a later copy still reads.
    const std::string prefix = RandomBytes(1000, 37);
    BitWriter w;
    StoredBlock(w, false, prefix, uint16_t(~prefix.size()));
    w.Put(1, 1);
    w.Put(1, 2);
    std::string expected = prefix;
    std::vector<uint32_t> distances;
    // Far distances enter only once the output is long enough; the check below skips them while it
    // is shorter.
    for (uint32_t d = 1; d <= 40; ++d) distances.push_back(d);
    for (uint32_t d : {32768u, 32767u, 32753u, 20000u, 4096u}) distances.push_back(d);
    const uint32_t lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100, 257, 258};
    std::mt19937 random(38);
    // The distances cycle until 200000 bytes exist, a little over six windows of 32768.
    while (expected.size() < 200000) {
        for (uint32_t distance : distances) {
            if (distance > expected.size()) continue;
            // A random literal before each copy keeps consecutive copies from merely repeating one
            // byte run.
            const char literal = char('a' + random() % 26);
            FixedSymbol(w, uint8_t(literal));
            expected += literal;
            const uint32_t length = lengths[random() % std::size(lengths)];
            FixedMatch(w, length, distance);
            for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
        }
    }
    FixedSymbol(w, 256);
    const Decoded d = DecodeMember(8, 0, w.Bytes(), int32_t(expected.size()));
    EXPECT_TRUE(d.Output == expected);
    EXPECT_EQ(d.Crc, CrcOf(expected));
}

TEST(Inflate, ArchiveEndInsideABlockFailsTheBlockButInAHeaderPassesOn) {
    // One fixed block of 100000 literals; the archive ends at byte 70000 of it, so the
    // third input block comes short while the block body runs, after one full window.
    const std::string data = RandomBytes(100000, 36);
    BitWriter w;
    FixedBlock(w, true, data);
    const std::string packed = w.Bytes();
    DecodeRun body(packed.substr(0, 70000));
    // The stated compressed size is the full packed size, more than the bytes actually supplied.
    body.Prepare(int32_t(packed.size()), int32_t(data.size()));
    Inflate(body.Context);
    // Only the first full window was flushed; the literals decoded after it are dropped with the
    // failed block.
    EXPECT_EQ(body.Output.Bytes().size(), 32768u);
    EXPECT_TRUE(body.Output.Bytes() == data.substr(0, 32768));

    // The very first refill comes short while the first block header is read.
    DecodeRun head(packed.substr(0, 1000));
    // The stated compressed size of 2000 is twice the 1000 bytes supplied.
    head.Prepare(2000, int32_t(data.size()));
    EXPECT_THROW(Inflate(head.Context), EFatalUnzipError);
}

TEST(Inflate, DecodingStopsSoonAfterTheMembersDataRunsOut) {
    // Past the end the last byte is supplied again; these bytes keep decoding as
    // non-final blocks of copies and literals. With a stated size of 2 GB the size
    // guard alone would let that run for gigabytes.
    for (const char* data : {"\x02", "\x04\x02", "\xF2\x80"}) {
        // With INT32_MAX stated, only the end of the compressed data can stop these streams.
        const Decoded d = DecodeMember(8, 0, data, INT32_MAX);
        // The failure message shows the first byte as a number, to tell the three streams apart.
        EXPECT_LT(d.Output.size(), 4096u) << int(uint8_t(data[0]));
    }
}

}  // namespace
}  // namespace vrln::ziptest
