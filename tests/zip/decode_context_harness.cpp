/*
 * Implements the decoding test helpers. DecodeRun::Prepare starts a member on a real DecodeContext
 * and records its progress and message hooks as events. PythonDeflate and ZipSingleFile produce
 * reference data by running python3 and zip in a temporary folder, and ZipSingleFile reads the
 * member back from its local header. BitWriter packs bits least significant first for hand-made
 * deflate streams.
 */
#include "decode_context_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "testkit/testkit.h"

namespace vrln::contexttest {

DecodeContext& DecodeRun::Prepare(int32_t CompressedSize, int32_t UncompressedSize, uint16_t Flags,
                                  uint16_t Method) {
    Context.BeginMember(&Input, &Output, CompressedSize, UncompressedSize, Flags, Method);
    // The total starts equal to the member's size, so total percent follows file percent unless a
    // test sets TotalBytes after Prepare.
    Context.TotalBytes = UncompressedSize;
    Context.TotalBytesDone = 0;
    // Prepare overwrites all three hooks, so tests that change or clear one must do it afterwards.
    Context.ProcessMessages = [this] { Events.push_back({'M', 0}); };
    Context.OnFilePercentDone = [this](void*, int Percent) { Events.push_back({'F', Percent}); };
    Context.OnTotalPercentDone = [this](void*, int Percent) { Events.push_back({'T', Percent}); };
    return Context;
}

namespace {

void RunOrFail(const std::string& Command) {
    const int Status = std::system(Command.c_str());
    // An ASSERT here returns only from this helper; the caller goes on and fails later on the
    // missing output.
    ASSERT_EQ(Status, 0) << Command;
}

}  // namespace

std::string PythonDeflate(const std::string& Data, int Level, int Strategy, int WindowBits, int MemLevel) {
    testkit::TempDir Dir;
    testkit::WriteFile(Dir / "in", Data);
    // A negative window size makes zlib produce raw deflate data without header or checksum.
    const std::string Script = "import sys,zlib; d=open(sys.argv[1],'rb').read(); c=zlib.compressobj(" +
                               std::to_string(Level) + ", zlib.DEFLATED, -" + std::to_string(WindowBits) + ", " +
                               std::to_string(MemLevel) + ", " + std::to_string(Strategy) +
                               "); open(sys.argv[2],'wb').write(c.compress(d)+c.flush())";
    RunOrFail("/usr/bin/python3 -c \"" + Script + "\" " + (Dir / "in") + " " + (Dir / "out"));
    return testkit::ReadFile(Dir / "out");
}

ZipMember ZipSingleFile(const std::string& Content, const std::string& Options) {
    testkit::TempDir Dir;
    testkit::WriteFile(Dir / "member.bin", Content);
    // Option -X leaves extra file attributes out of the archive.
    RunOrFail("cd " + Dir.Path() + " && zip -q -X " + Options + " a.zip member.bin");
    const std::string Zip = testkit::ReadFile(Dir / "a.zip");
    auto U16 = [&Zip](size_t At) { return static_cast<uint16_t>(uint8_t(Zip[At]) | uint8_t(Zip[At + 1]) << 8); };
    auto U32 = [&](size_t At) { return static_cast<uint32_t>(U16(At) | uint32_t(U16(At + 2)) << 16); };
    ZipMember M;
    // The ZIP local header layout: signature at 0, flags at 6, method at 8, time at 10, CRC at 14,
    // compressed size at 18, uncompressed at 22, name and extra lengths at 26 and 28.
    EXPECT_EQ(U32(0), 0x04034b50u);
    M.Flags = U16(6);
    M.Method = U16(8);
    M.ModTime = U16(10);
    M.Crc = U32(14);
    M.Size = U32(22);
    const uint32_t Compressed = U32(18);
    // Data starts after the 30-byte fixed header plus the name and extra fields.
    M.Data = Zip.substr(30 + U16(26) + U16(28), Compressed);
    return M;
}

std::string TextLike(size_t Size, uint32_t Seed) {
    static const char* const Words[] = {"vorlena ", "picture ", "update ",  "archive ", "le ",   "la ",
                                        "des ",     "images ",  "\n",       "zip ",     "ftp ",  "dossier ",
                                        "fichier ", "0123 ",    "mise à jour ", "été ",  "effectuée. "};
    std::mt19937 Gen(Seed);
    std::string S;
    while (S.size() < Size) S += Words[Gen() % std::size(Words)];
    // Truncation can cut a word, including inside a multi-byte character.
    S.resize(Size);
    return S;
}

void BitWriter::Put(uint32_t Value, unsigned Count) {
    for (unsigned I = 0; I < Count; ++I) {
        // Example: Put(0b101, 3) then Put(1, 1) sets bits 0, 2 and 3, giving 0x0D once the byte
        // completes.
        FBits |= ((Value >> I) & 1u) << FCount;
        if (++FCount == 8) {
            FBytes += static_cast<char>(FBits);
            FBits = 0;
            FCount = 0;
        }
    }
}

void BitWriter::PutCode(uint32_t Code, unsigned Length) {
    // Emits the code's most significant bit first, as deflate stores Huffman codes.
    for (unsigned I = Length; I-- > 0;) Put((Code >> I) & 1u, 1);
}

void BitWriter::AlignToByte() {
    if (FCount != 0) Put(0, 8 - FCount);
}

std::string BitWriter::Bytes() const {
    std::string S = FBytes;
    // The partial byte is added to the copy only, so later Puts continue filling it.
    if (FCount != 0) S += static_cast<char>(FBits);
    return S;
}

}  // namespace vrln::contexttest
