// Fetching one remote file into a local file, all or nothing: the data goes to a
// temporary file beside the target, which replaces the target only once the
// transfer is complete (final reply positive and, in binary mode, the size the
// server gave reached). A failure leaves no partial file and an older target
// untouched. In binary mode every size the server gave must be the size received:
// the one of a look-up or listing of that file just before (else the answer to SIZE)
// and the one it announces when it opens the transfer ("150 ... (N bytes)"). An
// announcement never overrides the listing, so a server cannot pass a cut file off
// as whole; a listing size that alone claims more than arrived is checked with SIZE
// before failing. A link listed with its own size ("ls -l") is asked its SIZE first.
// The transfer stops at the first block past the size given before it (listing, else
// SIZE), and the file fails with ERROR_INTERNET_INTERNAL_ERROR: a server that sends
// without end cannot fill the disk.
#pragma once

#include "ftp/ftp_find.h"

#include <optional>
#include <string>

namespace vrln {

// LocalPath is a Windows path. Throws InternetFailure: ERROR_FILE_EXISTS (FailIfExists),
// ERROR_ACCESS_DENIED (read-only or folder target), ERROR_PATH_NOT_FOUND, 12003 (the
// server refused; see the last reply), 12030 (transfer cut short), 12002, 12004 (more
// data than the size given).
void DownloadFile(FtpControl& Control, const std::string& RemotePath, const std::string& LocalPath, bool FailIfExists,
                  DWORD TransferFlags, FindMemory& Memory);

}  // namespace vrln
