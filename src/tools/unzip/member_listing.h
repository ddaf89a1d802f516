// The listings of vrln-unzip. -l has unzip's short layout (length, date, time, name,
// between its header and totals lines), so that scripts reading unzip's listing read
// ours; -v adds the compressed size, method and CRC-32 of each member. Both start with
// the archive's name and comment unless quiet. Names are printed through TerminalSafe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zip/zip_reader.h"

namespace vrln {

// Member names are kept with backslashes; patterns and users see them the Unix way.
std::string UnixName(const TZipHeaderInfo& Member);

struct TListingStyle {
    bool Verbose = false;
    bool Quiet = false;  // no archive name, no comment
    std::string ArchiveName;
};

// Lists the members of Zip whose Listed entry is true, in the reader's order.
void PrintListing(TZipReader& Zip, const std::vector<bool>& Listed, const TListingStyle& Style, std::FILE* Out);

}  // namespace vrln
