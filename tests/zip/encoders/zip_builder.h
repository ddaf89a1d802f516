// Wraps encoded members in a minimal single-disk zip archive (local headers, central
// directory, end record) so that real tools and the reader can open them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrln::testenc {

struct RawMember {
    std::string Name;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    std::string Data;  // compressed bytes
    uint32_t Crc = 0;
    uint32_t Size = 0;  // uncompressed size
};

// Plain bitwise CRC-32 of the zip format, kept apart from the reader's table so that
// the tests check it against an independent computation.
inline uint32_t ReferenceCrc32(std::string_view Bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : Bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline RawMember MakeMember(std::string Name, uint16_t Method, uint16_t Flags, std::string Compressed,
                            std::string_view Original)
{
    return RawMember{std::move(Name), Method, Flags, std::move(Compressed), ReferenceCrc32(Original),
                     uint32_t(Original.size())};
}

inline std::string BuildZip(const std::vector<RawMember>& Members)
{
    auto u16 = [](std::string& s, uint32_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    const uint32_t dosTime = (12u << 11) | (30u << 5);
    const uint32_t dosDate = ((2001u - 1980u) << 9) | (6u << 5) | 15u;
    std::string out, central;
    for (const RawMember& m : Members) {
        const uint32_t offset = uint32_t(out.size());
        u32(out, 0x04034b50);
        u16(out, 10);
        u16(out, m.Flags);
        u16(out, m.Method);
        u16(out, dosTime);
        u16(out, dosDate);
        u32(out, m.Crc);
        u32(out, uint32_t(m.Data.size()));
        u32(out, m.Size);
        u16(out, uint32_t(m.Name.size()));
        u16(out, 0);
        out += m.Name;
        out += m.Data;

        u32(central, 0x02014b50);
        u16(central, 10);
        u16(central, 10);
        u16(central, m.Flags);
        u16(central, m.Method);
        u16(central, dosTime);
        u16(central, dosDate);
        u32(central, m.Crc);
        u32(central, uint32_t(m.Data.size()));
        u32(central, m.Size);
        u16(central, uint32_t(m.Name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0x20);
        u32(central, offset);
        central += m.Name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, uint32_t(Members.size()));
    u16(out, uint32_t(Members.size()));
    u32(out, uint32_t(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

}  // namespace vrln::testenc
