// What a search path names on the server: the entries of a folder that match a
// mask (MLSD, else LIST), or one entry looked up by name (MLST, else SIZE and MDTM,
// else LIST of that path). Entries keep the server's order.
#pragma once

#include "ftp/ftp_control.h"
#include "ftp/ftp_listing.h"

#include <optional>
#include <string>
#include <vector>

namespace vrln {

// The size of a file that was just looked up, so that a download of that same path
// straight afterwards needs not ask again.
struct LookupMemo {
    std::string Path;
    std::uint64_t Size = 0;
    std::uint64_t AfterCommand = 0;  // FtpControl::CommandsSent() when it was learnt
};

// Throws InternetFailure when the listing itself fails; a missing folder or file
// gives no entries.
std::vector<FtpEntry> FindEntries(FtpControl& Control, const std::string& SearchFile, std::optional<LookupMemo>& Memo);

}  // namespace vrln
