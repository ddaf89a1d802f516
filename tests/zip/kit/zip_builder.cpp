/*
 * Builds zip archives byte by byte from ZipMember descriptions. LayOut settles each member's
 * flags, CRC-32, sizes and written bytes. BuildArchive then writes the local headers and data in
 * order, keeping each offset, then the central directory from the same laid-out values, then the
 * end record pointing back at it.
 */
#include "zip_builder.h"

#include <fstream>
#include <stdexcept>

#include "zip/crypt.h"

namespace vrln::ziptest {

std::string Le16(uint32_t Value) { return {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)}; }

std::string Le32(uint32_t Value) { return Le16(Value & 0xFFFF) + Le16(Value >> 16); }

std::string Le64(uint64_t Value) {
    return Le32(static_cast<uint32_t>(Value)) + Le32(static_cast<uint32_t>(Value >> 32));
}

uint32_t ReadLe16(std::string_view Bytes, size_t At) {
    // A field that would run past the end throws out_of_range. ReadLe32 goes through two such
    // checked reads.
    if (At + 2 > Bytes.size()) throw std::out_of_range("zip field past the end of the bytes");
    return uint8_t(Bytes[At]) | uint32_t{uint8_t(Bytes[At + 1])} << 8;
}

uint32_t ReadLe32(std::string_view Bytes, size_t At) { return ReadLe16(Bytes, At) | ReadLe16(Bytes, At + 2) << 16; }

void PatchLe32(std::string& Bytes, size_t At, uint32_t Value) { Bytes.replace(At, 4, Le32(Value)); }

uint32_t CrcOf(std::string_view Data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : Data) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is XORed in without a branch. "123456789" gives the standard check value
        // 0xCBF43926, and empty data gives 0.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

ZipMember Member(std::string Name, std::string Data) {
    ZipMember m;
    m.Name = std::move(Name);
    m.Data = std::move(Data);
    return m;
}

ZipMember PackedMember(std::string Name, uint16_t Method, uint16_t Flags, std::string Packed,
                       std::string_view Original) {
    ZipMember m = Member(std::move(Name), std::move(Packed));
    m.Method = Method;
    m.Flags = Flags;
    m.Crc = CrcOf(Original);
    m.UncompressedSize = static_cast<int64_t>(Original.size());
    return m;
}

namespace {

// A member as it goes into the archive: data encrypted, flags and header values settled.
struct Laid {
    std::string Written;  // data as written, encryption header included, descriptor not
    uint16_t Flags;
    uint32_t Crc;
    uint64_t CompressedSize, UncompressedSize;
};

Laid LayOut(const ZipMember& member) {
    Laid l{member.Data, member.Flags, 0, 0, 0};
    // Bit 3 is set before the check byte is chosen, so a member with a descriptor is checked by
    // its time byte.
    if (member.Descriptor != DataDescriptor::None) l.Flags |= 8;
    l.Crc = member.Crc >= 0 ? static_cast<uint32_t>(member.Crc) : CrcOf(member.Data);
    if (!member.Password.empty()) {
        l.Flags |= 1;
        // The header's last byte is what a reader checks the password by: the high
        // byte of the DOS time when a descriptor follows, of the CRC-32 otherwise.
        std::string header = "0123456789a";
        header += static_cast<char>((l.Flags & 8) ? (member.DosDateTime >> 8) & 0xFF : l.Crc >> 24);
        ZipKeys keys;
        InitKeys(keys, member.Password);
        l.Written.clear();
        // Each plain byte is XORed with the key stream, and then the keys are updated with that
        // plain byte. The 12-byte header comes first, so 100 data bytes become 112 written, which
        // is also the default compressed size.
        for (char c : header + member.Data) {
            l.Written += static_cast<char>(static_cast<uint8_t>(c) ^ DecryptByte(keys));
            UpdateKeys(keys, static_cast<uint8_t>(c));
        }
    }
    l.CompressedSize = member.CompressedSize >= 0 ? static_cast<uint64_t>(member.CompressedSize) : l.Written.size();
    l.UncompressedSize =
        member.UncompressedSize >= 0 ? static_cast<uint64_t>(member.UncompressedSize) : member.Data.size();
    return l;
}

// The fields local and central headers share, from the flags to the name length.
std::string SharedFields(const ZipMember& member, const Laid& laid) {
    // Without Zip64 the sizes are cut to 32 bits. These 22 bytes follow the signature and version
    // fields in both the local and the central header.
    const uint32_t compressed = member.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(laid.CompressedSize);
    const uint32_t uncompressed = member.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(laid.UncompressedSize);
    return Le16(laid.Flags) + Le16(member.Method) + Le32(member.DosDateTime) + Le32(laid.Crc) + Le32(compressed) +
           Le32(uncompressed) + Le16(static_cast<uint32_t>(member.Name.size()));
}

std::string DescriptorOf(const ZipMember& member, const Laid& laid) {
    if (member.Descriptor == DataDescriptor::None) return "";
    const std::string fields = Le32(CrcOf(member.Data)) + Le32(static_cast<uint32_t>(laid.Written.size())) +
                               Le32(static_cast<uint32_t>(member.Data.size()));
    return member.Descriptor == DataDescriptor::Signed ? Le32(0x08074B50) + fields : fields;
}

}  // namespace

std::string BuildArchive(const std::vector<ZipMember>& Members, const ArchiveOptions& Options) {
    std::string out = Options.Prefix;
    std::vector<Laid> laid;
    std::vector<uint64_t> offsets;
    for (const ZipMember& m : Members) {
        laid.push_back(LayOut(m));
        // Offsets are taken before the header is appended, so they include Prefix. An override
        // changes only what the central record points at, not where the local header goes.
        offsets.push_back(m.LocalOffsetOverride >= 0 ? static_cast<uint64_t>(m.LocalOffsetOverride) : out.size());
        // Signature, version needed 20, the shared fields and an extra length of 0 make the 30
        // bytes before the name.
        out += Le32(0x04034B50) + Le16(20) + SharedFields(m, laid.back()) + Le16(0) + m.Name;
        out += laid.back().Written + DescriptorOf(m, laid.back());
    }
    const auto centralOffset = static_cast<uint32_t>(out.size());
    if (Options.WithCentralDirectory) {
        for (size_t i = 0; i < Members.size(); ++i) {
            const ZipMember& m = Members[i];
            std::string extra = m.CentralExtra;
            if (m.Zip64)
                extra += Le16(1) + Le16(24) + Le64(laid[i].UncompressedSize) + Le64(laid[i].CompressedSize) +
                         Le64(offsets[i]);
            out += Le32(0x02014B50) + Le16((uint32_t{m.Host} << 8) | 20) + Le16(20) + SharedFields(m, laid[i]);
            out += Le16(static_cast<uint32_t>(extra.size())) + Le16(static_cast<uint32_t>(m.Comment.size()));
            out += Le16(0) + Le16(0) + Le32(m.ExternalAttributes);
            out += Le32(m.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(offsets[i]));
            out += m.Name + extra + m.Comment;
            // The padding is counted in no length, so a reader stepping by the lengths lands on
            // 0x77 bytes instead of the next signature.
            if (Options.PadAfterCentralExtra) out += std::string(extra.size(), '\x77');
        }
    }
    // With no central directory this is 0, and the end record points just past the local data.
    const auto centralSize = static_cast<uint32_t>(out.size()) - centralOffset;
    if (Options.WithEndRecord) {
        const uint32_t count = static_cast<uint32_t>(Members.size());
        out += Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(count) + Le16(count) + Le32(centralSize) +
               Le32(centralOffset) + Le16(static_cast<uint32_t>(Options.Comment.size())) + Options.Comment;
    }
    return out;
}

std::string WriteArchive(const std::string& Dir, const std::string& Name, const std::string& Bytes) {
    const std::string path = Dir + "/" + Name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!(file << Bytes) || !file.flush()) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace vrln::ziptest
