/*
 * Stores each listing entry as its name plus compact facts, a whole find record, or neither, and
 * rebuilds a full WIN32_FIND_DATAA from the facts on request. Add picks the compact form whenever
 * the record's file name can be read back from the tail of the entry's string.
 */
#include "ftp/find_list.h"

#include <cstring>

namespace vrln {

std::optional<WIN32_FIND_DATAA> TFindList::Objects(int Index) const {
    const Entry& entry = FItems.at(Index);
    if (entry.Whole) return *entry.Whole;
    if (!entry.Compact.Present) return std::nullopt;
    const Facts& f = entry.Compact;
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = f.Attributes;
    data.ftCreationTime = f.Creation;
    data.ftLastAccessTime = f.LastAccess;
    data.ftLastWriteTime = f.LastWrite;
    data.nFileSizeHigh = f.SizeHigh;
    data.nFileSizeLow = f.SizeLow;
    data.dwReserved0 = f.Reserved0;
    data.dwReserved1 = f.Reserved1;
    // Copies nameLength bytes, which Add kept shorter than cFileName, so the zero left by data{}
    // ends the name; cAlternateFileName stays empty, as compact records required.
    std::memcpy(data.cFileName, entry.Name.data() + f.NameAt, entry.Name.size() - f.NameAt);
    return data;
}

void TFindList::Add(std::string Name, const WIN32_FIND_DATAA& Data) {
    size_t nameLength = strnlen(Data.cFileName, sizeof Data.cFileName);
    // Example: Name "pub/a.txt" with cFileName "a.txt" gives nameLength 5 and NameAt 4; a name
    // that fills cFileName without a zero, or an offset past 65535, keeps the record whole.
    bool compact = nameLength < sizeof Data.cFileName && Data.cAlternateFileName[0] == '\0' &&
                   Name.size() >= nameLength && Name.size() - nameLength <= UINT16_MAX &&
                   Name.compare(Name.size() - nameLength, nameLength, Data.cFileName, nameLength) == 0;
    if (!compact) {
        Add(std::move(Name), std::make_unique<WIN32_FIND_DATAA>(Data));
        return;
    }
    Facts f;
    f.Present = true;
    f.NameAt = static_cast<std::uint16_t>(Name.size() - nameLength);
    f.Attributes = Data.dwFileAttributes;
    f.Creation = Data.ftCreationTime;
    f.LastAccess = Data.ftLastAccessTime;
    f.LastWrite = Data.ftLastWriteTime;
    f.SizeHigh = Data.nFileSizeHigh;
    f.SizeLow = Data.nFileSizeLow;
    f.Reserved0 = Data.dwReserved0;
    f.Reserved1 = Data.dwReserved1;
    FItems.push_back({std::move(Name), f, nullptr});
}

void TFindList::Add(std::string Name, std::unique_ptr<WIN32_FIND_DATAA> Data) {
    FItems.push_back({std::move(Name), {}, std::move(Data)});
}

}  // namespace vrln
