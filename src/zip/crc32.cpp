#include "zip/crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint32_t SlicedUpdate(uint32_t Crc, const uint8_t* Data, size_t Length);

#if defined(__x86_64__)
// Long runs are folded 64 bytes at a time with carry-less multiplication: a 128-bit
// chunk followed by n bits of message leaves the same remainder as the chunk's two
// halves multiplied by x^k mod P for the matching k, so four lanes are folded forward
// over the data and then into one. What is left is a 16-byte message with the same
// CRC as everything folded, finished by the table loop. The constants are the
// reflected remainders of x^(4*128+32), x^(4*128-32), x^(128+32) and x^(128-32)
// modulo the zip polynomial.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* P) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i X, __m128i K) {
    return _mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x00), _mm_clmulepi64_si128(X, K, 0x11));
}

__attribute__((target("pclmul,sse4.1")))
uint32_t FoldedUpdate(uint32_t Crc, const uint8_t* Data, size_t Length) {
    const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

    __m128i x0 = _mm_xor_si128(load(Data), _mm_cvtsi32_si128(static_cast<int>(Crc)));
    __m128i x1 = load(Data + 16), x2 = load(Data + 32), x3 = load(Data + 48);
    Data += 64;
    Length -= 64;
    while (Length >= 64) {
        x0 = _mm_xor_si128(fold(x0, by4), load(Data));
        x1 = _mm_xor_si128(fold(x1, by4), load(Data + 16));
        x2 = _mm_xor_si128(fold(x2, by4), load(Data + 32));
        x3 = _mm_xor_si128(fold(x3, by4), load(Data + 48));
        Data += 64;
        Length -= 64;
    }
    __m128i x = _mm_xor_si128(fold(x0, by1), x1);
    x = _mm_xor_si128(fold(x, by1), x2);
    x = _mm_xor_si128(fold(x, by1), x3);
    while (Length >= 16) {
        x = _mm_xor_si128(fold(x, by1), load(Data));
        Data += 16;
        Length -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return SlicedUpdate(SlicedUpdate(0, rest, sizeof rest), Data, Length);
}

bool HasCarrylessMultiply() {
    static const bool Has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return Has;
}
#endif

}  // namespace

const std::array<uint32_t, 256> Crc32Table = Slices[0];

uint32_t Crc32Update(uint32_t Crc, const uint8_t* Data, size_t Length) {
#if defined(__x86_64__)
    if (Length >= 256 && HasCarrylessMultiply()) return FoldedUpdate(Crc, Data, Length);
#endif
    return SlicedUpdate(Crc, Data, Length);
}

namespace {

uint32_t SlicedUpdate(uint32_t Crc, const uint8_t* Data, size_t Length) {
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

}  // namespace

}  // namespace vrln
