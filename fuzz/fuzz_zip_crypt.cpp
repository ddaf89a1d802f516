// Traditional zip decryption with its header check. Input: a byte whose low four
// bits give the password length, the password, a byte that picks the piece size,
// and the rest.
//  - The rest as encrypted member data: the 12-byte header is checked (a short
//    stream leaves the missing bytes zero) and the data decrypted in pieces, which
//    must give the same bytes as decrypting it in one go.
//  - The rest as plain data: encrypted here by an encrypter of our own (its own
//    CRC table), the header check must give back the check byte and decryption the
//    plain bytes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "legacy_fuzz.h"
#include "zip/crypt.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// The cipher as published, written apart from the library's.
class Encrypter {
public:
    explicit Encrypter(const std::string& password) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            FTable[n] = c;
        }
        for (char c : password) Update(uint8_t(c));
    }
    uint8_t Encrypt(uint8_t plain) {
        const uint16_t t = uint16_t(FKey2 | 2);
        const uint8_t cipher = plain ^ uint8_t((t * (t ^ 1)) >> 8);
        Update(plain);
        return cipher;
    }

private:
    uint32_t Crc(uint32_t crc, uint8_t byte) const { return FTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
    void Update(uint8_t byte) {
        FKey0 = Crc(FKey0, byte);
        FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
        FKey2 = Crc(FKey2, uint8_t(FKey1 >> 24));
    }
    std::array<uint32_t, 256> FTable{};
    uint32_t FKey0 = 305419896u, FKey1 = 591751049u, FKey2 = 878082192u;
};

void DecryptInPieces(vrln::ZipKeys keys, std::vector<uint8_t> bytes, size_t piece, const std::vector<uint8_t>& whole) {
    for (size_t at = 0; at < bytes.size(); at += piece)
        vrln::DecryptBuffer(keys, bytes.data() + at, int32_t(std::min(piece, bytes.size() - at)));
    Require(bytes == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2) return 0;
    const size_t passwordLength = Data[0] & 15;
    if (Size < 2 + passwordLength) return 0;
    const std::string password(reinterpret_cast<const char*>(Data) + 1, passwordLength);
    const size_t piece = size_t(Data[1 + passwordLength] % 31) + 1;
    const uint8_t* rest = Data + 2 + passwordLength;
    const size_t restSize = Size - 2 - passwordLength;

    {
        vrln::fuzz::InputBytes stream(rest, restSize);
        vrln::ZipKeys keys;
        int64_t compressed = int64_t(restSize);
        (void)vrln::CheckEncryptionHeader(keys, password, stream, compressed);
        Require(compressed == int64_t(restSize) - vrln::EncryptionHeaderSize);
        std::vector<uint8_t> data;
        if (restSize > size_t(vrln::EncryptionHeaderSize))
            data.assign(rest + vrln::EncryptionHeaderSize, rest + restSize);
        std::vector<uint8_t> whole = data;
        vrln::ZipKeys start = keys;
        vrln::DecryptBuffer(keys, whole.data(), int32_t(whole.size()));
        DecryptInPieces(start, data, piece, whole);
    }

    {
        Encrypter encrypter(password);
        std::vector<uint8_t> member;
        // Eleven header bytes of our own and the check byte, then the data.
        const uint8_t check = restSize ? rest[0] : 0x5A;
        for (int i = 0; i < vrln::EncryptionHeaderSize - 1; ++i)
            member.push_back(encrypter.Encrypt(uint8_t(i * 29 + Size)));
        member.push_back(encrypter.Encrypt(check));
        for (size_t i = 0; i < restSize; ++i) member.push_back(encrypter.Encrypt(rest[i]));

        vrln::fuzz::InputBytes stream(member.data(), member.size());
        vrln::ZipKeys keys;
        int64_t compressed = int64_t(member.size());
        Require(vrln::CheckEncryptionHeader(keys, password, stream, compressed) == check);
        Require(compressed == int64_t(restSize));
        std::vector<uint8_t> data(member.begin() + vrln::EncryptionHeaderSize, member.end());
        const std::vector<uint8_t> plain(rest, rest + restSize);
        DecryptInPieces(keys, data, piece, plain);
    }
    return 0;
}
