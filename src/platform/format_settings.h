// Regional settings for date and time texts, and the conversions that use them.
//
// Formats use the class library's letters: d/dd day, m/mm month, yy/yyyy year,
// h/hh hour, n/nn minute (m/mm right after an hour field also means minutes),
// s/ss second, z/zzz millisecond, AM/PM, am/pm or a/p for a 12-hour clock, text in
// quotes copied as it is. In a format, '/' stands for DateSeparator and ':' for
// TimeSeparator.
//
// The process-wide settings start from the LC_TIME locale of the environment
// (LC_ALL, LC_TIME, LANG) when its date format has a four-digit year; otherwise, and
// for any locale format we cannot translate, they are the French dd/mm/yyyy and
// hh:nn:ss. The process's own C locale is left alone. Tests replace the settings
// through FormatSettings() or ScopedFormatSettings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"

namespace vrln {

struct TFormatSettings {
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
};

// The French defaults above.
TFormatSettings FrenchFormatSettings();
// Settings translated from strftime-style locale formats ("%d/%m/%Y", "%H:%M:%S");
// the French defaults when the date has no four-digit year or a format has a
// conversion we cannot translate.
TFormatSettings FormatSettingsFromLocaleFormats(const std::string& DateFormat, const std::string& TimeFormat);
// Settings from the environment's LC_TIME locale, as described above.
TFormatSettings LocaleFormatSettings();

// The process-wide settings, built on first use from LocaleFormatSettings().
TFormatSettings& FormatSettings();

// Replaces the process-wide settings for the lifetime of the object.
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const TFormatSettings& Settings);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    TFormatSettings FSaved;
};

// A date-time as text in Format (letters above).
std::string FormatDateTime(const std::string& Format, TDateTime Value,
                           const TFormatSettings& Settings = FormatSettings());

// The short date, then one blank and the long time unless the time of day is exactly
// 00:00:00 (hours, minutes and seconds; milliseconds never show).
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());
std::string DateToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());
std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings = FormatSettings());

// Parses a date alone, or a date, blanks and a time, under Settings. The date has
// three numbers in the order of ShortDateFormat joined by DateSeparator; a year of
// one or two digits is placed in the 100 years ending 50 years after the current
// year. The time is hours, minutes and optionally seconds and milliseconds
// (".zzz"), joined by TimeSeparator, optionally followed by the AM or PM string.
// Surrounding blanks are ignored; anything else makes the text invalid.
bool TryStrToDateTime(const std::string& Text, TDateTime& Value, const TFormatSettings& Settings = FormatSettings());
// The same, raising EConvertError on an invalid text.
TDateTime StrToDateTime(const std::string& Text, const TFormatSettings& Settings = FormatSettings());
// Only the date part; a time is not allowed.
bool TryStrToDate(const std::string& Text, TDateTime& Value, const TFormatSettings& Settings = FormatSettings());

// Signed 32-bit integer texts: an optional sign and decimal digits, or, for a text
// longer than two characters that starts with "0x" or "0X", up to eight hexadecimal
// digits (taken as the 32 bits of the result, so "0xFFFFFFFF" is -1). No blanks.
bool TryStrToInt(const std::string& Text, int32_t& Value);
// The value, or Default for anything that is not such a text or overflows.
int32_t StrToIntDef(const std::string& Text, int32_t Default);
// The same, raising EConvertError.
int32_t StrToInt(const std::string& Text);

std::string IntToStr(int64_t Value);

}  // namespace vrln
