// What a search path names on the server: the entries of a folder that match a
// mask (MLSD, else LIST), or one entry looked up by name (MLST, else SIZE and MDTM,
// else LIST of that path). Entries keep the server's order.
#pragma once

#include "ftp/ftp_control.h"
#include "ftp/ftp_listing.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrln {

// The size of a file that was just looked up, so that a download of that same path
// straight afterwards needs not ask again.
struct LookupMemo {
    std::string Path;
    std::optional<std::uint64_t> Size;  // none when the entry's size is not the file's (a link)
    std::uint64_t AfterCommand = 0;     // FtpControl::CommandsSent() when it was learnt
};

// What a connection remembers between searches: the last single-file look-up, and
// the last listing of an absolute folder. A look-up without INTERNET_FLAG_RELOAD of a
// file of that folder is answered from that listing, as a cache would; a name it
// does not hold is still asked of the server.
struct FindMemory {
    std::optional<LookupMemo> Lookup;
    std::optional<std::string> ListedFolder;
    std::shared_ptr<const std::vector<FtpEntry>> Listed;
};

// Entries found, shared with the memory when they are the whole listing.
using FoundEntries = std::shared_ptr<const std::vector<FtpEntry>>;

// Throws InternetFailure when the listing itself fails (also past MaxListingEntries);
// a missing file gives no entries. A folder whose listing the server refuses (450,
// 550) is a failure, not an empty folder.
FoundEntries FindEntries(FtpControl& Control, const std::string& SearchFile, DWORD Flags, FindMemory& Memory);

}  // namespace vrln
