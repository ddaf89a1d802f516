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

std::string Content(const std::string& Kind) {
    if (Kind == "random") return RandomBytes(100000, 21);
    if (Kind == "text") return TextLike(300000, 22);
    if (Kind == "zeros") return std::string(100000, '\0');
    // The same 30000 random bytes twice: matches at distances near the window size.
    const std::string Half = RandomBytes(30000, 23);
    return Half + TextLike(2000, 24) + Half;
}

struct Compressor {
    const char* Name;
    int Level, Strategy, WindowBits, MemLevel;
};

class RealDeflate : public ::testing::TestWithParam<std::tuple<const char*, Compressor>> {};

TEST_P(RealDeflate, DecodesToTheOriginalBytes) {
    const auto& [Kind, Z] = GetParam();
    const std::string Data = Content(Kind);
    const Decoded D =
        DecodeMember(8, 0, PythonDeflate(Data, Z.Level, Z.Strategy, Z.WindowBits, Z.MemLevel), int32_t(Data.size()));
    EXPECT_EQ(D.Output.size(), Data.size());
    EXPECT_TRUE(D.Output == Data);
    EXPECT_EQ(D.Crc, CrcOf(Data));
}

INSTANTIATE_TEST_SUITE_P(
    PythonZlib, RealDeflate,
    ::testing::Combine(::testing::Values("random", "text", "zeros", "far"),
                       ::testing::Values(Compressor{"stored", 0, 0, 15, 8}, Compressor{"fast", 1, 0, 15, 8},
                                         Compressor{"default", 6, 0, 15, 8}, Compressor{"best", 9, 0, 15, 8},
                                         Compressor{"filtered", 6, 1, 15, 8}, Compressor{"huffman", 6, 2, 15, 8},
                                         Compressor{"rle", 6, 3, 15, 8}, Compressor{"fixed", 6, 4, 15, 8},
                                         Compressor{"small", 9, 0, 9, 1})),
    [](const auto& Info) { return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name; });

class InfoZipDeflate : public ::testing::TestWithParam<const char*> {};

TEST_P(InfoZipDeflate, MemberDecodesWithItsStoredCrc) {
    const std::string Data = TextLike(200000, 25) + RandomBytes(50000, 26);
    const ZipMember M = ZipSingleFile(Data, GetParam());
    ASSERT_EQ(M.Method, 8);
    const Decoded D = DecodeMember(8, 0, M.Data, int32_t(M.UncompressedSize));
    EXPECT_EQ(D.Crc, M.Crc);
    EXPECT_TRUE(D.Output == Data);
}

INSTANTIATE_TEST_SUITE_P(Levels, InfoZipDeflate, ::testing::Values("-1", "-3", "-6", "-9"));

TEST(Inflate, ConsecutiveMembersShareOneContext) {
    const std::string A = TextLike(70000, 27), B = Content("far");
    const std::string PA = PythonDeflate(A, 9), PB = PythonDeflate(B, 1);
    DecodeRun Run(PA + PB);
    Run.Prepare(int32_t(PA.size()), int32_t(A.size()));
    Inflate(Run.Context);
    EXPECT_EQ(Run.Context.FinalCrc(), CrcOf(A));
    MemoryStream SecondFile;
    Run.Context.BeginMember(&Run.Input, &SecondFile, int32_t(PB.size()), int32_t(B.size()), 0, 8);
    Inflate(Run.Context);
    EXPECT_EQ(Run.Context.FinalCrc(), CrcOf(B));
    EXPECT_TRUE(Run.Output.Bytes() == A);
    EXPECT_TRUE(SecondFile.Bytes() == B);
}

TEST(Inflate, InputAfterTheLastBlockIsIgnored) {
    const std::string Data = TextLike(5000, 28);
    const Decoded D = DecodeMember(8, 0, PythonDeflate(Data, 6) + RandomBytes(100, 29), int32_t(Data.size()));
    EXPECT_TRUE(D.Output == Data);
}

// ---- Size guard and damaged input ----

TEST(Inflate, MoreDataThanTheHeaderStatesNeverExceedsTheStatedSize) {
    // Inside a block the guard ends the member quietly; at the final flush it passes on.
    const std::string Big = TextLike(100000, 30);
    const Decoded D = DecodeMember(8, 0, PythonDeflate(Big, 6), 50000);
    EXPECT_EQ(D.Output.size(), 32768u);
    EXPECT_TRUE(D.Output == Big.substr(0, 32768));

    const std::string Small = TextLike(1000, 31);
    DecodeRun Run(PythonDeflate(Small, 6));
    Run.Prepare(int32_t(Run.Input.Bytes().size()), 100);
    EXPECT_THROW(Inflate(Run.Context), EBiggerThanUncompressed);
    EXPECT_EQ(Run.Output.Bytes(), "");
}

TEST(Inflate, MemberDataCutShortEndsTheMemberQuietly) {
    const std::string Data = TextLike(200000, 32);
    const std::string Packed = PythonDeflate(Data, 6);
    const Decoded Cut = DecodeMember(8, 0, Packed.substr(0, Packed.size() / 2), int32_t(Data.size()));
    EXPECT_NE(Cut.Crc, CrcOf(Data));
    EXPECT_LT(Cut.Output.size(), Data.size());
    EXPECT_EQ(Data.compare(0, Cut.Output.size(), Cut.Output), 0);
}

TEST(Inflate, RandomBytesNeverEscapeTheContext) {
    std::mt19937 Gen(33);
    for (int I = 0; I < 400; ++I) {
        const std::string Junk = RandomBytes(1 + Gen() % 3000, Gen());
        DecodeRun Run(Junk);
        Run.Prepare(int32_t(Junk.size()), 70000);
        try {
            Inflate(Run.Context);
        } catch (const EBiggerThanUncompressed&) {
        }
        EXPECT_LE(Run.Output.Bytes().size(), 70000u);
        EXPECT_LE(Run.Context.CompressedLeft, int32_t(Junk.size()));
    }
}

// ---- Hand-made streams ----

void FixedSymbol(BitWriter& W, unsigned Symbol) {
    if (Symbol < 144) W.PutCode(0x30 + Symbol, 8);
    else if (Symbol < 256) W.PutCode(0x190 + Symbol - 144, 9);
    else if (Symbol < 280) W.PutCode(Symbol - 256, 7);
    else W.PutCode(0xC0 + Symbol - 280, 8);
}

void FixedBlock(BitWriter& W, bool Last, const std::string& Literals) {
    W.Put(Last, 1);
    W.Put(1, 2);
    for (unsigned char Ch : Literals) FixedSymbol(W, Ch);
    FixedSymbol(W, 256);
}

void StoredBlock(BitWriter& W, bool Last, const std::string& Data, uint16_t Complement) {
    W.Put(Last, 1);
    W.Put(0, 2);
    W.AlignToByte();
    W.Put(uint32_t(Data.size()), 16);
    W.Put(Complement, 16);
    for (unsigned char Ch : Data) W.Put(Ch, 8);
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int>& Lengths) {
    std::map<int, int> Count;
    for (int L : Lengths)
        if (L) ++Count[L];
    std::vector<uint32_t> Next(17, 0);
    uint32_t Code = 0;
    for (int L = 1; L <= 16; ++L) {
        Code = (Code + (Count.count(L - 1) ? Count[L - 1] : 0)) << 1;
        Next[L] = Code;
    }
    std::vector<uint32_t> Codes(Lengths.size());
    for (size_t S = 0; S < Lengths.size(); ++S)
        if (Lengths[S]) Codes[S] = Next[Lengths[S]]++;
    return Codes;
}

struct Code {
    std::vector<int> Lengths;
    std::vector<uint32_t> Codes;
    explicit Code(std::vector<int> L) : Lengths(std::move(L)), Codes(CanonicalCodes(Lengths)) {}
    void Put(BitWriter& W, unsigned Symbol) const { W.PutCode(Codes.at(Symbol), unsigned(Lengths.at(Symbol))); }
};

constexpr int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header. The code-length code is given by its 19 lengths; the
// literal and distance lengths are written as a sequence of code-length symbols
// (symbol, extra bits, extra value).
struct LengthSymbol {
    unsigned Symbol;
    unsigned ExtraBits = 0;
    unsigned Extra = 0;
};

void DynamicHeader(BitWriter& W, bool Last, unsigned HlitField, unsigned HdistField, const Code& CodeLengths,
                   const std::vector<LengthSymbol>& Sequence) {
    W.Put(Last, 1);
    W.Put(2, 2);
    W.Put(HlitField, 5);
    W.Put(HdistField, 5);
    W.Put(19 - 4, 4);
    for (int Position : CodeLengthOrder) W.Put(uint32_t(CodeLengths.Lengths[size_t(Position)]), 3);
    for (const LengthSymbol& S : Sequence) {
        CodeLengths.Put(W, S.Symbol);
        W.Put(S.Extra, S.ExtraBits);
    }
}

// Code-length code giving symbols 0..15 four bits each: every length is written as is.
const Code Plain4({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0});

std::vector<LengthSymbol> Plainly(const std::vector<int>& Lengths) {
    std::vector<LengthSymbol> Seq;
    for (int L : Lengths) Seq.push_back({unsigned(L)});
    return Seq;
}

// Literal/length lengths for 257 symbols with the given non-zero entries.
std::vector<int> LiteralLengths(const std::map<unsigned, int>& NonZero) {
    std::vector<int> L(std::max<size_t>(257, NonZero.rbegin()->first + 1), 0);
    for (auto [S, Len] : NonZero) L[S] = Len;
    return L;
}

struct HandCase {
    const char* Name;
    std::string (*Make)();
    std::string Expected;  // what reaches the file; empty when the member fails
};

const HandCase HandCases[] = {
    {"FinalStoredBlockOfLengthZeroAddsNothing",
     [] {
         BitWriter W;
         FixedBlock(W, false, "abc");
         StoredBlock(W, true, "", 0xFFFF);
         return W.Bytes();
     },
     "abc"},
    {"StoredLengthNotMatchingItsComplementFails",
     [] {
         BitWriter W;
         FixedBlock(W, false, "abc");
         StoredBlock(W, true, "xyz", uint16_t(~3u) ^ 1);
         return W.Bytes();
     },
     ""},
    {"BlockType3Fails",
     [] {
         BitWriter W;
         FixedBlock(W, false, "abc");
         W.Put(1, 1);
         W.Put(3, 2);
         W.Put(0, 16);
         return W.Bytes();
     },
     ""},
    {"FixedSymbols286And287AreInvalid",
     [] {
         BitWriter W;
         W.Put(1, 1);
         W.Put(1, 2);
         FixedSymbol(W, 'a');
         FixedSymbol(W, 286);
         FixedSymbol(W, 256);
         return W.Bytes();
     },
     ""},
    {"FixedDistanceCodes30And31AreInvalid",
     [] {
         BitWriter W;
         W.Put(1, 1);
         W.Put(1, 2);
         FixedSymbol(W, 'a');
         FixedSymbol(W, 257);
         W.PutCode(30, 5);
         FixedSymbol(W, 256);
         return W.Bytes();
     },
     ""},
    {"DynamicBlockWithoutDistancesDecodesLiterals",
     [] {
         BitWriter W;
         const Code Lit(LiteralLengths({{'a', 1}, {'b', 2}, {256, 2}}));
         std::vector<int> Lengths = Lit.Lengths;
         Lengths.push_back(0);
         DynamicHeader(W, true, 0, 0, Plain4, Plainly(Lengths));
         for (char Ch : std::string("abba")) Lit.Put(W, unsigned(Ch));
         Lit.Put(W, 256);
         return W.Bytes();
     },
     "abba"},
    {"DynamicBlockWithoutDistancesFailsOnALength",
     [] {
         BitWriter W;
         const Code Lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> Lengths = Lit.Lengths;
         Lengths.push_back(0);
         DynamicHeader(W, true, 1, 0, Plain4, Plainly(Lengths));
         Lit.Put(W, 'a');
         Lit.Put(W, 257);
         W.Put(0, 8);
         Lit.Put(W, 256);
         return W.Bytes();
     },
     ""},
    {"SingleDistanceCodeOfLengthOneIsComplete",
     [] {
         BitWriter W;
         const Code Lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> Lengths = Lit.Lengths;
         Lengths.push_back(1);
         DynamicHeader(W, true, 1, 0, Plain4, Plainly(Lengths));
         Lit.Put(W, 'a');
         Lit.Put(W, 257);  // length 3
         W.PutCode(0, 1);  // distance 1
         Lit.Put(W, 256);
         return W.Bytes();
     },
     "aaaa"},
    {"IncompleteDynamicDistanceCodeFails",
     [] {
         BitWriter W;
         const Code Lit(LiteralLengths({{'a', 1}, {257, 2}, {256, 2}}));
         std::vector<int> Lengths = Lit.Lengths;
         Lengths.push_back(1);
         Lengths.push_back(2);
         DynamicHeader(W, true, 1, 1, Plain4, Plainly(Lengths));
         Lit.Put(W, 'a');
         Lit.Put(W, 256);
         return W.Bytes();
     },
     ""},
    {"IncompleteLiteralCodeFails",
     [] {
         BitWriter W;
         const Code Lit(LiteralLengths({{'a', 2}, {256, 2}}));
         std::vector<int> Lengths = Lit.Lengths;
         Lengths.push_back(0);
         DynamicHeader(W, true, 0, 0, Plain4, Plainly(Lengths));
         Lit.Put(W, 'a');
         Lit.Put(W, 256);
         return W.Bytes();
     },
     ""},
    {"OverSubscribedLiteralCodeFails",
     [] {
         BitWriter W;
         const std::vector<int> Lengths = [] {
             auto L = LiteralLengths({{'a', 1}, {'b', 1}, {256, 1}});
             L.push_back(0);
             return L;
         }();
         DynamicHeader(W, true, 0, 0, Plain4, Plainly(Lengths));
         W.Put(0, 8);
         return W.Bytes();
     },
     ""},
    {"HlitField30Fails",
     [] {
         BitWriter W;
         DynamicHeader(W, true, 30, 0, Plain4, {});
         W.Put(0, 32);
         return W.Bytes();
     },
     ""},
    {"HdistField30Fails",
     [] {
         BitWriter W;
         DynamicHeader(W, true, 0, 30, Plain4, {});
         W.Put(0, 32);
         return W.Bytes();
     },
     ""},
    {"HdistField31Fails",
     [] {
         BitWriter W;
         DynamicHeader(W, true, 0, 31, Plain4, {});
         W.Put(0, 32);
         return W.Bytes();
     },
     ""},
    {"RepeatAsTheFirstLengthRepeatsZero",
     [] {
         // Code-length code: 0..14 and 16, four bits each.
         const Code CL({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 0, 0});
         const Code Lit(LiteralLengths({{'a', 1}, {256, 1}}));
         std::vector<LengthSymbol> Seq = {{16, 2, 0}};  // lengths of symbols 0..2
         for (size_t S = 3; S < 257; ++S) Seq.push_back({unsigned(Lit.Lengths[S])});
         Seq.push_back({0});
         BitWriter W;
         DynamicHeader(W, true, 0, 0, CL, Seq);
         Lit.Put(W, 'a');
         Lit.Put(W, 'a');
         Lit.Put(W, 256);
         return W.Bytes();
     },
     "aa"},
    {"RepeatPastTheLastLengthFails",
     [] {
         const Code CL({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 4});
         const Code Lit(LiteralLengths({{'a', 1}, {256, 1}}));
         std::vector<LengthSymbol> Seq;
         for (size_t S = 0; S < 250; ++S) Seq.push_back({unsigned(Lit.Lengths[S])});
         Seq.push_back({18, 7, 0});  // 11 zeros where only 8 lengths are left
         BitWriter W;
         DynamicHeader(W, true, 0, 0, CL, Seq);
         W.Put(0, 16);
         return W.Bytes();
     },
     ""},
    {"EmptyCodeLengthCodeFails",
     [] {
         BitWriter W;
         DynamicHeader(W, true, 0, 0, Code(std::vector<int>(19, 0)), {});
         W.Put(0, 32);
         return W.Bytes();
     },
     ""},
};

class HandMade : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMade, DecodesOrFailsTheMember) {
    const HandCase& Case = GetParam();
    const std::string Stream = Case.Make();
    const Decoded D = DecodeMember(8, 0, Stream, 1000);
    EXPECT_EQ(D.Output, Case.Expected);
    if (!Case.Expected.empty()) {
        EXPECT_EQ(D.Crc, CrcOf(Case.Expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, HandMade, ::testing::ValuesIn(HandCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Inflate, LongestDistanceOneCopyRepeatsAcrossTheWindowEnd) {
    // A stored block leaves the window 40 bytes short of its end; one literal and a
    // copy of 258 at distance 1 then run across the wrap.
    const std::string Prefix = RandomBytes(32728, 34);
    BitWriter W;
    StoredBlock(W, false, Prefix, uint16_t(~Prefix.size()));
    W.Put(1, 1);
    W.Put(1, 2);
    FixedSymbol(W, 'z');
    FixedSymbol(W, 285);  // length 258
    W.PutCode(0, 5);      // distance 1
    FixedSymbol(W, 285);
    W.PutCode(3, 5);  // distance 4: copies out of the bytes just repeated
    FixedSymbol(W, 256);
    const std::string Expected = Prefix + std::string(1 + 258 + 258, 'z');
    const Decoded D = DecodeMember(8, 0, W.Bytes(), int32_t(Expected.size()));
    EXPECT_TRUE(D.Output == Expected);
    EXPECT_EQ(D.Crc, CrcOf(Expected));
}

TEST(Inflate, FarCopiesReadTheOlderHalfOfTheWindow) {
    // Copies reaching back almost a whole window, from both sides of the wrap.
    const std::string Prefix = RandomBytes(40000, 35);
    BitWriter W;
    StoredBlock(W, false, Prefix.substr(0, 32000), uint16_t(~32000u));
    StoredBlock(W, false, Prefix.substr(32000), uint16_t(~8000u));
    W.Put(1, 1);
    W.Put(1, 2);
    std::string Expected = Prefix;
    for (uint32_t Distance : {32768u, 32767u, 32760u, 32500u, 9u, 8u, 7u}) {
        FixedSymbol(W, 284);  // length 227 + 5 extra bits
        W.Put(30, 5);         // 257
        // Distance code 29: base 24577, 13 extra bits; smaller ones through their own codes.
        static const uint32_t Bases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const unsigned Extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        unsigned C = 29;
        while (Bases[C] > Distance) --C;
        W.PutCode(C, 5);
        W.Put(Distance - Bases[C], Extra[C]);
        for (int I = 0; I < 257; ++I) Expected += Expected[Expected.size() - Distance];
    }
    FixedSymbol(W, 256);
    const Decoded D = DecodeMember(8, 0, W.Bytes(), int32_t(Expected.size()));
    EXPECT_TRUE(D.Output == Expected);
}

TEST(Inflate, ArchiveEndInsideABlockFailsTheBlockButInAHeaderPassesOn) {
    // One fixed block of 100000 literals; the archive ends at byte 70000 of it, so the
    // third input block comes short while the block body runs, after one full window.
    const std::string Data = RandomBytes(100000, 36);
    BitWriter W;
    FixedBlock(W, true, Data);
    const std::string Packed = W.Bytes();
    DecodeRun Body(Packed.substr(0, 70000));
    Body.Prepare(int32_t(Packed.size()), int32_t(Data.size()));
    Inflate(Body.Context);
    EXPECT_EQ(Body.Output.Bytes().size(), 32768u);
    EXPECT_TRUE(Body.Output.Bytes() == Data.substr(0, 32768));

    // The very first refill comes short while the first block header is read.
    DecodeRun Head(Packed.substr(0, 1000));
    Head.Prepare(2000, int32_t(Data.size()));
    EXPECT_THROW(Inflate(Head.Context), EFatalUnzipError);
}

TEST(Inflate, DecodingStopsSoonAfterTheMembersDataRunsOut) {
    // Past the end the last byte is supplied again; these bytes keep decoding as
    // non-final blocks of copies and literals. With a stated size of 2 GB the size
    // guard alone would let that run for gigabytes.
    for (const char* Data : {"\x02", "\x04\x02", "\xF2\x80"}) {
        const Decoded D = DecodeMember(8, 0, Data, INT32_MAX);
        EXPECT_LT(D.Output.size(), 4096u) << int(uint8_t(Data[0]));
    }
}

}  // namespace
}  // namespace vrln::ziptest
