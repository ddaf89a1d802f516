// Every shrunk, reduced and imploded member of the real archives in data/legacy
// decodes byte for byte with its stored CRC-32.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/archive_reader.h"
#include "kit/decode_harness.h"
#include "testkit/testkit.h"

namespace vrln::ziptest {
namespace {

const std::string kLegacyDir = std::string(VRLN_TEST_DATA_DIR) + "/legacy";

struct ManifestRow {
    std::string Archive;
    size_t Index = 0;
    int Method = 0;
    uint32_t Crc = 0;
    std::string ExpectedPath;
};

std::vector<ManifestRow> ReadManifest() {
    std::ifstream in(kLegacyDir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    std::vector<ManifestRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) f.push_back(cell);
        if (f.size() < 20) continue;
        rows.push_back(
            ManifestRow{f[0], std::stoul(f[1]), std::stoi(f[4]), uint32_t(std::stoul(f[16], nullptr, 16)), f[19]});
    }
    return rows;
}

TEST(LegacyFixtures, EveryLegacyMemberExtractsExactly) {
    const std::vector<ManifestRow> rows = ReadManifest();
    ASSERT_FALSE(rows.empty());
    int decoded = 0;
    for (const ManifestRow& row : rows) {
        if (row.Method < 1 || row.Method > 6) continue;
        SCOPED_TRACE(row.Archive + " #" + std::to_string(row.Index));
        const std::vector<ZipMember> members = ReadArchiveMembers(kLegacyDir + "/" + row.Archive);
        ASSERT_LT(row.Index, members.size());
        const ZipMember& m = members[row.Index];
        ASSERT_EQ(m.Method, row.Method);
        // A context whose window holds someone else's bytes: members must not see them.
        DecodeContext context;
        std::memset(context.WindowBuffer, 0xA5, WindowBufferSize);
        const Decoded r = DecodeMember(m.Method, m.Flags, m.Data, int32_t(m.UncompressedSize), &context);
        EXPECT_EQ(r.Crc, row.Crc);
        EXPECT_EQ(r.Output, testkit::ReadFile(kLegacyDir + "/" + row.ExpectedPath));
        ++decoded;
    }
    // Shrink, both reduce factors and both implode variants are all in the set.
    EXPECT_GE(decoded, 15);
}

TEST(LegacyFixtures, MembersShareOneFrameInArchiveOrder) {
    // An extraction run keeps one context for all members: tables and windows left by
    // one decoder must not disturb the next one.
    DecodeContext context;
    for (const char* archive : {"Zip.reduce1.zip", "Zip.reduce4.zip", "Zip.implode.zip", "Zip.shrink.zip"}) {
        for (const ZipMember& m : ReadArchiveMembers(kLegacyDir + "/" + archive)) {
            if (m.Method == 0) continue;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            EXPECT_EQ(DecodeMember(m.Method, m.Flags, m.Data, int32_t(m.UncompressedSize), &context).Crc, m.Crc);
        }
    }
}

}  // namespace
}  // namespace vrln::ziptest
