/*
 * Loads a whole zip file into memory, finds its end-of-central-directory record and walks the
 * central records it lists, in directory order. Each member's data is found through its local
 * header.
 */
#include "archive_reader.h"

#include <stdexcept>

#include "testkit/testkit.h"

namespace vrln::ziptest {

std::vector<ZipMember> ReadArchiveMembers(const std::string& ZipPath) {
    const std::string zip = testkit::ReadFile(ZipPath);
    // The end record is at least 22 bytes long, so the scan starts 22 bytes from the end and steps
    // back one byte at a time past any archive comment. A file under 22 bytes, or a scan that
    // passes offset 0 without a match, ends at npos.
    size_t end = zip.size() < 22 ? std::string::npos : zip.size() - 22;
    while (end != std::string::npos && ReadLe32(zip, end) != 0x06054B50) end = end == 0 ? std::string::npos : end - 1;
    if (end == std::string::npos) throw std::runtime_error("no end of central directory in " + ZipPath);
    const uint32_t entries = ReadLe16(zip, end + 10);
    size_t at = ReadLe32(zip, end + 16);
    std::vector<ZipMember> members;
    for (uint32_t i = 0; i < entries; ++i) {
        if (ReadLe32(zip, at) != 0x02014B50) throw std::runtime_error("bad central record in " + ZipPath);
        ZipMember m;
        m.Flags = static_cast<uint16_t>(ReadLe16(zip, at + 8));
        m.Method = static_cast<uint16_t>(ReadLe16(zip, at + 10));
        m.DosDateTime = ReadLe32(zip, at + 12);
        m.Crc = ReadLe32(zip, at + 16);
        m.CompressedSize = ReadLe32(zip, at + 20);
        m.UncompressedSize = ReadLe32(zip, at + 24);
        const uint32_t nameLength = ReadLe16(zip, at + 28);
        const uint32_t extraLength = ReadLe16(zip, at + 30);
        const uint32_t commentLength = ReadLe16(zip, at + 32);
        const uint32_t local = ReadLe32(zip, at + 42);
        m.Name = zip.substr(at + 46, nameLength);
        // The local header has 30 fixed bytes before its name and extra field. Their lengths are
        // read from the local header itself, since they can differ from the central record's.
        const size_t data = local + 30 + ReadLe16(zip, local + 26) + ReadLe16(zip, local + 28);
        if (data + static_cast<size_t>(m.CompressedSize) > zip.size())
            throw std::runtime_error("member data cut short in " + ZipPath);
        m.Data = zip.substr(data, static_cast<size_t>(m.CompressedSize));
        members.push_back(std::move(m));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

}  // namespace vrln::ziptest
