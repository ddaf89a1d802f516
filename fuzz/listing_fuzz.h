// Shared checks of the listing fuzz targets (MLSD facts, LIST lines): every entry that
// survives has a safe name, and the data read in pieces gives the same entries, or the
// same failure code, as the whole of it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ftp/ftp_listing.h"
#include "ftp/internet_failure.h"

namespace vrln::fuzz {

inline void Require(bool condition) {
    if (!condition) std::abort();
}

// The entries, or the failure code of a listing the reader refused.
struct ListingOutcome {
    std::vector<FtpEntry> Entries;
    DWORD Failure = 0;
};

template <class Read>
ListingOutcome ReadListing(Read&& reading) {
    ListingOutcome o;
    try {
        o.Entries = reading();
    } catch (const InternetFailure& failure) {
        o.Failure = failure.Code();
        Require(o.Failure != 0);
    }
    return o;
}

inline bool SameListing(const ListingOutcome& x, const ListingOutcome& y) {
    const std::vector<FtpEntry>& a = x.Entries;
    const std::vector<FtpEntry>& b = y.Entries;
    if (x.Failure != y.Failure || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].IsFolder != b[i].IsFolder || a[i].Size != b[i].Size ||
            a[i].Modified != b[i].Modified)
            return false;
    return true;
}

// Reads the data whole and in pieces of `piece` bytes, checks both, then hands every
// line alone to parseLine.
template <class ParseLine>
void CheckListing(std::string_view data, bool facts, int64_t now, bool namesArePaths, size_t piece,
                  ParseLine&& parseLine) {
    const ListingOutcome whole = ReadListing([&] { return ParseListing(data, facts, now, namesArePaths); });
    for (const FtpEntry& e : whole.Entries) Require(IsSafeName(e.Name));

    const ListingOutcome pieces = ReadListing([&] {
        ListingReader reader(facts, now, namesArePaths);
        for (size_t at = 0; at < data.size(); at += piece) reader.Add(data.substr(at, piece));
        return reader.Finish();
    });
    Require(SameListing(pieces, whole));

    for (size_t at = 0; at < data.size();) {
        size_t end = data.find('\n', at);
        if (end == std::string_view::npos) end = data.size();
        parseLine(data.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace vrln::fuzz
