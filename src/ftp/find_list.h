// The listing held by the FTP component: names in the order the server sent them,
// duplicates kept, each with an owned copy of the find record that described it. An
// entry may carry no record (the owner may add plain names); asking for its record
// then fails in the component, not here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ftp/wininet.h"

namespace vrln {

class TFindList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int Index) const { return FItems.at(Index).Name; }
    // The record of an entry, nullptr when the entry has none.
    const WIN32_FIND_DATAA* Objects(int Index) const { return FItems.at(Index).Data.get(); }

    void Add(std::string Name, std::unique_ptr<WIN32_FIND_DATAA> Data = nullptr) {
        FItems.push_back({std::move(Name), std::move(Data)});
    }
    // Releases every record with its entry, last entry first.
    void Clear() {
        while (!FItems.empty()) FItems.pop_back();
    }

private:
    struct Entry {
        std::string Name;
        std::unique_ptr<WIN32_FIND_DATAA> Data;
    };
    std::vector<Entry> FItems;
};

}  // namespace vrln
