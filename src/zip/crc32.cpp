#include "zip/crc32.h"

#include <bit>
#include <cstring>

namespace vrln {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the sliced CRC loop reads words little-endian");

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeSliceTables() {
    SliceTables T{};
    for (uint32_t I = 0; I < 256; ++I) {
        uint32_t C = I;
        for (int K = 0; K < 8; ++K) C = (C & 1) ? (C >> 1) ^ 0xEDB88320u : C >> 1;
        T[0][I] = C;
    }
    // T[n][i]: the register after byte i followed by n zero bytes.
    for (int N = 1; N < 16; ++N)
        for (uint32_t I = 0; I < 256; ++I)
            T[N][I] = (T[N - 1][I] >> 8) ^ T[0][T[N - 1][I] & 0xFF];
    return T;
}

alignas(64) constexpr SliceTables Slices = MakeSliceTables();

inline uint64_t Load64(const uint8_t* P) {
    uint64_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
}

}  // namespace

const std::array<uint32_t, 256> Crc32Table = Slices[0];

uint32_t Crc32Update(uint32_t Crc, const uint8_t* Data, size_t Length) {
    // Sixteen bytes per step through independent table lookups; the tail goes byte by byte.
    while (Length >= 16) {
        const uint64_t A = Load64(Data) ^ Crc;
        const uint64_t B = Load64(Data + 8);
        Crc = Slices[15][A & 0xFF] ^ Slices[14][(A >> 8) & 0xFF] ^
              Slices[13][(A >> 16) & 0xFF] ^ Slices[12][(A >> 24) & 0xFF] ^
              Slices[11][(A >> 32) & 0xFF] ^ Slices[10][(A >> 40) & 0xFF] ^
              Slices[9][(A >> 48) & 0xFF] ^ Slices[8][A >> 56] ^
              Slices[7][B & 0xFF] ^ Slices[6][(B >> 8) & 0xFF] ^
              Slices[5][(B >> 16) & 0xFF] ^ Slices[4][(B >> 24) & 0xFF] ^
              Slices[3][(B >> 32) & 0xFF] ^ Slices[2][(B >> 40) & 0xFF] ^
              Slices[1][(B >> 48) & 0xFF] ^ Slices[0][B >> 56];
        Data += 16;
        Length -= 16;
    }
    while (Length--) Crc = Crc32Step(Crc, *Data++);
    return Crc;
}

}  // namespace vrln
