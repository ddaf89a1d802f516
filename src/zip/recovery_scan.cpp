/*
 * Finds where a member with trailing sizes ends, by one of two routes chosen in FindDescriptorEnd.
 * An unencrypted deflate member is inflated to the end of its stream, and the descriptor found
 * there is checked against the result. Any other member is walked byte by byte through a Window
 * until a descriptor reading fits. Both routes read descriptor layouts through Candidates and
 * charge the shared Budget as they go, so whatever they spend is gone for the caller's later
 * calls.
 */
#include "zip/recovery_scan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/stream.h"
#include "zip/crc32.h"
#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/zip_records.h"

namespace vrln {

namespace {

struct Descriptor {
    uint32_t Crc = 0;
    uint64_t Compressed = 0;
    uint64_t Uncompressed = 0;
    int Length = 0;
};

// The descriptor layouts that may start at P (Available bytes there), signature
// first, in the order the member's width suggests.
int Candidates(const uint8_t* p, int64_t available, bool zip64, Descriptor* out) {
    // Pass 0 reads sizes at the width Zip64 suggests and pass 1 at the other, each trying the
    // signed layout before the unsigned one, so at most four entries are written.
    int n = 0;
    const bool sig = available >= 4 && GetLE32(p) == DataDescriptorSig;
    for (int pass = 0; pass < 2; ++pass) {
        const bool wide = (pass == 0) == zip64;
        const int sizeWidth = wide ? 8 : 4;
        auto take = [&](const uint8_t* at, int base) {
            // A layout takes 12 or 16 bytes with 4-byte sizes and 20 or 24 with 8-byte ones; a
            // layout the available bytes cannot hold is skipped.
            const int length = base + 4 + 2 * sizeWidth;
            if (available < length) return;
            Descriptor d;
            d.Crc = GetLE32(at);
            d.Compressed = wide ? GetLE64(at + 4) : GetLE32(at + 4);
            d.Uncompressed = wide ? GetLE64(at + 12) : GetLE32(at + 8);
            d.Length = length;
            out[n++] = d;
        };
        if (sig) take(p + 4, 4);
        take(p, 0);
    }
    return n;
}

bool IsRecordStart(const uint8_t* p, int64_t available) {
    if (available == 0) return true;  // the end of the archive
    if (available < 4) return false;
    const uint32_t sig = GetLE32(p);
    return sig == LocalFileHeaderSig || sig == CentralFileHeaderSig || sig == EndCentralSig ||
           sig == Zip64EndCentralSig || sig == DataDescriptorSig;
}

// Reads the archive forward in large blocks, keeping the bytes from a given position.
class Window {
public:
    Window(TStream& stream, int64_t start, int64_t limit) : FStream(stream), FBase(start), FLimit(limit) {}

    // Bytes available at Pos (Pos no lower than the last call's), at least Need when
    // the archive has them.
    const uint8_t* At(int64_t pos, int need, int64_t& available) {
        // Refills only when pos + need runs past the buffered bytes and the archive has more:
        // bytes before pos are dropped, the rest moves to the front and up to 1 MiB more is read
        // behind it. With a 1 MiB buffer at FBase 0, asking pos 1048570 for 28 bytes keeps 6 bytes
        // and reads on from 1048576.
        if (pos - FBase + need > static_cast<int64_t>(FBytes.size()) &&
            FBase + static_cast<int64_t>(FBytes.size()) < FLimit) {
            FBytes.erase(FBytes.begin(), FBytes.begin() + (pos - FBase));
            FBase = pos;
            const std::size_t kept = FBytes.size();
            const int64_t want = std::min<int64_t>(kBlock, FLimit - (FBase + static_cast<int64_t>(kept)));
            FBytes.resize(kept + static_cast<std::size_t>(want));
            FStream.Seek(FBase + static_cast<int64_t>(kept), soFromBeginning);
            const int32_t got = std::max(FStream.Read(FBytes.data() + kept, static_cast<int32_t>(want)), 0);
            FBytes.resize(kept + static_cast<std::size_t>(got));
        }
        available = FBase + static_cast<int64_t>(FBytes.size()) - pos;
        return FBytes.data() + (pos - FBase);
    }

private:
    static constexpr int64_t kBlock = 1 << 20;
    TStream& FStream;
    int64_t FBase;
    int64_t FLimit;
    std::vector<uint8_t> FBytes;
};

// The descriptor right behind an unencrypted deflate stream, checked against what
// decoding it gave.
int64_t DeflateEnd(TStream& archive, TZipHeaderInfo& member, int64_t dataStart, int64_t archiveSize, bool zip64,
                   int64_t& budget) {
    DecodeContext context;
    context.DoProcessMessages = false;
    const int64_t available = std::min(archiveSize - dataStart, budget);
    archive.Seek(dataStart, soFromBeginning);
    // The output the budget allows; more stops the decoder through the size guard.
    const int64_t outputCap =
        budget > std::numeric_limits<int64_t>::max() / 32 ? std::numeric_limits<int64_t>::max() : budget * 32;
    context.BeginMember(&archive, nullptr, available, outputCap, member.Flags, 8);
    Inflate(context);
    // Charged before the success check, so a failed decode still spends what it read and wrote:
    // one unit per input byte and one per 32 output bytes.
    budget -= (available - std::max<int64_t>(context.CompressedLeft, 0)) + context.MemberBytesOut / 32;
    if (!context.StreamEnded || context.CompressedLeft < 0) return -1;
    // Input read ahead but not used is handed back, so consumed is the deflate stream's own length
    // and the descriptor is sought right behind it.
    const int64_t consumed = available - context.CompressedLeft - context.UnusedInputBytes;
    Window window(archive, dataStart + consumed, archiveSize);
    int64_t left = 0;
    const uint8_t* p = window.At(dataStart + consumed, 24, left);
    Descriptor found[4];
    const int n = Candidates(p, left, zip64, found);
    for (int i = 0; i < n; ++i) {
        const Descriptor& d = found[i];
        if (d.Compressed != static_cast<uint64_t>(consumed) ||
            d.Uncompressed != static_cast<uint64_t>(context.MemberBytesOut) || d.Crc != context.FinalCrc())
            continue;
        member.CRC32 = d.Crc;
        member.CompressedSize = consumed;
        member.UncompressedSize = context.MemberBytesOut;
        return dataStart + consumed + d.Length;
    }
    return -1;
}

int64_t WalkToDescriptor(TStream& archive, TZipHeaderInfo& member, int64_t dataStart, int64_t archiveSize, bool zip64,
                         int64_t& budget) {
    const bool checkCrc = member.CompressionMethod == 0 && !member.Encrypted();
    Window window(archive, dataStart, archiveSize);
    uint32_t crc = 0xFFFFFFFF;
    // Each position costs one unit, whether it is a candidate or not; a spent budget ends the walk
    // with -1.
    for (int64_t pos = dataStart; pos < archiveSize && budget > 0; ++pos, --budget) {
        int64_t available = 0;
        const uint8_t* p = window.At(pos, 28, available);
        const uint64_t walked = static_cast<uint64_t>(pos - dataStart);
        // Most positions hold neither a signature nor the distance walked.
        const bool maybe =
            available >= 8 && (GetLE32(p) == DataDescriptorSig || GetLE32(p + 4) == static_cast<uint32_t>(walked));
        if (!maybe) {
            if (checkCrc) crc = Crc32Step(crc, p[0]);
            continue;
        }
        Descriptor found[4];
        // An unsigned layout keeps its compressed size at p + 4 (the low 32 bits when 8 bytes
        // wide), so the quick test above passes every position where one could match.
        const int n = Candidates(p, available, zip64, found);
        for (int i = 0; i < n; ++i) {
            const Descriptor& d = found[i];
            if (d.Compressed != walked) continue;
            // Example: 5 bytes after DataStart, a 12-byte unsigned descriptor whose sizes both
            // read 5 and whose CRC is that of those 5 bytes ends the member at DataStart + 17.
            // Other methods instead need a record signature or the archive end behind the
            // descriptor.
            if (checkCrc ? (d.Crc != ~crc || d.Uncompressed != walked)
                         : !IsRecordStart(p + d.Length, available - d.Length))
                continue;
            member.CRC32 = d.Crc;
            member.CompressedSize = static_cast<int64_t>(d.Compressed);
            member.UncompressedSize = static_cast<int64_t>(d.Uncompressed);
            return pos + d.Length;
        }
        // The CRC takes p[0] only after the test, since a descriptor at pos covers just the bytes
        // before it.
        if (checkCrc) crc = Crc32Step(crc, p[0]);
    }
    return -1;
}

}  // namespace

int64_t FindDescriptorEnd(TStream& Archive, TZipHeaderInfo& Member, int64_t DataStart, int64_t ArchiveSize, bool Zip64,
                          int64_t& Budget) {
    if (DataStart > ArchiveSize || Budget <= 0) return -1;
    // A deflate member that fails here is not walked as a fallback; it gives -1.
    if (Member.CompressionMethod == 8 && !Member.Encrypted())
        return DeflateEnd(Archive, Member, DataStart, ArchiveSize, Zip64, Budget);
    return WalkToDescriptor(Archive, Member, DataStart, ArchiveSize, Zip64, Budget);
}

}  // namespace vrln
