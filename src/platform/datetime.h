// Date-time values of the class library: TDateTime counts days since 1899-12-30 00:00
// in a double, the fraction being the time of day. Before that day the integral part
// is negative and the fraction still counts forwards from midnight, so 1899-12-29 06:00
// is -1.25 (the class library's convention, kept for values read from file times).
//
// Also here: the packed DOS date-time of zip members and file ages (local time, date in
// the high 16 bits, time in the low 16 bits, seconds halved), local Unix time, and the
// 100-nanosecond file times counted from 1601-01-01.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/exception.h"

namespace vrln {

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = HoursPerDay * 60;
constexpr int SecsPerDay = MinsPerDay * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;

// Days from 1899-12-30 to 1970-01-01.
constexpr int UnixDateDelta = 25569;
// Days from 1601-01-01 to 1899-12-30, and 100-nanosecond intervals in a day.
constexpr int FileTimeDateDelta = 109205;
constexpr int64_t FileTimeTicksPerDay = 864000000000LL;

bool IsLeapYear(int Year);
// 0 for a month outside 1..12.
int DaysInAMonth(int Year, int Month);

// Calendar fields to a date-time. The Try forms return false on a field out of range
// (year 1..9999, month 1..12, day within the month; hour < 24, minute < 60,
// second < 60, millisecond < 1000); the others raise EConvertError.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

// A date-time to calendar fields, rounded to the nearest millisecond. A value outside
// years 1..9999 decodes to all zero fields.
void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day);
void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
void DecodeDateTime(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& Hour, uint16_t& Min,
                    uint16_t& Sec, uint16_t& MSec);

// Day part and time-of-day part of a date-time.
TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);

// Packed DOS date-time to a date-time. Fields that are no calendar date or time
// (month 0 or 13, February 30, hour 24...) raise EConvertError; the Try form returns
// false instead.
bool TryDosDateTimeToDateTime(uint32_t DosDateTime, TDateTime& Value);
TDateTime DosDateTimeToDateTime(uint32_t DosDateTime);
// A date-time to a packed DOS date-time, seconds rounded down to even. Years that the
// format cannot hold (before 1980, after 2107) give 0, as the class library does.
uint32_t DateTimeToDosDateTime(TDateTime Value);

// Seconds since 1970-01-01 UTC <-> date-time in the process's local time zone (TZ).
// A local time that does not exist or exists twice around a daylight-saving change
// is resolved by mktime.
TDateTime UnixToLocalDateTime(time_t Seconds);
time_t LocalDateTimeToUnix(TDateTime Value);

// 100-nanosecond intervals since 1601-01-01 <-> date-time, with no change of time
// basis (a UTC file time gives a UTC date-time). Plain arithmetic (days = ticks /
// ticks per day - 109205) in extended precision with no range check, so file time 0
// gives -109205.0; the value is linear, not the calendar convention above.
TDateTime DateTimeFromFileTime(uint64_t FileTime);
// Negative results (before 1601) are clamped to 0.
uint64_t DateTimeToFileTime(TDateTime Value);
// Seconds (and nanoseconds) since 1970-01-01 UTC <-> file time.
uint64_t UnixToFileTime(int64_t Seconds, uint32_t Nanoseconds = 0);
int64_t FileTimeToUnix(uint64_t FileTime);

// The current local date-time.
TDateTime Now();

}  // namespace vrln
