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
    const std::string data = RandomBytes(40000, 40);
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        for (size_t offset : {0, 1, 3, 7}) {
            for (size_t length : {0, 1, 15, 16, 17, 31, 64, 255, 256, 257, 271, 319, 320, 900, 4109, 32768}) {
                const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + offset;
                uint32_t stepped = start;
                for (size_t i = 0; i < length; ++i) stepped = Crc32Step(stepped, p[i]);
                EXPECT_EQ(Crc32Update(start, p, length), stepped) << start << " " << offset << "+" << length;
            }
        }
    }
}

TEST(Crypt, EmptyPasswordLeavesTheInitialKeys) {
    ZipKeys keys;
    keys.Key0 = keys.Key1 = keys.Key2 = 1;
    InitKeys(keys, "");
    EXPECT_EQ(keys.Key0, 0x12345678u);
    EXPECT_EQ(keys.Key1, 0x23456789u);
    EXPECT_EQ(keys.Key2, 0x34567890u);
    InitKeys(keys, "a");
    EXPECT_NE(keys.Key0, 0x12345678u);
}

TEST(Crypt, DecryptingInPiecesEqualsDecryptingAtOnce) {
    const std::string cipher = RandomBytes(300, 41);
    ZipKeys whole;
    InitKeys(whole, "pièce");
    std::string expected = cipher;
    DecryptBuffer(whole, reinterpret_cast<uint8_t*>(expected.data()), int32_t(expected.size()));
    EXPECT_NE(expected, cipher);
    for (size_t cut : {0, 1, 12, 150, 299}) {
        ZipKeys keys;
        InitKeys(keys, "pièce");
        std::string pieces = cipher;
        auto* p = reinterpret_cast<uint8_t*>(pieces.data());
        DecryptBuffer(keys, p, int32_t(cut));
        DecryptBuffer(keys, p + cut, -5);  // nothing
        DecryptBuffer(keys, p + cut, int32_t(pieces.size() - cut));
        EXPECT_EQ(pieces, expected) << cut;
        EXPECT_EQ(keys.Key2, whole.Key2);
    }
}

// The byte the encryption header must end with: from the DOS time with a data
// descriptor, from the CRC-32 otherwise.
uint8_t CheckByte(const ZipMember& m) { return (m.Flags & 8) ? uint8_t(m.DosDateTime >> 8) : uint8_t(m.Crc >> 24); }

struct EncryptedCase {
    const char* Options;
    size_t Size;
};

class ZipEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(ZipEncrypted, RightPasswordRestoresTheMemberWrongOneDoesNot) {
    const std::string data = TextLike(GetParam().Size, 42);
    const ZipMember m = ZipSingleFile(data, GetParam().Options);
    ASSERT_TRUE(m.Flags & 1);

    for (const std::string password : {"s3cret", "wrong"}) {
        DecodeRun run(m.Data);
        int64_t compressed = int64_t(m.Data.size());
        const uint8_t check = CheckEncryptionHeader(run.Context.Keys, password, run.Input, compressed);
        EXPECT_EQ(compressed, int64_t(m.Data.size()) - 12);  // also for a wrong password
        run.Prepare(compressed, int32_t(m.UncompressedSize), m.Flags, m.Method);
        try {
            if (m.Method == 0) CopyStored(run.Context);
            else Inflate(run.Context);
        } catch (const std::exception&) {
            // a wrong key can make inflate overflow the stated size
        }
        if (password == "s3cret") {
            EXPECT_EQ(check, CheckByte(m));
            EXPECT_EQ(run.Context.FinalCrc(), m.Crc);
            EXPECT_TRUE(run.Output.Bytes() == data);
        } else {
            EXPECT_NE(run.Context.FinalCrc(), m.Crc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, ZipEncrypted,
                         ::testing::Values(EncryptedCase{"-0 -P s3cret", 70000}, EncryptedCase{"-0 -P s3cret", 10},
                                           EncryptedCase{"-6 -P s3cret", 150000}, EncryptedCase{"-9 -P s3cret", 5}));

}  // namespace
}  // namespace vrln::ziptest
