/*
 * Converts between date-times or integers and text, with the date and time layout taken from the
 * user's LC_TIME locale when it can be translated. LocaleFormatSettings reads the locale's
 * strftime formats, and TranslateLocaleFormat rewrites them into the letter notation
 * ("dd/mm/yyyy", "hh:nn:ss") that FormatInto writes and the Scanner functions read back. The
 * process-wide settings are built once by FormatSettings(), and ScopedFormatSettings swaps them
 * for a scope. Parsing accepts only numbers joined by the settings' own separators, in the day,
 * month and year order of ShortDateFormat, with an optional time after at least one blank.
 */
#include "platform/format_settings.h"

#include <cctype>
#include <langinfo.h>
#include <locale.h>

namespace vrln {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII-only folding, so results never depend on the C locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const std::string& prefix) {
    // pos must not exceed s.size(), or the subtraction wraps; an empty prefix never matches.
    if (prefix.empty() || s.size() - pos < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[pos + i]) != Lower(prefix[i])) return false;
    return true;
}

std::string Padded(unsigned value, size_t width) {
    std::string digits = std::to_string(value);
    // Pads but never truncates: Padded(7, 2) is "07", Padded(123, 2) stays "123".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// ---- locale translation -------------------------------------------------------

// Expands the strftime shorthands that stand for several fields.
std::string ExpandShorthands(const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // A lone trailing '%' is copied as is; "%%" passes through unchanged and
        // TranslateLocaleFormat later refuses it.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[++i];
        switch (c) {
            case 'D': out += "%m/%d/%y"; break;
            case 'F': out += "%Y-%m-%d"; break;
            case 'T': out += "%H:%M:%S"; break;
            case 'R': out += "%H:%M"; break;
            case 'r': out += "%I:%M:%S %p"; break;
            default: out += '%'; out += c;
        }
    }
    return out;
}

// Translates the conversions of a strftime format; literal characters other than
// blanks become Separator (all of them must be the same character). Returns false
// for anything we do not translate.
bool TranslateLocaleFormat(const std::string& format, bool forDate, std::string& out, char& separator,
                           bool& hasLongYear, bool& hasSeconds) {
    // Expanded first, so "%D" is checked as "%m/%d/%y" and its '/' counts as the separator.
    const std::string f = ExpandShorthands(format);
    out.clear();
    separator = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c != '%') {
            if (IsBlank(c)) {
                out += ' ';
                continue;
            }
            // Every non-blank literal must be one character: "%d.%m.%Y" gives separator '.', while
            // "%d.%m-%Y" is refused.
            if (separator != 0 && separator != c) return false;
            separator = c;
            out += forDate ? '/' : ':';
            continue;
        }
        if (++i >= f.size()) return false;
        char conv = f[i];
        bool unpadded = false;
        // glibc flags and modifiers: "-" drops padding, "E"/"O" pick alternative forms.
        while ((conv == '-' || conv == '_' || conv == '0' || conv == 'E' || conv == 'O') && i + 1 < f.size()) {
            // If the format ends on a flag, conv stays that flag and the switch below refuses it.
            unpadded = unpadded || conv == '-';
            conv = f[++i];
        }
        const char* piece = nullptr;
        if (forDate) {
            switch (conv) {
                // "%d.%m.%Y" becomes "dd/mm/yyyy" and sets hasLongYear; "%-d" becomes "d".
                // hasLongYear and hasSeconds are only ever set, never cleared.
                case 'd': piece = unpadded ? "d" : "dd"; break;
                case 'e': piece = "d"; break;
                case 'm': piece = unpadded ? "m" : "mm"; break;
                case 'Y':
                    piece = "yyyy";
                    hasLongYear = true;
                    break;
                case 'y': piece = "yy"; break;
                default: return false;
            }
        } else {
            switch (conv) {
                // Both 24- and 12-hour conversions map to h or hh, and "%M" stays "nn" even
                // unpadded, so "%r" ("%I:%M:%S %p") becomes "hh:nn:ss ampm".
                case 'H': piece = unpadded ? "h" : "hh"; break;
                case 'k': piece = "h"; break;
                case 'I': piece = unpadded ? "h" : "hh"; break;
                case 'l': piece = "h"; break;
                case 'M': piece = "nn"; break;
                case 'S':
                    piece = "ss";
                    hasSeconds = true;
                    break;
                case 'p': piece = "ampm"; break;
                default: return false;
            }
        }
        out += piece;
    }
    return true;
}

// ---- formatting ---------------------------------------------------------------

struct Fields {
    uint16_t Year, Month, Day, Hour, Min, Sec, MSec;
};

bool HasAmPm(const std::string& format) {
    // Scans the whole format, quoted text included; any match makes every 'h' a 12-hour value.
    for (size_t i = 0; i < format.size(); ++i)
        if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
            StartsWithNoCase(format, i, "ampm"))
            return true;
    return false;
}

size_t RunLength(const std::string& s, size_t pos, char letter) {
    // letter must be lower case, since each character is folded before comparison.
    size_t n = 0;
    while (pos + n < s.size() && Lower(s[pos + n]) == letter) ++n;
    return n;
}

void FormatInto(std::string& out, const std::string& format, const Fields& f, const TFormatSettings& settings) {
    // The letters it reads are case-insensitive; quoted text is copied without its quotes, and '/'
    // and ':' become the settings' separators.
    const bool twelveHour = HasAmPm(format);
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        const char lc = Lower(c);
        if (c == '"' || c == '\'') {
            const size_t close = format.find(c, i + 1);
            // An unclosed quote takes the rest of the format as literal text.
            const size_t end = close == std::string::npos ? format.size() : close;
            out.append(format, i + 1, end - i - 1);
            i = close == std::string::npos ? end : end + 1;
            continue;
        }
        // An 'a' starting none of the three markers drops through to the switch and is written as
        // a literal 'a'.
        if (lc == 'a') {
            const bool pm = f.Hour >= 12;
            if (StartsWithNoCase(format, i, "ampm")) {
                out += pm ? settings.TimePMString : settings.TimeAMString;
                i += 4;
                continue;
            }
            if (StartsWithNoCase(format, i, "am/pm")) {
                // Written in the letter case of the format, as the class library does.
                out += format.substr(pm ? i + 3 : i, 2);
                i += 5;
                continue;
            }
            if (StartsWithNoCase(format, i, "a/p")) {
                // Writes 'a' or 'p' in the letter case the format used.
                out += format[pm ? i + 2 : i];
                i += 3;
                continue;
            }
        }
        const size_t run = RunLength(format, i, lc);
        switch (lc) {
            case 'y':
                // The whole run is consumed: one or two letters give two digits (year % 100),
                // three or more give four.
                out += run <= 2 ? Padded(f.Year % 100, 2) : Padded(f.Year, 4);
                i += run;
                afterHour = false;
                continue;
            case 'd':
            case 'm':
            case 'h':
            case 'n':
            case 's': {
                // Longer runs are taken two at a time: "ddd" for day 5 writes "05" and then "5".
                const size_t used = run >= 2 ? 2 : 1;
                unsigned value = 0;
                if (lc == 'd') value = f.Day;
                else if (lc == 'm') value = afterHour ? f.Min : f.Month;
                else if (lc == 'h') value = twelveHour ? (f.Hour % 12 == 0 ? 12 : f.Hour % 12) : f.Hour;
                else if (lc == 'n') value = f.Min;
                else value = f.Sec;
                out += Padded(value, used);
                i += used;
                afterHour = lc == 'h';
                continue;
            }
            case 'z': {
                // Three or more take three padded digits; otherwise the milliseconds are written
                // unpadded.
                const size_t used = run >= 3 ? 3 : 1;
                out += Padded(f.MSec, used);
                i += used;
                afterHour = false;
                continue;
            }
            // Any other character, including separators, is copied below.
            default: break;
        }
        if (c == '/') out += settings.DateSeparator;
        else if (c == ':') out += settings.TimeSeparator;
        else out += c;
        ++i;
    }
}

Fields FieldsOf(TDateTime value) {
    Fields f{};
    DecodeDateTime(value, f.Year, f.Month, f.Day, f.Hour, f.Min, f.Sec, f.MSec);
    return f;
}

// ---- parsing ------------------------------------------------------------------

class Scanner {
public:
    // Holds a reference: the text must outlive the scanner.
    explicit Scanner(const std::string& text) : FText(text) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    size_t SkipBlanks() {
        const size_t start = FPos;
        while (!AtEnd() && IsBlank(FText[FPos])) ++FPos;
        return FPos - start;
    }
    bool Char(char c) {
        if (AtEnd() || FText[FPos] != c) return false;
        ++FPos;
        return true;
    }
    // Up to MaxDigits decimal digits; at least one.
    bool Number(size_t maxDigits, int& value, size_t& digits) {
        value = 0;
        digits = 0;
        while (!AtEnd() && IsDigit(FText[FPos]) && digits < maxDigits) {
            value = value * 10 + (FText[FPos++] - '0');
            ++digits;
        }
        // Also fails when a digit follows the last one taken: "123" with maxDigits 2 reads 12,
        // then sees '3' and returns false.
        return digits > 0 && (AtEnd() || !IsDigit(FText[FPos]));
    }
    bool Word(const std::string& w) {
        if (!StartsWithNoCase(FText, FPos, w)) return false;
        FPos += w.size();
        return true;
    }

private:
    const std::string& FText;
    size_t FPos = 0;
};

enum class DateOrder { DMY, MDY, YMD };

// Uses each letter's first position outside quotes: "yyyy-mm-dd" is YMD, "mm/dd/yyyy" MDY,
// anything else DMY.
DateOrder OrderOf(const std::string& shortDateFormat) {
    size_t d = std::string::npos, m = std::string::npos, y = std::string::npos;
    bool quoted = false;
    char quote = 0;
    for (size_t i = 0; i < shortDateFormat.size(); ++i) {
        const char c = shortDateFormat[i];
        if (quoted) {
            if (c == quote) quoted = false;
            continue;
        }
        if (c == '"' || c == '\'') {
            quoted = true;
            quote = c;
            continue;
        }
        const char lc = Lower(c);
        if (lc == 'd' && d == std::string::npos) d = i;
        if (lc == 'm' && m == std::string::npos) m = i;
        if (lc == 'y' && y == std::string::npos) y = i;
    }
    // A missing letter stays npos, which compares greater than any found position.
    if (y < m && y < d) return DateOrder::YMD;
    if (m < d) return DateOrder::MDY;
    return DateOrder::DMY;
}

int CurrentYear() {
    uint16_t y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

// Places a one- or two-digit year in the century window (50 years back from now).
int WidenYear(int year) {
    // With a pivot of 1980, 25 gives 1925, below the pivot, so 2025; 95 gives 1995.
    int pivot = CurrentYear() - 50;
    int full = year + pivot / 100 * 100;
    if (full < pivot) full += 100;
    return full;
}

// Reads exactly three numbers of one to four digits, joined by DateSeparator only, and maps them
// by the order of ShortDateFormat.
bool ScanDate(Scanner& s, const TFormatSettings& settings, TDateTime& date) {
    int n[3];
    size_t digits[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && !s.Char(settings.DateSeparator)) return false;
        if (!s.Number(4, n[k], digits[k])) return false;
    }
    int year = 0, month = 0, day = 0;
    size_t yearDigits = 0;
    switch (OrderOf(settings.ShortDateFormat)) {
        case DateOrder::DMY:
            day = n[0];
            month = n[1];
            year = n[2];
            yearDigits = digits[2];
            break;
        case DateOrder::MDY:
            month = n[0];
            day = n[1];
            year = n[2];
            yearDigits = digits[2];
            break;
        case DateOrder::YMD:
            year = n[0];
            month = n[1];
            day = n[2];
            yearDigits = digits[0];
            break;
    }
    // Only a year written with one or two digits is widened, so "0095" stays year 95.
    if (yearDigits <= 2) year = WidenYear(year);
    return TryEncodeDate(year, month, day, date);
}

// Needs hour and minute; seconds are optional, and milliseconds may follow only seconds.
bool ScanTime(Scanner& s, const TFormatSettings& settings, TDateTime& time) {
    int hour = 0, min = 0, sec = 0, msec = 0;
    size_t digits = 0;
    if (!s.Number(2, hour, digits)) return false;
    if (!s.Char(settings.TimeSeparator) || !s.Number(2, min, digits)) return false;
    if (s.Char(settings.TimeSeparator)) {
        if (!s.Number(2, sec, digits)) return false;
        // Milliseconds are scaled by their digit count: ".5" gives 500, ".05" gives 50.
        if (s.Char('.')) {
            if (!s.Number(3, msec, digits)) return false;
            for (; digits < 3; ++digits) msec *= 10;
        }
    }
    s.SkipBlanks();
    int half = -1;  // 0 = AM, 1 = PM
    // After blanks, anything left must start with the AM or PM word, matched case-insensitively;
    // empty locale words fall back to "AM" and "PM".
    if (!s.AtEnd()) {
        const std::string am = settings.TimeAMString.empty() ? "AM" : settings.TimeAMString;
        const std::string pm = settings.TimePMString.empty() ? "PM" : settings.TimePMString;
        if (s.Word(am)) half = 0;
        else if (s.Word(pm)) half = 1;
        else return false;
    }
    if (half >= 0) {
        if (hour < 1 || hour > 12) return false;
        // With a marker, the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, 1 PM becomes
        // 13.
        hour = hour % 12 + (half == 1 ? 12 : 0);
    }
    return TryEncodeTime(hour, min, sec, msec, time);
}

}  // namespace

// The default member values of TFormatSettings are the fallback whenever the locale cannot be read
// or translated.
TFormatSettings FrenchFormatSettings() { return TFormatSettings{}; }

TFormatSettings FormatSettingsFromLocaleFormats(const std::string& DateFormat, const std::string& TimeFormat) {
    // Unless the date format has a four-digit year and a separator, every field stays at its
    // default, time included.
    TFormatSettings result = FrenchFormatSettings();
    std::string date, time;
    char dateSep = 0, timeSep = 0;
    bool longYear = false, seconds = false;
    if (!TranslateLocaleFormat(DateFormat, true, date, dateSep, longYear, seconds) || !longYear || dateSep == 0)
        return result;
    result.ShortDateFormat = date;
    result.DateSeparator = dateSep;
    // A long time without seconds would lose them in every text round trip; keep the
    // French time then, with the locale's date.
    if (TranslateLocaleFormat(TimeFormat, false, time, timeSep, longYear, seconds) && seconds && timeSep != 0) {
        result.LongTimeFormat = time;
        result.TimeSeparator = timeSep;
    }
    return result;
}

TFormatSettings LocaleFormatSettings() {
    // "" takes the LC_TIME category from the environment; failure leaves the defaults.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return FrenchFormatSettings();
    TFormatSettings result = FormatSettingsFromLocaleFormats(nl_langinfo_l(D_FMT, loc), nl_langinfo_l(T_FMT, loc));
    // Copied into strings before freelocale, since nl_langinfo_l's results are not used past the
    // locale's life.
    const std::string am = nl_langinfo_l(AM_STR, loc);
    const std::string pm = nl_langinfo_l(PM_STR, loc);
    // The words are replaced only as a pair, so AM never comes from the locale while PM stays the
    // default.
    if (!am.empty() && !pm.empty()) {
        result.TimeAMString = am;
        result.TimePMString = pm;
    }
    freelocale(loc);
    return result;
}

TFormatSettings& FormatSettings() {
    // Built from the locale on the first call only; later changes to the environment are not seen.
    static TFormatSettings settings = LocaleFormatSettings();
    return settings;
}

// Saves the current settings and restores them on destruction, so nested scopes unwind in reverse
// order.
ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& Settings) : FSaved(FormatSettings()) {
    FormatSettings() = Settings;
}

ScopedFormatSettings::~ScopedFormatSettings() { FormatSettings() = FSaved; }

std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& Settings) {
    std::string out;
    FormatInto(out, Format, FieldsOf(Value), Settings);
    return out;
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    const Fields f = FieldsOf(Value);
    std::string out;
    FormatInto(out, Settings.ShortDateFormat, f, Settings);
    // The time is appended only when hour, minute or second is non-zero; TryStrToDateTime reads
    // that date-only text back.
    if (f.Hour != 0 || f.Min != 0 || f.Sec != 0) {
        out += ' ';
        FormatInto(out, Settings.LongTimeFormat, f, Settings);
    }
    return out;
}

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.LongTimeFormat, Value, Settings);
}

// Leading and trailing blanks are allowed; nothing else may follow the date or the time.
bool TryStrToDateTime(const std::string& Text, TDateTime& Value, const TFormatSettings& Settings) {
    Scanner s(Text);
    s.SkipBlanks();
    TDateTime date = 0, time = 0;
    if (!ScanDate(s, Settings, date)) return false;
    const size_t blanks = s.SkipBlanks();
    if (!s.AtEnd()) {
        // A time must be separated from the date by at least one blank.
        if (blanks == 0 || !ScanTime(s, Settings, time)) return false;
        s.SkipBlanks();
        if (!s.AtEnd()) return false;
    }
    // A negative date has the time subtracted rather than added.
    Value = date < 0 ? date - time : date + time;
    return true;
}

TDateTime StrToDateTime(const std::string& Text, const TFormatSettings& Settings) {
    TDateTime value = 0;
    if (!TryStrToDateTime(Text, value, Settings)) throw EConvertError("'" + Text + "' is not a valid date and time");
    return value;
}

bool TryStrToDate(const std::string& Text, TDateTime& Value, const TFormatSettings& Settings) {
    Scanner s(Text);
    s.SkipBlanks();
    TDateTime date = 0;
    if (!ScanDate(s, Settings, date)) return false;
    s.SkipBlanks();
    if (!s.AtEnd()) return false;
    Value = date;
    return true;
}

// Accepts "0x" with one to eight hex digits, or an optional sign and decimal digits; blanks and an
// empty text are refused.
bool TryStrToInt(const std::string& Text, int32_t& Value) {
    // "0x" alone is too short for this branch and fails in the decimal one at the 'x'.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        if (Text.size() - 2 > 8) return false;
        uint32_t bits = 0;
        for (size_t i = 2; i < Text.size(); ++i) {
            const char c = Lower(Text[i]);
            int digit = 0;
            if (IsDigit(c)) digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else return false;
            bits = (bits << 4) | static_cast<uint32_t>(digit);
        }
        // The 32 bits are taken as they are: "0xFFFFFFFF" gives -1.
        Value = static_cast<int32_t>(bits);
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
    if (i >= Text.size()) return false;
    int64_t magnitude = 0;
    for (; i < Text.size(); ++i) {
        if (!IsDigit(Text[i])) return false;
        magnitude = magnitude * 10 + (Text[i] - '0');
        // Checked at every digit, so the 64-bit magnitude never overflows however long the text.
        if (magnitude > 2147483648LL) return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // "-2147483648" passes, while "2147483648" is refused here.
    if (signedValue > INT32_MAX) return false;
    Value = static_cast<int32_t>(signedValue);
    return true;
}

int32_t StrToIntDef(const std::string& Text, int32_t Default) {
    int32_t value = 0;
    return TryStrToInt(Text, value) ? value : Default;
}

int32_t StrToInt(const std::string& Text) {
    int32_t value = 0;
    if (!TryStrToInt(Text, value)) throw EConvertError("'" + Text + "' is not a valid integer value");
    return value;
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

}  // namespace vrln
