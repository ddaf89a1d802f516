// Traditional decryption: the key schedule, split buffers, and members encrypted by
// Info-ZIP zip decrypted through the decoding context.
#include <gtest/gtest.h>

#include "kit/decode_harness.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "zip/crypt.h"
#include "zip/decoders.h"

namespace vrln::ziptest {
namespace {

TEST(Crc32, StandardCheckValueAndBlockUpdateAgreeWithTheByteStep) {
    EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(CrcOf(""), 0u);
    // Lengths on both sides of where long runs switch to folding, lane and block
    // remainders of every kind, and registers other than the usual start value.
    const std::string Data = RandomBytes(40000, 40);
    for (uint32_t Start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        for (size_t Offset : {0, 1, 3, 7}) {
            for (size_t Length : {0, 1, 15, 16, 17, 31, 64, 255, 256, 257, 271, 319, 320, 900, 4109, 32768}) {
                const auto* P = reinterpret_cast<const uint8_t*>(Data.data()) + Offset;
                uint32_t Stepped = Start;
                for (size_t I = 0; I < Length; ++I) Stepped = Crc32Step(Stepped, P[I]);
                EXPECT_EQ(Crc32Update(Start, P, Length), Stepped) << Start << " " << Offset << "+" << Length;
            }
        }
    }
}

TEST(Crypt, EmptyPasswordLeavesTheInitialKeys) {
    ZipKeys Keys;
    Keys.Key0 = Keys.Key1 = Keys.Key2 = 1;
    InitKeys(Keys, "");
    EXPECT_EQ(Keys.Key0, 0x12345678u);
    EXPECT_EQ(Keys.Key1, 0x23456789u);
    EXPECT_EQ(Keys.Key2, 0x34567890u);
    InitKeys(Keys, "a");
    EXPECT_NE(Keys.Key0, 0x12345678u);
}

TEST(Crypt, DecryptingInPiecesEqualsDecryptingAtOnce) {
    const std::string Cipher = RandomBytes(300, 41);
    ZipKeys Whole;
    InitKeys(Whole, "pièce");
    std::string Expected = Cipher;
    DecryptBuffer(Whole, reinterpret_cast<uint8_t*>(Expected.data()), int32_t(Expected.size()));
    EXPECT_NE(Expected, Cipher);
    for (size_t Cut : {0, 1, 12, 150, 299}) {
        ZipKeys Keys;
        InitKeys(Keys, "pièce");
        std::string Pieces = Cipher;
        auto* P = reinterpret_cast<uint8_t*>(Pieces.data());
        DecryptBuffer(Keys, P, int32_t(Cut));
        DecryptBuffer(Keys, P + Cut, -5);  // nothing
        DecryptBuffer(Keys, P + Cut, int32_t(Pieces.size() - Cut));
        EXPECT_EQ(Pieces, Expected) << Cut;
        EXPECT_EQ(Keys.Key2, Whole.Key2);
    }
}

// The byte the encryption header must end with: from the DOS time with a data
// descriptor, from the CRC-32 otherwise.
uint8_t CheckByte(const ZipMember& M) { return (M.Flags & 8) ? uint8_t(M.DosDateTime >> 8) : uint8_t(M.Crc >> 24); }

struct EncryptedCase {
    const char* Options;
    size_t Size;
};

class ZipEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(ZipEncrypted, RightPasswordRestoresTheMemberWrongOneDoesNot) {
    const std::string Data = TextLike(GetParam().Size, 42);
    const ZipMember M = ZipSingleFile(Data, GetParam().Options);
    ASSERT_TRUE(M.Flags & 1);

    for (const std::string Password : {"s3cret", "wrong"}) {
        DecodeRun Run(M.Data);
        int64_t Compressed = int64_t(M.Data.size());
        const uint8_t Check = CheckEncryptionHeader(Run.Context.Keys, Password, Run.Input, Compressed);
        EXPECT_EQ(Compressed, int64_t(M.Data.size()) - 12);  // also for a wrong password
        Run.Prepare(Compressed, int32_t(M.UncompressedSize), M.Flags, M.Method);
        try {
            if (M.Method == 0) CopyStored(Run.Context);
            else Inflate(Run.Context);
        } catch (const std::exception&) {
            // a wrong key can make inflate overflow the stated size
        }
        if (Password == "s3cret") {
            EXPECT_EQ(Check, CheckByte(M));
            EXPECT_EQ(Run.Context.FinalCrc(), M.Crc);
            EXPECT_TRUE(Run.Output.Bytes() == Data);
        } else {
            EXPECT_NE(Run.Context.FinalCrc(), M.Crc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, ZipEncrypted,
                         ::testing::Values(EncryptedCase{"-0 -P s3cret", 70000}, EncryptedCase{"-0 -P s3cret", 10},
                                           EncryptedCase{"-6 -P s3cret", 150000}, EncryptedCase{"-9 -P s3cret", 5}));

}  // namespace
}  // namespace vrln::ziptest
