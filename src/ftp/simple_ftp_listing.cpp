// Remote listing of TSimpleFTP and the file-time conversion of its find records.
#include <cstring>
#include <memory>

#include "ftp/ftp_paths.h"
#include "ftp/scoped_handle.h"
#include "ftp/simple_ftp.h"
#include "support/object_list.h"

namespace vrln {

namespace {

std::string RecordName(const WIN32_FIND_DATAA& record) {
    return std::string(record.cFileName, strnlen(record.cFileName, sizeof record.cFileName));
}

}  // namespace

TDateTime FileTimeToDateTime(const FILETIME& FileTime) {
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime);
    constexpr long double ticksPerDay = 864000000000.0L;
    constexpr long double daysFrom1601To1899 = 109205.0L;
    return static_cast<TDateTime>(static_cast<long double>(ticks) / ticksPerDay - daysFrom1601To1899);
}

int TSimpleFTP::ListFiles(const std::string& Mask, bool WithPath) {
    FreeFindRecords(FFileList);
    return ListFilesTo(Mask, &FFileList, WithPath);
}

int TSimpleFTP::ListFilesTo(const std::string& Mask, TFindList* List, bool WithPath) {
    if (List) FreeFindRecords(*List);
    ClearLastError();
    std::string prefix;
    std::string searchPath;
    if (Mask.find('/') != std::string::npos) {
        prefix = RemotePathDir(Mask);
        searchPath = Mask;
    } else {
        std::string folder;
        if (!QueryRemoteDir(folder)) {
            // A failed folder query usually means a dead session: keep its cause, which
            // tells more than the failure of the search that follows.
            RecordLastError(GetLastError());
        }
        prefix = AddTrailingSlash(folder);
        searchPath = prefix + Mask;
    }
    WIN32_FIND_DATAA record{};
    ScopedInternetHandle find(FtpFindFirstFileA(FConnectHandle, searchPath, &record, CacheFlags(), Context()));
    const DWORD findError = find ? ERROR_SUCCESS : GetLastError();
    // Nothing matching is an answer; anything else means the listing was not read.
    if (find || findError == ERROR_NO_MORE_FILES) ClearLastError();
    else if (LastError() == 0) RecordLastError(findError);
    if (!find) return 0;
    int count = 0;
    do {
        ++count;
        if (List) List->Add(WithPath ? prefix + RecordName(record) : RecordName(record), record);
        if (OnFindItem) OnFindItem(this, record);
    } while (InternetFindNextFileA(find.Get(), &record));
    return count;
}

void TSimpleFTP::GetFindData(int Index, WIN32_FIND_DATAA& FindData) const {
    if (Index < 0 || Index >= FFileList.Count()) throw EListError("File index is out of bounds.");
    const std::optional<WIN32_FIND_DATAA> stored = FFileList.Objects(Index);
    if (!stored) throw EListError("No file information at this index.");
    FindData = *stored;
}

}  // namespace vrln
