/*
 * Turns FTP listing text into entries: MLSD/MLST fact lines, or LIST output in Unix "ls -l" or DOS
 * style, with times as FILETIME ticks. ListingReader takes data in blocks of any size, keeps an
 * unfinished line in FPartial until its newline arrives, and hands each line to TakeLine. TakeLine
 * parses the line, drops unparsed lines and unsafe names, and caps both line length and entry
 * count. Finish flushes a last line that has no newline. FillFindData then copies one entry into a
 * WIN32_FIND_DATAA.
 */
#include "ftp/ftp_listing.h"

#include "ftp/internet_failure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace vrln {

namespace {

// FILETIME counts 100 ns ticks, and it counts them from 1601 rather than 1970; the next constant
// is the number of seconds between those two epochs.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Empty text is not all digits, so a missing field fails the parsers' checks.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Callers pass only digit runs already checked with AllDigits; "42" builds 4, then 42.
int Number(std::string_view text) {
    int n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return n;
}

bool EqualNoCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// Returns 1 to 12 for a three-letter English month name in any case, and 0 otherwise;
// ParseUnixLine reads 0 as "not a month word".
int MonthOf(std::string_view text) {
    static constexpr std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualNoCase(text, names[i])) return static_cast<int>(i) + 1;
    return 0;
}

// Whitespace-separated words with their positions in the line.
struct Word {
    std::string_view Text;
    size_t End;
};

// End is the index just past the word; "a  b" gives {"a", 1} and {"b", 4}. The parsers use it to
// take a name as the rest of the line, inner spaces included.
std::vector<Word> Words(std::string_view line) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back({line.substr(start, i - start), i});
    }
    return words;
}

// Counts years from 1 March, so a leap day falls at the end of the counted year; January and
// February then belong to the next civil year. Seconds 0: z = 719468, era 4, doe 135080, yoe 369,
// doy 306, month 1, so 369 + 1600 + 1 = 1970.
int YearOf(std::int64_t seconds) {
    // Civil year of a Unix time (days to civil, proleptic Gregorian).
    std::int64_t z = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Checks each field's range on its own, so 31 February passes, and UnixSeconds rolls it into
// March.
bool ValidDate(int month, int day, int hour, int minute) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
}

// "-rw-r--r-- 1 owner group 1234 Jan 16 14:30 name": the size, month, day and
// time-or-year words are found as a group, since owner and group columns vary.
std::optional<FtpEntry> ParseUnixLine(std::string_view line, std::int64_t now) {
    auto words = Words(line);
    // Needs at least six words and a first word that starts with a known file-type letter.
    if (words.size() < 6 || std::strchr("-dlbcps", words[0].Text[0]) == nullptr) return std::nullopt;
    // Tries each word that could be the month, from word 2 on, so that a size word comes before it
    // and a day and a time-or-year word come after it. The first position where all of these fit
    // wins.
    for (size_t i = 2; i + 2 < words.size(); ++i) {
        int month = MonthOf(words[i].Text);
        if (!month || !AllDigits(words[i - 1].Text) || !AllDigits(words[i + 1].Text)) continue;
        std::string_view when = words[i + 2].Text;
        int day = Number(words[i + 1].Text), year = 0, hour = 0, minute = 0;
        bool hasTime = when.size() == 5 && when[2] == ':' && AllDigits(when.substr(0, 2)) && AllDigits(when.substr(3));
        if (hasTime) {
            hour = Number(when.substr(0, 2));
            minute = Number(when.substr(3));
        } else if (when.size() == 4 && AllDigits(when)) {
            year = Number(when);
        } else {
            continue;
        }
        // The name starts one character past the time-or-year word, so a line that ends there
        // gives no entry.
        if (!ValidDate(month, day, hour, minute) || words[i + 2].End + 1 >= line.size()) continue;

        FtpEntry entry;
        entry.Name = std::string(line.substr(words[i + 2].End + 1));
        entry.IsFolder = words[0].Text[0] == 'd';
        entry.IsLink = words[0].Text[0] == 'l';
        if (entry.IsLink) {
            // "a -> b" keeps only "a"; the cut is at the first " -> ".
            size_t arrow = entry.Name.find(" -> ");
            if (arrow != std::string::npos) entry.Name.erase(arrow);
        }
        entry.Size = std::strtoull(std::string(words[i - 1].Text).c_str(), nullptr, 10);
        // A time without a year means the current year, unless that puts the entry more than a day
        // ahead of now. If now is early January, "Dec 30 10:00" therefore belongs to the year
        // before.
        if (hasTime) {
            year = YearOf(now);
            if (UnixSeconds(year, month, day, hour, minute, 0) > now + 86400) --year;
        }
        entry.Modified = FileTimeOfUnix(UnixSeconds(year, month, day, hour, minute, 0));
        return entry;
    }
    return std::nullopt;
}

// "01-16-19  02:30PM       <DIR>          name" or "... 1234 name".
std::optional<FtpEntry> ParseDosLine(std::string_view line) {
    auto words = Words(line);
    if (words.size() < 4) return std::nullopt;
    std::string_view date = words[0].Text, time = words[1].Text, kind = words[2].Text;
    if ((date.size() != 8 && date.size() != 10) || date[2] != '-' || date[5] != '-' || !AllDigits(date.substr(0, 2)) ||
        !AllDigits(date.substr(3, 2)) || !AllDigits(date.substr(6)))
        return std::nullopt;
    if (time.size() < 5 || time[2] != ':' || !AllDigits(time.substr(0, 2)) || !AllDigits(time.substr(3, 2)))
        return std::nullopt;
    int month = Number(date.substr(0, 2)), day = Number(date.substr(3, 2)), year = Number(date.substr(6));
    // A two-digit year below 70 is in the 2000s and any other is in the 1900s: "19" gives 2019,
    // "85" gives 1985.
    if (date.size() == 8) year += year < 70 ? 2000 : 1900;
    int hour = Number(time.substr(0, 2)), minute = Number(time.substr(3, 2));
    // After HH:MM comes AM, PM or nothing (24-hour time): 02:30PM gives 14, 12PM stays 12, 12AM
    // gives 0, and any other suffix rejects the line.
    std::string_view half = time.substr(5);
    if (EqualNoCase(half, "PM") && hour < 12) hour += 12;
    else if (EqualNoCase(half, "AM") && hour == 12) hour = 0;
    else if (!half.empty() && !EqualNoCase(half, "AM") && !EqualNoCase(half, "PM")) return std::nullopt;
    if (!ValidDate(month, day, hour, minute)) return std::nullopt;

    FtpEntry entry;
    entry.IsFolder = EqualNoCase(kind, "<DIR>");
    if (!entry.IsFolder) {
        if (!AllDigits(kind)) return std::nullopt;
        entry.Size = std::strtoull(std::string(kind).c_str(), nullptr, 10);
    }
    // With at least four words there is text after the size or <DIR> word; the name is all of it
    // after the blanks.
    size_t start = line.find_first_not_of(" \t", words[2].End);
    entry.Name = std::string(line.substr(start));
    entry.Modified = FileTimeOfUnix(UnixSeconds(year, month, day, hour, minute, 0));
    return entry;
}

}  // namespace

// Inverse of YearOf, using the same March-based years. For 1970-01-01, January counts in 1969: era
// 4, yoe 369, doy 306, doe 135080, giving 0 days.
std::int64_t UnixSeconds(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    // Days from civil (proleptic Gregorian), then the time of day.
    std::int64_t y = Year - (Month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + Hour * 3600 + Minute * 60 + Second;
}

// Seconds 0 gives 11644473600 × 10^7 = 116444736000000000 ticks.
std::uint64_t FileTimeOfUnix(std::int64_t Seconds) {
    return static_cast<std::uint64_t>((Seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
}

// Reads "YYYYMMDDHHMMSS" with an optional fraction; a malformed stamp gives 0. A second of 60 is
// let through for a leap second.
std::uint64_t FileTimeOfStamp(std::string_view Stamp) {
    if (Stamp.size() < 14 || !AllDigits(Stamp.substr(0, 14))) return 0;
    int month = Number(Stamp.substr(4, 2)), day = Number(Stamp.substr(6, 2));
    int hour = Number(Stamp.substr(8, 2)), minute = Number(Stamp.substr(10, 2)), second = Number(Stamp.substr(12, 2));
    if (!ValidDate(month, day, hour, minute) || second > 60) return 0;
    std::uint64_t ticks = FileTimeOfUnix(UnixSeconds(Number(Stamp.substr(0, 4)), month, day, hour, minute, second));
    // Up to seven fraction digits are scaled to 100 ns ticks: ".5" gives 5 × 10^6 ticks. A
    // non-digit fraction keeps the whole seconds.
    if (Stamp.size() > 15 && Stamp[14] == '.') {
        std::string_view fraction = Stamp.substr(15, 7);
        if (!AllDigits(fraction)) return ticks;
        std::uint64_t part = static_cast<std::uint64_t>(Number(fraction));
        for (size_t i = fraction.size(); i < 7; ++i) part *= 10;
        ticks += part;
    }
    return ticks;
}

// "type=file;size=12;modify=... name": facts come before the first space and the name after it.
// With IsPath the last path part is kept, unless the path ends in a slash.
std::optional<FtpEntry> ParseFactLine(std::string_view Line, bool IsPath) {
    size_t space = Line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= Line.size()) return std::nullopt;
    FtpEntry entry;
    std::string_view path = Line.substr(space + 1);
    size_t slash = IsPath ? path.find_last_of('/') : std::string_view::npos;
    entry.Name =
        std::string(slash == std::string_view::npos || slash + 1 == path.size() ? path : path.substr(slash + 1));
    bool sized = false;
    for (std::string_view facts = Line.substr(0, space); !facts.empty();) {
        size_t end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        size_t eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (EqualNoCase(name, "type")) {
            // cdir and pdir lines describe the listed folder itself and its parent, so they give
            // no entry.
            if (EqualNoCase(value, "cdir") || EqualNoCase(value, "pdir")) return std::nullopt;
            entry.IsFolder = EqualNoCase(value, "dir");
        } else if ((EqualNoCase(name, "size") || (EqualNoCase(name, "sizd") && !sized)) && AllDigits(value)) {
            entry.Size = std::strtoull(std::string(value).c_str(), nullptr, 10);
            sized = EqualNoCase(name, "size");
        } else if (EqualNoCase(name, "modify")) {
            entry.Modified = FileTimeOfStamp(value);
        }
    }
    return entry;
}

// A line that neither style accepts gives none, and TakeLine drops it.
std::optional<FtpEntry> ParseListLine(std::string_view Line, std::int64_t Now) {
    if (auto entry = ParseUnixLine(Line, Now)) return entry;
    return ParseDosLine(Line);
}

// The length test keeps room for cFileName's terminating NUL. byte() gives 0 past the end, so a
// multi-byte check near the end never matches.
bool IsSafeName(std::string_view Name) {
    if (Name.empty() || Name == "." || Name == ".." || Name.size() >= sizeof(WIN32_FIND_DATAA{}.cFileName))
        return false;
    for (size_t i = 0; i < Name.size(); ++i) {
        auto byte = [&](size_t at) { return at < Name.size() ? static_cast<unsigned char>(Name[at]) : 0; };
        unsigned char c = byte(i);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
        // C1 controls, U+0080 to U+009F: C2 80 to C2 9F.
        if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return false;
        // Bidirectional embeddings and overrides, U+202A to U+202E (E2 80 AA to AE),
        // and isolates, U+2066 to U+2069 (E2 81 A6 to A9): they make a name read
        // differently from what it is ("photo\u202Egpj.exe").
        if (c == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) return false;
        if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9) return false;
    }
    return true;
}

// MaxListingLine + 1 allows a longest line together with its CR, which TakeLine strips.
void ListingReader::Add(std::string_view Data) {
    while (!Data.empty()) {
        size_t end = Data.find('\n');
        if (end == std::string_view::npos) {
            if (FPartial.size() + Data.size() > MaxListingLine + 1)  // its CR may be there
                throw InternetFailure(ERROR_INTERNET_INTERNAL_ERROR, "listing line too long");
            FPartial.append(Data);
            return;
        }
        // Without a held partial line, the line is parsed straight from Data with no copy.
        if (FPartial.empty()) {
            TakeLine(Data.substr(0, end));
        } else {
            FPartial.append(Data.substr(0, end));
            TakeLine(FPartial);
            FPartial.clear();
        }
        Data.remove_prefix(end + 1);
    }
}

// A last line without a newline is still parsed. The entries are moved out, so the reader holds
// none afterwards.
std::vector<FtpEntry> ListingReader::Finish() {
    if (!FPartial.empty()) TakeLine(FPartial);
    FPartial.clear();
    FEntries.shrink_to_fit();
    return std::move(FEntries);
}

void ListingReader::TakeLine(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (Line.size() > MaxListingLine) throw InternetFailure(ERROR_INTERNET_INTERNAL_ERROR, "listing line too long");
    auto entry = FFacts ? ParseFactLine(Line, FNamesArePaths) : ParseListLine(Line, FNow);
    // A LIST of a single path may print the whole path as the name; only the part after the last
    // slash is kept.
    if (entry && FNamesArePaths && !FFacts && entry->Name.find('/') != std::string::npos)
        entry->Name.erase(0, entry->Name.find_last_of('/') + 1);
    if (!entry || !IsSafeName(entry->Name)) return;
    // Only entries that are kept count toward the cap. One entry past it throws
    // ERROR_NOT_ENOUGH_MEMORY.
    if (FEntries.size() >= MaxListingEntries)
        throw InternetFailure(ERROR_NOT_ENOUGH_MEMORY,
                              "the listing holds more than " + std::to_string(MaxListingEntries) + " entries");
    FEntries.push_back(std::move(*entry));
}

// The same reader is fed the whole listing as one block.
std::vector<FtpEntry> ParseListing(std::string_view Data, bool Facts, std::int64_t Now, bool NamesArePaths) {
    ListingReader reader(Facts, Now, NamesArePaths);
    reader.Add(Data);
    return reader.Finish();
}

void FillFindData(const FtpEntry& Entry, WIN32_FIND_DATAA& Data) {
    std::memset(&Data, 0, sizeof Data);
    Data.dwFileAttributes = Entry.IsFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Modified is split into its low and high 32 bits, and all three times get the same value.
    FILETIME time{static_cast<DWORD>(Entry.Modified), static_cast<DWORD>(Entry.Modified >> 32)};
    Data.ftCreationTime = Data.ftLastAccessTime = Data.ftLastWriteTime = time;
    Data.nFileSizeHigh = static_cast<DWORD>(Entry.Size >> 32);
    Data.nFileSizeLow = static_cast<DWORD>(Entry.Size);
    // The copy stops one byte short of the field so that the zeroing above leaves a terminating
    // NUL.
    std::memcpy(Data.cFileName, Entry.Name.data(), std::min(Entry.Name.size(), sizeof Data.cFileName - 1));
}

}  // namespace vrln
