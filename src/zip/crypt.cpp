#include "zip/crypt.h"

#include "platform/stream.h"

namespace vrln {

void InitKeys(ZipKeys& Keys, const std::string& Password) {
    Keys = ZipKeys{};
    for (char C : Password) UpdateKeys(Keys, static_cast<uint8_t>(C));
}

void DecryptBuffer(ZipKeys& Keys, uint8_t* Buffer, int32_t Count) {
    // Keys live in registers for the whole run; each byte depends on the previous one.
    ZipKeys K = Keys;
    for (int32_t I = 0; I < Count; ++I) {
        const uint8_t Plain = Buffer[I] ^ DecryptByte(K);
        Buffer[I] = Plain;
        UpdateKeys(K, Plain);
    }
    Keys = K;
}

uint8_t CheckEncryptionHeader(ZipKeys& Keys, const std::string& Password, TStream& Stream,
                              int64_t& CompressedSize) {
    uint8_t Header[EncryptionHeaderSize] = {};
    Stream.Read(Header, EncryptionHeaderSize);
    CompressedSize -= EncryptionHeaderSize;
    InitKeys(Keys, Password);
    DecryptBuffer(Keys, Header, EncryptionHeaderSize);
    return Header[EncryptionHeaderSize - 1];
}

}  // namespace vrln
