// Where a member ends when its sizes are not in its local header: the recovery scan's
// answer for members with general purpose bit 3, whose CRC-32 and sizes follow the
// data in a data descriptor (what zip writes to a pipe, and many other writers).
#pragma once

#include <cstdint>

namespace vrln {

class TStream;
class TZipHeaderInfo;

// Finds the end of Member's data, which starts at DataStart:
//   - an unencrypted deflated member by decoding the deflate stream to its end; the
//     descriptor that follows must then agree with the decoded data (compressed size,
//     uncompressed size and CRC-32);
//   - any other member by the first descriptor, with or without its signature, whose
//     compressed size equals the distance walked from DataStart, and whose CRC-32 is
//     that of the bytes walked (stored, unencrypted) or which is followed by a record
//     signature or the end of the archive (other methods, encrypted members).
// Descriptor sizes are 8 bytes wide when Zip64 (the local header had a ZIP64 field),
// else 4; the other width is tried as well. On success Member takes CRC-32 and both
// sizes from the descriptor and the position after the descriptor is returned; -1
// when no end could be established (Member is left unchanged).
//
// Budget bounds the work of a whole scan, which a crafted archive could otherwise make
// quadratic (many descriptor members without descriptors, each walked to the end of
// the archive): every byte walked or decoded from costs one unit, every 32 bytes of
// decoded output one more. Once it is spent, no further end is looked for.
int64_t FindDescriptorEnd(TStream& Archive, TZipHeaderInfo& Member, int64_t DataStart, int64_t ArchiveSize, bool Zip64,
                          int64_t& Budget);

// The budget of a scan over an archive of ArchiveSize bytes: four passes over it, and
// room for 64 MiB more.
inline int64_t ScanBudget(int64_t ArchiveSize) { return 4 * ArchiveSize + (int64_t{64} << 20); }

}  // namespace vrln
