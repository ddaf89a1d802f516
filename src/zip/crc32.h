// The zip format's CRC-32 (reflected polynomial 0xEDB88320). The register is kept
// uncomplemented by the caller: start it at 0xFFFFFFFF and complement at the end.
// Crc32Step is the one-byte step the traditional cipher's key schedule needs;
// Crc32Update gives the same result as repeated steps, several bytes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrln {

extern const std::array<uint32_t, 256> Crc32Table;

inline uint32_t Crc32Step(uint32_t Crc, uint8_t Byte) { return Crc32Table[(Crc ^ Byte) & 0xFF] ^ (Crc >> 8); }

uint32_t Crc32Update(uint32_t Crc, const uint8_t* Data, size_t Length);

}  // namespace vrln
