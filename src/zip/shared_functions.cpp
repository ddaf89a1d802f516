/*
 * Gathers small helpers of the zip reader: 64-bit minimum and maximum, progress percentages, UTF-8
 * cuts counted in code points, DOS date-time repair, zero-terminated string conversions and drive
 * queries through the platform layer. The functions share no state; the percentage and code point
 * helpers in the anonymous namespace back the exported ones.
 */
#include "zip/shared_functions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/winpath.h"

namespace vrln {

namespace {

// Rounds to the nearest integer, halves to the even neighbour, whatever the floating
// point environment's rounding mode.
long double RoundHalfEven(long double X) {
    const long double lower = std::floor(X);
    const long double diff = X - lower;
    if (diff > 0.5L) return lower + 1;
    if (diff < 0.5L) return lower;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2, since
    // fmod(-3, 2) is -1.
    return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

int64_t Percent(int64_t Total, int64_t Done) {
    if (Total <= 0) return 0;
    // Example: Total 8 and Done 1 give 12.5, rounded to 12; Done 3 gives 37.5, rounded to 38; Done
    // 9 gives 112.5, capped at 100.
    const long double rounded = RoundHalfEven(static_cast<long double>(Done) * 100.0L / static_cast<long double>(Total));
    // Only a negative Done can reach below the 64-bit range; the cap handles the top.
    if (rounded < static_cast<long double>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    if (rounded > 100.0L) return 100;
    return static_cast<int64_t>(rounded);
}

// Byte offset of the code point with the given index, or Text.size() past the end.
std::size_t OffsetOfChar(const std::string& Text, int64_t Index) {
    std::size_t i = 0;
    // Each step passes one lead byte and its continuation bytes (10xxxxxx): in "aé" (61 C3 A9),
    // index 1 gives offset 1 and index 2 gives offset 3.
    for (int64_t k = 0; k < Index && i < Text.size(); ++k) {
        ++i;
        while (i < Text.size() && (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

int64_t CharCount(const std::string& Text) {
    int64_t n = 0;
    for (char c : Text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

int64_t Int64Min(int64_t A, int64_t B) { return A < B ? A : B; }

int64_t Int64Max(int64_t A, int64_t B) { return A > B ? A : B; }

int32_t PercentOf(int32_t Total, int32_t Done) {
    const int64_t p = Percent(Total, Done);
    // Percent never exceeds 100, so only the lower int32 end needs clamping.
    return p < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(p);
}

int64_t PercentOf64(int64_t Total, int64_t Done) { return Percent(Total, Done); }

char* SlashesToBackslashes(char* Text) {
    if (!Text) return Text;
    for (char* p = Text; *p; ++p)
        if (*p == '/') *p = '\\';
    return Text;
}

std::string RightChars(const std::string& S, int64_t Count) {
    if (Count <= 0) return {};
    // This is the 1-based first code point to keep: "abcde" with Count 2 gives 4, so offset 3 and
    // "de"; a Count above the length keeps the whole string.
    const int64_t start = Int64Max(CharCount(S) - Count + 1, 1);
    return S.substr(OffsetOfChar(S, start - 1));
}

std::string LeftChars(const std::string& S, int64_t Count) {
    if (Count <= 0) return {};
    return S.substr(0, OffsetOfChar(S, Count));
}

uint32_t SanitizeDosDateTime(uint32_t DosDateTime) {
    const uint32_t time = DosDateTime & 0xFFFF;
    const uint32_t date = DosDateTime >> 16;
    uint32_t hour = time >> 11;
    uint32_t minute = (time >> 5) & 0x3F;
    // Seconds are stored halved, so 5 bits give 0 to 62; 62 clamps to 59, which repacks as 29 (58
    // s).
    uint32_t second = (time & 0x1F) * 2;
    // Seven bits give years 1980 to 2107; anything beyond 2099 clamps to 2099.
    uint32_t year = (date >> 9) + 1980;
    uint32_t month = (date >> 5) & 0x0F;
    uint32_t day = date & 0x1F;

    bool clamped = false;
    auto clampAbove = [&clamped](uint32_t& Field, uint32_t Limit) {
        if (Field > Limit) {
            Field = Limit;
            clamped = true;
        }
    };
    auto raiseZero = [&clamped](uint32_t& Field) {
        if (Field == 0) {
            Field = 1;
            clamped = true;
        }
    };
    clampAbove(hour, 23);
    clampAbove(minute, 59);
    clampAbove(second, 59);
    clampAbove(year, 2099);
    clampAbove(month, 12);
    raiseZero(month);
    raiseZero(day);
    if (!clamped) return DosDateTime;
    const uint32_t newTime = hour << 11 | minute << 5 | second / 2;
    const uint32_t newDate = (year - 1980) << 9 | month << 5 | day;
    return newDate << 16 | newTime;
}

// One process-wide current folder: it is the current drive's; any other drive is at
// its root, as a drive not visited in this session is.
std::string DriveCurrentDir(int Drive) {
    if (Drive < 0 || Drive > 26) return {};
    // Drive numbers count A: as 1, so the current drive letter is converted the same way before
    // the comparison.
    if (Drive == 0 || Drive == CurrentDriveLetter() - 'A' + 1) return GetCurrentDir();
    return std::string(1, static_cast<char>('A' + Drive - 1)) + ":\\";
}

std::string PCharToStr(const char* Text) { return Text ? std::string(Text) : std::string(); }

std::unique_ptr<char[]> StrToNewPChar(const std::string& S) {
    if (S.empty()) return nullptr;
    auto copy = std::make_unique<char[]>(S.size() + 1);
    std::memcpy(copy.get(), S.c_str(), S.size() + 1);
    return copy;
}

const char* StrAsPChar(const std::string& S) { return S.c_str(); }

std::string DriveVolumeLabel(const std::string& Root) { return LeftChars(VolumeLabel(Root), 13); }

}  // namespace vrln
