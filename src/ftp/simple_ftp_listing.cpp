// Remote listing of TSimpleFTP and the file-time conversion of its find records.
#include <cstring>
#include <memory>

#include "ftp/ftp_paths.h"
#include "ftp/scoped_handle.h"
#include "ftp/simple_ftp.h"
#include "support/object_list.h"

namespace vrln {

namespace {

std::string RecordName(const WIN32_FIND_DATAA& Record) {
    return std::string(Record.cFileName, strnlen(Record.cFileName, sizeof Record.cFileName));
}

}  // namespace

TDateTime FileTimeToDateTime(const FILETIME& FileTime) {
    const int64_t Ticks = static_cast<int64_t>(
        (static_cast<uint64_t>(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime);
    constexpr long double TicksPerDay = 864000000000.0L;
    constexpr long double DaysFrom1601To1899 = 109205.0L;
    return static_cast<TDateTime>(static_cast<long double>(Ticks) / TicksPerDay - DaysFrom1601To1899);
}

int TSimpleFTP::ListFiles(const std::string& Mask, bool WithPath) {
    FreeFindRecords(FFileList);
    return ListFilesTo(Mask, &FFileList, WithPath);
}

int TSimpleFTP::ListFilesTo(const std::string& Mask, TFindList* List, bool WithPath) {
    if (List) FreeFindRecords(*List);
    ClearLastError();
    std::string Prefix;
    std::string SearchPath;
    if (Mask.find('/') != std::string::npos) {
        Prefix = RemotePathDir(Mask);
        SearchPath = Mask;
    } else {
        std::string Folder;
        if (!QueryRemoteDir(Folder)) {
            // A failed folder query usually means a dead session: keep its cause, which
            // tells more than the failure of the search that follows.
            RecordLastError(GetLastError());
        }
        Prefix = AddTrailingSlash(Folder);
        SearchPath = Prefix + Mask;
    }
    WIN32_FIND_DATAA Record{};
    ScopedInternetHandle Find(FtpFindFirstFileA(FConnectHandle, SearchPath, &Record, CacheFlags(),
                                      Context()));
    const DWORD FindError = Find ? ERROR_SUCCESS : GetLastError();
    // Nothing matching is an answer; anything else means the listing was not read.
    if (Find || FindError == ERROR_NO_MORE_FILES) ClearLastError();
    else if (LastError() == 0) RecordLastError(FindError);
    if (!Find) return 0;
    int Count = 0;
    do {
        ++Count;
        if (List) List->Add(WithPath ? Prefix + RecordName(Record) : RecordName(Record), Record);
        if (OnFindItem) OnFindItem(this, Record);
    } while (InternetFindNextFileA(Find.Get(), &Record));
    return Count;
}

void TSimpleFTP::GetFindData(int Index, WIN32_FIND_DATAA& FindData) const {
    if (Index < 0 || Index >= FFileList.Count()) throw EListError("File index is out of bounds.");
    const std::optional<WIN32_FIND_DATAA> Stored = FFileList.Objects(Index);
    if (!Stored) throw EListError("No file information at this index.");
    FindData = *Stored;
}

}  // namespace vrln
