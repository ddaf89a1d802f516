#include "zip/crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vrln {

namespace {

static_assert(std::endian::native == std::endian::little, "the sliced CRC loop reads words little-endian");

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeSliceTables() {
    SliceTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // T[n][i]: the register after byte i followed by n zero bytes.
    for (int n = 1; n < 16; ++n)
        for (uint32_t i = 0; i < 256; ++i) t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xFF];
    return t;
}

alignas(64) constexpr SliceTables kSlices = MakeSliceTables();

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t SlicedUpdate(uint32_t crc, const uint8_t* data, size_t length);

#if defined(__x86_64__)
// Long runs are folded 64 bytes at a time with carry-less multiplication: a 128-bit
// chunk followed by n bits of message leaves the same remainder as the chunk's two
// halves multiplied by x^k mod P for the matching k, so four lanes are folded forward
// over the data and then into one. What is left is a 16-byte message with the same
// CRC as everything folded, finished by the table loop. The constants are the
// reflected remainders of x^(4*128+32), x^(4*128-32), x^(128+32) and x^(128-32)
// modulo the zip polynomial.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedUpdate(uint32_t crc, const uint8_t* data, size_t length) {
    const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        x0 = _mm_xor_si128(fold(x0, by4), load(data));
        x1 = _mm_xor_si128(fold(x1, by4), load(data + 16));
        x2 = _mm_xor_si128(fold(x2, by4), load(data + 32));
        x3 = _mm_xor_si128(fold(x3, by4), load(data + 48));
        data += 64;
        length -= 64;
    }
    __m128i x = _mm_xor_si128(fold(x0, by1), x1);
    x = _mm_xor_si128(fold(x, by1), x2);
    x = _mm_xor_si128(fold(x, by1), x3);
    while (length >= 16) {
        x = _mm_xor_si128(fold(x, by1), load(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return SlicedUpdate(SlicedUpdate(0, rest, sizeof rest), data, length);
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

const std::array<uint32_t, 256> Crc32Table = kSlices[0];

uint32_t Crc32Update(uint32_t Crc, const uint8_t* Data, size_t Length) {
#if defined(__x86_64__)
    if (Length >= 256 && HasCarrylessMultiply()) return FoldedUpdate(Crc, Data, Length);
#endif
    return SlicedUpdate(Crc, Data, Length);
}

namespace {

uint32_t SlicedUpdate(uint32_t crc, const uint8_t* data, size_t length) {
    // Sixteen bytes per step through independent table lookups; the tail goes byte by byte.
    while (length >= 16) {
        const uint64_t a = Load64(data) ^ crc;
        const uint64_t b = Load64(data + 8);
        crc = kSlices[15][a & 0xFF] ^ kSlices[14][(a >> 8) & 0xFF] ^ kSlices[13][(a >> 16) & 0xFF] ^
              kSlices[12][(a >> 24) & 0xFF] ^ kSlices[11][(a >> 32) & 0xFF] ^ kSlices[10][(a >> 40) & 0xFF] ^
              kSlices[9][(a >> 48) & 0xFF] ^ kSlices[8][a >> 56] ^ kSlices[7][b & 0xFF] ^ kSlices[6][(b >> 8) & 0xFF] ^
              kSlices[5][(b >> 16) & 0xFF] ^ kSlices[4][(b >> 24) & 0xFF] ^ kSlices[3][(b >> 32) & 0xFF] ^
              kSlices[2][(b >> 40) & 0xFF] ^ kSlices[1][(b >> 48) & 0xFF] ^ kSlices[0][b >> 56];
        data += 16;
        length -= 16;
    }
    while (length--) crc = Crc32Step(crc, *data++);
    return crc;
}

}  // namespace

}  // namespace vrln
