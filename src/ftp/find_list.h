// The listing held by the FTP component: names in the order the server sent them,
// duplicates kept, each with an owned copy of the find record that described it. An
// entry may carry no record (the owner may add plain names); asking for its record
// then fails in the component, not here.
//
// A record is kept compact (attributes, times, size, and where the file name starts
// in the entry's string) and rebuilt on request: a listing of many entries then
// costs about the size of its names and facts instead of a 320-byte block each. A
// record whose file name is not the end of the entry's string, or that carries an
// alternate name, is kept whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <deque>

#include "ftp/wininet.h"

namespace vrln {

class TFindList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int Index) const { return FItems.at(Index).Name; }
    // The record of an entry, none when the entry has none.
    std::optional<WIN32_FIND_DATAA> Objects(int Index) const;

    void Add(std::string Name) { FItems.push_back({std::move(Name), {}, nullptr}); }
    void Add(std::string Name, const WIN32_FIND_DATAA& Data);
    void Add(std::string Name, std::unique_ptr<WIN32_FIND_DATAA> Data);
    // Releases every record with its entry, last entry first.
    void Clear() {
        while (!FItems.empty()) FItems.pop_back();
    }

private:
    struct Facts {
        bool Present = false;
        std::uint16_t NameAt = 0;  // where cFileName starts in the entry's string
        DWORD Attributes = 0;
        FILETIME Creation{}, LastAccess{}, LastWrite{};
        DWORD SizeHigh = 0, SizeLow = 0, Reserved0 = 0, Reserved1 = 0;
    };
    struct Entry {
        std::string Name;
        Facts Compact;
        std::unique_ptr<WIN32_FIND_DATAA> Whole;
    };
    // A deque grows without moving what it holds: no peak of twice the list.
    std::deque<Entry> FItems;
};

}  // namespace vrln
