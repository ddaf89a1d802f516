// Entries of remote listings: MLSD/MLST fact lines (UTC times), and LIST lines in the
// Unix "ls -l" and DOS forms (times in the server's clock, taken as they are), turned
// into find records.
#pragma once

#include "ftp/wininet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrln {

struct FtpEntry {
    std::string Name;
    bool IsFolder = false;
    std::uint64_t Size = 0;
    std::uint64_t Modified = 0;  // file time (100 ns since 1601), 0 when unknown
    bool IsLink = false;         // a LIST line of a link: its size is the link's own, not the file's
};

// "fact=value;...; name". None for the folder itself, its parent, and lines without
// facts. MLST gives a path (IsPath): only its last component is kept then.
std::optional<FtpEntry> ParseFactLine(std::string_view Line, bool IsPath = false);

// A Unix or DOS LIST line. Now (Unix seconds) decides the year of Unix lines that
// show a time instead of a year: the latest year that does not put the date more
// than a day after Now.
std::optional<FtpEntry> ParseListLine(std::string_view Line, std::int64_t Now);

// Listings are bounded: more than MaxListingEntries entries fail with
// ERROR_NOT_ENOUGH_MEMORY, a line longer than MaxListingLine with
// ERROR_INTERNET_INTERNAL_ERROR, so a server cannot make us hold more than that.
inline constexpr size_t MaxListingEntries = 100000;
inline constexpr size_t MaxListingLine = 8192;

// Turns listing data into entries as it arrives, keeping no more than one line of
// raw data (see ParseListing for what is kept).
class ListingReader {
public:
    ListingReader(bool Facts, std::int64_t Now, bool NamesArePaths = false)
        : FFacts(Facts), FNow(Now), FNamesArePaths(NamesArePaths) {}
    void Add(std::string_view Data);
    // The entries; a last line without its line end counts too.
    std::vector<FtpEntry> Finish();

private:
    void TakeLine(std::string_view Line);

    bool FFacts;
    std::int64_t FNow;
    bool FNamesArePaths;
    std::string FPartial;
    std::vector<FtpEntry> FEntries;
};

// Whole listing data, in the server's order, keeping only names that are safe to use
// as one local path component (see IsSafeName). NamesArePaths: the listing of a single
// file, which some servers name by the path asked for; its last component is kept.
std::vector<FtpEntry> ParseListing(std::string_view Data, bool Facts, std::int64_t Now, bool NamesArePaths = false);

// A single path component with no folder separator of either system, not "." or
// "..", without control characters (C0, DEL, and C1 as UTF-8) or bidirectional
// embeddings, overrides and isolates, and short enough for the find record.
bool IsSafeName(std::string_view Name);

// Seconds since 1970-01-01 of a UTC calendar time, and the file time of such seconds.
std::int64_t UnixSeconds(int Year, int Month, int Day, int Hour, int Minute, int Second);
std::uint64_t FileTimeOfUnix(std::int64_t Seconds);
// "YYYYMMDDHHMMSS[.fff]" (MLSD modify fact, MDTM reply) as a file time; 0 if malformed.
std::uint64_t FileTimeOfStamp(std::string_view Stamp);

void FillFindData(const FtpEntry& Entry, WIN32_FIND_DATAA& Data);

}  // namespace vrln
