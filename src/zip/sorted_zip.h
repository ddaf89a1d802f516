// TSortedZip: the archive directory as a sorted list of TZipHeaderInfo, ordered by one
// of eight modes. The directory itself is kept ByNone (disk, then local header offset)
// with duplicates refused, which is how two members claiming one local header are
// noticed; sorted views accept duplicates and own nothing.
#pragma once

#include "support/object_list.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

namespace vrln {

// Compares without regard to the case of A-Z (a-z fold to upper case, so that
// characters between 'Z' and 'a' sort as the platform's CompareText sorts them).
int CompareText(const std::string& A, const std::string& B);

class TSortedZip : public TSortedObjectList {
public:
    explicit TSortedZip(DuplicateMode Duplicates) : TSortedObjectList(Duplicates) {}

    std::string ClassName() const override { return "TSortedZip"; }

    TZipSortMode SortMode = TZipSortMode::ByNone;

    TZipHeaderInfo* Member(int32_t Index) const { return static_cast<TZipHeaderInfo*>(Get(Index)); }

    // Key1 is the listed member, Key2 the one being placed or sought.
    int Compare(TKey Key1, TKey Key2) const override;
};

}  // namespace vrln
