// PKWARE's traditional zip encryption, decrypting side. The three key registers are
// a plain value: the reader keeps one set, initialises it from the password when it
// checks a member's 12-byte encryption header, and the decoding context carries the
// resulting state on through the member's data.
//
// Passwords are taken as the bytes of the string as given (UTF-8 on this platform);
// an archive made with a password in another encoding needs the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "zip/crc32.h"

namespace vrln {

class TStream;

constexpr int EncryptionHeaderSize = 12;

struct ZipKeys {
    uint32_t Key0 = 0x12345678;
    uint32_t Key1 = 0x23456789;
    uint32_t Key2 = 0x34567890;
};

inline void UpdateKeys(ZipKeys& Keys, uint8_t Byte) {
    Keys.Key0 = Crc32Step(Keys.Key0, Byte);
    Keys.Key1 = (Keys.Key1 + (Keys.Key0 & 0xFF)) * 134775813u + 1;
    Keys.Key2 = Crc32Step(Keys.Key2, static_cast<uint8_t>(Keys.Key1 >> 24));
}

inline uint8_t DecryptByte(const ZipKeys& Keys) {
    const uint32_t t = (Keys.Key2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void InitKeys(ZipKeys& Keys, const std::string& Password);

// Decrypts Count bytes in place, advancing the keys; Count <= 0 does nothing.
void DecryptBuffer(ZipKeys& Keys, uint8_t* Buffer, int32_t Count);

// Reads the 12-byte encryption header at the stream's position (a short read leaves
// the missing bytes zero), lowers CompressedSize by 12, initialises Keys from the
// password and decrypts the header with them. Returns the last decrypted byte, which
// the caller compares with the member's check byte.
uint8_t CheckEncryptionHeader(ZipKeys& Keys, const std::string& Password, TStream& Stream, int64_t& CompressedSize);

}  // namespace vrln
