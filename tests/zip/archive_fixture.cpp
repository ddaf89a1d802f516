/*
 * Supplies the zip tests' helpers: shell commands, writing and reading whole file trees, seeded
 * random data, a growable in-memory TStream with a write cap, and a byte-level zip writer.
 * BuildArchive writes each member's local header and data, then, if asked, the central directory
 * and end record, reusing the local offsets it recorded. RawMember and RawArchiveOptions let a
 * test override single fields to build archives that break the format's rules.
 */
#include "archive_fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "testkit/testkit.h"

namespace fs = std::filesystem;

namespace vrln::ziptest {

int Shell(const std::string& Command) {
    const int status = std::system(Command.c_str());
    // std::system returns -1 when no shell could run; a command ended by a signal also gives -1.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string Quote(const std::string& Text) {
    std::string out = "'";
    // Each quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void MakeTree(const std::string& Root, const std::map<std::string, std::string>& Files) {
    for (const auto& [name, content] : Files) {
        const fs::path path = fs::path(Root) / name;
        // A trailing slash marks a folder, so "a/b/" makes a and a/b with no file; other names get
        // their parent folders made first.
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        testkit::WriteFile(path.string(), content);
    }
}

std::map<std::string, std::string> ReadTree(const std::string& Root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(Root)) {
        const std::string rel = fs::relative(entry.path(), Root).generic_string();
        // is_directory follows symlinks; entries that are neither folders nor regular files are
        // left out.
        if (entry.is_directory()) tree[rel + "/"] = "";
        else if (entry.is_regular_file()) tree[rel] = testkit::ReadFile(entry.path().string());
    }
    return tree;
}

std::string RandomBytes(size_t Size, uint32_t Seed) {
    std::mt19937 gen(Seed);
    std::string out(Size, '\0');
    // The mt19937 sequence is fixed by the C++ standard, so a seed gives the same bytes on every
    // platform; only the low byte of each draw is used.
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

int32_t MemoryStream::Read(void* Buffer, int32_t Count) {
    // A position at or past the end reads nothing.
    if (Count <= 0 || FPosition >= static_cast<int64_t>(FBytes.size())) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()) - FPosition));
    std::copy_n(FBytes.data() + FPosition, n, static_cast<char*>(Buffer));
    FPosition += n;
    return n;
}

int32_t MemoryStream::Write(const void* Buffer, int32_t Count) {
    // n is what fits below WriteLimit: with WriteLimit 10, position 8 and Count 5, n is 2. A
    // negative Count writes nothing. Writing after a seek past the end fills the gap with zero
    // bytes from resize.
    const auto n = static_cast<int32_t>(std::clamp<int64_t>(WriteLimit - FPosition, 0, std::max(Count, 0)));
    if (n == 0) return 0;
    if (FPosition + n > static_cast<int64_t>(FBytes.size())) FBytes.resize(static_cast<size_t>(FPosition + n));
    std::copy_n(static_cast<const char*>(Buffer), n, FBytes.data() + FPosition);
    FPosition += n;
    return n;
}

int64_t MemoryStream::Seek(int64_t Offset, uint16_t Origin) {
    // Any Origin other than from-beginning or from-current counts from the end; the result is
    // clamped at 0 but may lie past the end.
    const int64_t base = Origin == soFromBeginning ? 0 : Origin == soFromCurrent ? FPosition : static_cast<int64_t>(FBytes.size());
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
}

namespace {

// Little-endian, as the zip format stores its integers.
void Put16(std::string& Out, uint32_t V) {
    Out += static_cast<char>(V & 0xFF);
    Out += static_cast<char>((V >> 8) & 0xFF);
}

void Put32(std::string& Out, uint32_t V) {
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

// The fields local and central headers share, from the flags to the name length;
// CRC and sizes default to the data's.
void PutSharedFields(std::string& Out, const RawMember& M) {
    const auto size = static_cast<int64_t>(M.Data.size());
    Put16(Out, M.Flags);
    Put16(Out, M.Method);
    Put32(Out, M.DosDateTime);
    // A negative Crc or size means the computed value; a value of 0 or more is written as given,
    // even when it disagrees with Data.
    Put32(Out, M.Crc >= 0 ? static_cast<uint32_t>(M.Crc) : CrcOf(M.Data));
    Put32(Out, static_cast<uint32_t>(M.CompressedSize >= 0 ? M.CompressedSize : size));
    Put32(Out, static_cast<uint32_t>(M.UncompressedSize >= 0 ? M.UncompressedSize : size));
    Put16(Out, static_cast<uint32_t>(M.Name.size()));
}

}  // namespace

std::string BuildArchive(const std::vector<RawMember>& Members, const RawArchiveOptions& Options) {
    std::string out = Options.Prefix;
    std::vector<uint32_t> offsets;
    for (const RawMember& m : Members) {
        // Offsets are taken after Prefix, so they include the prefix bytes.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        // Local file header signature, then version needed 20, the shared fields, and an extra
        // field length of 0.
        Put32(out, 0x04034B50);
        Put16(out, 20);
        PutSharedFields(out, m);
        Put16(out, 0);
        out += m.Name;
        out += m.Data;
    }
    const auto centralOffset = static_cast<uint32_t>(out.size());
    if (Options.WithCentralDirectory) {
        for (size_t i = 0; i < Members.size(); ++i) {
            const RawMember& m = Members[i];
            Put32(out, 0x02014B50);
            // Version made by: Host in the high byte, 20 in the low byte.
            Put16(out, (uint32_t{m.Host} << 8) | 20);
            Put16(out, 20);
            PutSharedFields(out, m);
            Put16(out, static_cast<uint32_t>(m.CentralExtra.size()));
            Put16(out, static_cast<uint32_t>(m.Comment.size()));
            // Disk number start and internal attributes, both 0.
            Put16(out, 0);
            Put16(out, 0);
            Put32(out, m.ExternalAttributes);
            Put32(out, m.LocalOffsetOverride >= 0 ? static_cast<uint32_t>(m.LocalOffsetOverride) : offsets[i]);
            out += m.Name;
            out += m.CentralExtra;
            out += m.Comment;
            // No length field counts this padding, so a reader stepping by the declared lengths
            // lands inside it.
            if (Options.PadAfterCentralExtra) out += std::string(m.CentralExtra.size(), '\x77');
        }
    }
    // Without a central directory this is 0, and the end record points to where the directory
    // would start.
    const auto centralSize = static_cast<uint32_t>(out.size()) - centralOffset;
    if (Options.WithEndRecord) {
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        // Entries on this disk and entries in total, both set to the member count.
        Put16(out, static_cast<uint32_t>(Members.size()));
        Put16(out, static_cast<uint32_t>(Members.size()));
        Put32(out, centralSize);
        Put32(out, centralOffset);
        Put16(out, static_cast<uint32_t>(Options.Comment.size()));
        out += Options.Comment;
    }
    return out;
}

// Returns the written file's path so a test can open it.
std::string WriteArchive(const std::string& Dir, const std::string& Name, const std::string& Bytes) {
    const std::string path = Dir + "/" + Name;
    testkit::WriteFile(path, Bytes);
    return path;
}

}  // namespace vrln::ziptest
