/*
 * Derives the cipher keys from a password and decrypts member data with them.
 * CheckEncryptionHeader combines the two to start a member's key state from its 12-byte header.
 */
#include "zip/crypt.h"

#include "platform/stream.h"

namespace vrln {

void InitKeys(ZipKeys& Keys, const std::string& Password) {
    // Resetting first makes the result depend only on the password, whatever state Keys held from
    // an earlier member.
    Keys = ZipKeys{};
    for (char c : Password) UpdateKeys(Keys, static_cast<uint8_t>(c));
}

void DecryptBuffer(ZipKeys& Keys, uint8_t* Buffer, int32_t Count) {
    // Keys live in registers for the whole run; each byte depends on the previous one.
    ZipKeys k = Keys;
    for (int32_t i = 0; i < Count; ++i) {
        const uint8_t plain = Buffer[i] ^ DecryptByte(k);
        Buffer[i] = plain;
        UpdateKeys(k, plain);
    }
    Keys = k;
}

uint8_t CheckEncryptionHeader(ZipKeys& Keys, const std::string& Password, TStream& Stream, int64_t& CompressedSize) {
    uint8_t header[EncryptionHeaderSize] = {};
    Stream.Read(header, EncryptionHeaderSize);
    CompressedSize -= EncryptionHeaderSize;
    InitKeys(Keys, Password);
    DecryptBuffer(Keys, header, EncryptionHeaderSize);
    return header[EncryptionHeaderSize - 1];
}

}  // namespace vrln
