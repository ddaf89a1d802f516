/*
 * Converts between calendar fields and TDateTime, a double whose integer part is the day number
 * and whose fraction is the time of day. It also converts packed DOS times, Unix seconds and
 * file-time ticks. Encoding checks every field, turns the date into a day count relative to 1970
 * shifted by UnixDateDelta, and combines it with the time fraction. Decoding rounds to the
 * millisecond, splits off the day and undoes the shift. The Try functions return false on bad
 * fields, the Encode functions raise EConvertError, and decoding an unusable value yields all
 * zeros.
 */
#include "platform/datetime.h"

#include <chrono>
#include <cmath>

namespace vrln {
namespace {

// Day counts relative to 1970-01-01 in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year. For 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306, and doe 135080, which yields day 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    // The inverse of DaysFromCivil. The era division rounds towards minus infinity for negative
    // day numbers, so doe always lies within one 400-year era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// First and last day numbers (days since 1899-12-30) of years 1..9999.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

// Splits a date-time into a day number and milliseconds into the day, after rounding
// to the nearest millisecond; a negative value counts its fraction forwards too.
bool SplitDateTime(TDateTime value, int64_t& day, int64_t& mSec) {
    if (!std::isfinite(value)) return false;
    // Rounding before the split means a value a hair below midnight decodes as the next day's
    // 00:00:00.000 rather than as 23:59:59.999.
    const double scaled = std::round(value * MSecsPerDay);
    // Rejects magnitudes above 9.0e15 before the cast to int64.
    if (std::fabs(scaled) > 9.0e15) return false;
    const auto total = static_cast<int64_t>(scaled);
    day = total / MSecsPerDay;  // truncates towards zero, as the convention wants
    // For a negative value the time still counts forwards. For example, -1.25 gives day -1 and a
    // quarter of MSecsPerDay, which is 06:00.
    mSec = (total < 0 ? -total : total) % MSecsPerDay;
    return day >= kMinDay && day <= kMaxDay;
}

// Matches that convention: date -1 with time 0.25 gives -1.25, and decoding that returns 06:00 on
// day -1.
TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
    // The day is checked against the month's real length, so 29 February passes only in a leap
    // year.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month)) return false;
    Date = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
                               UnixDateDelta);
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
    if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000)
        return false;
    // Computed in int milliseconds, at most one day's worth, and then divided to get the day
    // fraction.
    Time = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(Year, Month, Day, date) || !TryEncodeTime(Hour, Min, Sec, MSec, time)) return false;
    Value = Combine(date, time);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result)) throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
    TDateTime result = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, result)) throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
    return Combine(EncodeDate(Year, Month, Day), EncodeTime(Hour, Min, Sec, MSec));
}

void DecodeDateTime(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& Hour, uint16_t& Min,
                    uint16_t& Sec, uint16_t& MSec) {
    int64_t day = 0, ms = 0;
    if (!SplitDateTime(Value, day, ms)) {
        // All seven fields are zeroed for a non-finite value or a day outside years 1 to 9999.
        Year = Month = Day = Hour = Min = Sec = MSec = 0;
        return;
    }
    int y = 0, m = 0, d = 0;
    CivilFromDays(day - UnixDateDelta, y, m, d);
    Year = static_cast<uint16_t>(y);
    Month = static_cast<uint16_t>(m);
    Day = static_cast<uint16_t>(d);
    MSec = static_cast<uint16_t>(ms % 1000);
    Sec = static_cast<uint16_t>(ms / 1000 % 60);
    Min = static_cast<uint16_t>(ms / 60000 % 60);
    Hour = static_cast<uint16_t>(ms / 3600000);
}

void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
    uint16_t h, n, s, z;
    DecodeDateTime(Value, Year, Month, Day, h, n, s, z);
}

void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
    uint16_t y, m, d;
    DecodeDateTime(Value, y, m, d, Hour, Min, Sec, MSec);
}

TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

// The absolute value keeps the time positive for negative dates, following the same convention.
TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

namespace {
struct DosFields {
    int Year, Month, Day, Hour, Min, Sec;
};

DosFields UnpackDos(uint32_t dosDateTime) {
    // The year is a 7-bit offset from 1980, and seconds are stored halved. A packed value of 0 has
    // month 0 and day 0, so the Try form rejects it and the plain form throws.
    return {static_cast<int>((dosDateTime >> 25) & 0x7F) + 1980, static_cast<int>((dosDateTime >> 21) & 0x0F),
            static_cast<int>((dosDateTime >> 16) & 0x1F),        static_cast<int>((dosDateTime >> 11) & 0x1F),
            static_cast<int>((dosDateTime >> 5) & 0x3F),         static_cast<int>(dosDateTime & 0x1F) * 2};
}
}  // namespace

bool TryDosDateTimeToDateTime(uint32_t DosDateTime, TDateTime& Value) {
    const DosFields f = UnpackDos(DosDateTime);
    return TryEncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Min, f.Sec, 0, Value);
}

TDateTime DosDateTimeToDateTime(uint32_t DosDateTime) {
    const DosFields f = UnpackDos(DosDateTime);
    return EncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Min, f.Sec, 0);
}

uint32_t DateTimeToDosDateTime(TDateTime Value) {
    uint16_t y, m, d, h, n, s, z;
    DecodeDateTime(Value, y, m, d, h, n, s, z);
    // Seven year bits reach only 1980 to 2107. Years outside that range, including the zeros from
    // a failed decode, return 0.
    if (y < 1980 || y > 2107) return 0;
    const uint32_t date = (static_cast<uint32_t>(y - 1980) << 9) | (static_cast<uint32_t>(m) << 5) | d;
    // Odd seconds are lost because the format keeps seconds divided by two.
    const uint32_t time = (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(n) << 5) | (s / 2u);
    return (date << 16) | time;
}

TDateTime UnixToLocalDateTime(time_t Seconds) {
    std::tm local{};
    // Returns 0 when the local time cannot be computed or its fields do not encode.
    if (!localtime_r(&Seconds, &local)) return 0;
    TDateTime result = 0;
    // tm_sec may be 60 on a leap second; the class library has no such second.
    if (!TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec > 59 ? 59 : local.tm_sec, 0, result))
        return 0;
    return result;
}

time_t LocalDateTimeToUnix(TDateTime Value) {
    uint16_t y, m, d, h, n, s, z;
    DecodeDateTime(Value, y, m, d, h, n, s, z);
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = m - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = n;
    local.tm_sec = s;
    // -1 lets mktime decide for itself whether daylight saving time applies.
    local.tm_isdst = -1;
    return mktime(&local);
}

TDateTime DateTimeFromFileTime(uint64_t FileTime) {
    // The tick count is read as signed and divided in long double before the epoch shift, keeping
    // precision until the final narrowing to double.
    const long double days =
        static_cast<long double>(static_cast<int64_t>(FileTime)) / static_cast<long double>(FileTimeTicksPerDay) -
        static_cast<long double>(FileTimeDateDelta);
    return static_cast<double>(days);
}

uint64_t DateTimeToFileTime(TDateTime Value) {
    const long double ticks = (static_cast<long double>(Value) + FileTimeDateDelta) * FileTimeTicksPerDay;
    // A non-positive tick count, including NaN, gives 0, and counts from 9.2e18 up are capped at
    // INT64_MAX.
    if (!(ticks > 0)) return 0;
    if (ticks >= 9.2e18L) return static_cast<uint64_t>(INT64_MAX);
    return static_cast<uint64_t>(std::llround(ticks));
}

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixDelta = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000;
}  // namespace

uint64_t UnixToFileTime(int64_t Seconds, uint32_t Nanoseconds) {
    // Sub-tick nanoseconds are dropped. Unix second 0 becomes 116444736000000000 ticks.
    return static_cast<uint64_t>((Seconds + kFileTimeUnixDelta) * kTicksPerSecond + Nanoseconds / 100);
}

int64_t FileTimeToUnix(uint64_t FileTime) {
    // The division truncates, so fractions of a second are lost.
    return static_cast<int64_t>(FileTime / kTicksPerSecond) - kFileTimeUnixDelta;
}

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    const time_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    // The whole second goes through the local-time conversion, and the millisecond remainder is
    // added as a day fraction.
    const TDateTime whole = UnixToLocalDateTime(secs);
    return whole + static_cast<double>(ms) / MSecsPerDay;
}

}  // namespace vrln
