/*
 * Decodes legacy-method members from memory and lists a zip file's members through its central
 * directory. DecodeMember passes the compressed bytes through a DecodeContext into a memory stream
 * and returns the output with the context's final CRC-32. ReadArchiveMembers finds the end record,
 * takes each central record's fields, and cuts out its data through the local header.
 */
#include "member_decoding_harness.h"

#include <memory>
#include <stdexcept>

#include "archive_fixture.h"
#include "testkit/testkit.h"
#include "zip/decoders.h"

namespace vrln::testlegacy {

DecodeResult DecodeMember(uint16_t Method, uint16_t Flags, const std::string& Compressed, int32_t UncompressedSize,
                          DecodeContext* Context)
{
    std::unique_ptr<DecodeContext> own;
    // Without a caller's context, a fresh one is made and freed on return. A caller's context is
    // used as is, so a test can pass the same one for several members.
    if (!Context) {
        own = std::make_unique<DecodeContext>();
        Context = own.get();
    }
    ziptest::MemoryStream input(Compressed);
    ziptest::MemoryStream output;
    Context->BeginMember(&input, &output, int32_t(Compressed.size()), UncompressedSize, Flags, Method);
    switch (Method) {
    case 1: Unshrink(*Context); break;
    case 2: case 3: case 4: case 5: Unreduce(*Context); break;
    case 6: Explode(*Context); break;
    // Only methods 1 to 6 are handled here; deflate (8) and any other method throw
    // invalid_argument.
    default: throw std::invalid_argument("not a legacy method");
    }
    return DecodeResult{output.Bytes(), Context->FinalCrc()};
}

namespace {

uint32_t Get16(const std::string& s, size_t at)
{
    if (at + 2 > s.size()) throw std::runtime_error("zip record cut short");
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8;
}

uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

}  // namespace

std::vector<ArchiveMember> ReadArchiveMembers(const std::string& ZipPath)
{
    const std::string zip = testkit::ReadFile(ZipPath);
    size_t end = zip.size() < 22 ? std::string::npos : zip.size() - 22;
    while (end != std::string::npos && Get32(zip, end) != 0x06054b50) end = end == 0 ? std::string::npos : end - 1;
    if (end == std::string::npos) throw std::runtime_error("no end of central directory in " + ZipPath);
    const uint32_t entries = Get16(zip, end + 10);
    size_t at = Get32(zip, end + 16);
    std::vector<ArchiveMember> members;
    for (uint32_t i = 0; i < entries; ++i) {
        if (Get32(zip, at) != 0x02014b50) throw std::runtime_error("bad central record in " + ZipPath);
        ArchiveMember m;
        m.Flags = uint16_t(Get16(zip, at + 8));
        m.Method = uint16_t(Get16(zip, at + 10));
        m.Crc = Get32(zip, at + 16);
        const uint32_t compressed = Get32(zip, at + 20);
        // Size holds the uncompressed size. The compressed size is used only to cut out Data.
        m.Size = Get32(zip, at + 24);
        const uint32_t nameLength = Get16(zip, at + 28);
        const uint32_t extraLength = Get16(zip, at + 30);
        const uint32_t commentLength = Get16(zip, at + 32);
        const uint32_t local = Get32(zip, at + 42);
        m.Name = zip.substr(at + 46, nameLength);
        // The data starts after the 30-byte local header and that header's own name and extra
        // lengths.
        const size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
        if (data + compressed > zip.size()) throw std::runtime_error("member data cut short in " + ZipPath);
        m.Data = zip.substr(data, compressed);
        members.push_back(std::move(m));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

}  // namespace vrln::testlegacy
