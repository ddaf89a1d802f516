/*
 * Checks date, time and integer text conversion. Three settings builders feed table-driven tests
 * that format values with DateTimeToStr and FormatDateTime and parse them with TryStrToDateTime,
 * StrToDateTime and TryStrToDate. A refused text leaves the output unchanged, and the throwing
 * forms raise EConvertError. Other tests translate strftime-style locale formats into settings and
 * swap the process-wide settings, which the overloads without a settings argument use. The last
 * test covers 32-bit decimal and hex integers.
 */
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include "testkit/testkit.h"

using namespace vrln;
using vrln::testkit::ScopedEnv;

namespace {

// Day first with a 24-hour clock: 5 March 2024 at 14:07:09 is "05/03/2024 14:07:09".
TFormatSettings French() { return FrenchFormatSettings(); }

// Single-letter m, d and h drop leading zeros and AMPM gives a 12-hour clock, so the same moment
// is "3/5/2024 2:07:09 PM".
TFormatSettings UnitedStates() {
    TFormatSettings s;
    s.ShortDateFormat = "m/d/yyyy";
    s.LongTimeFormat = "h:nn:ss AMPM";
    return s;
}

// The patterns keep '/' and ':' as placeholders, which DateSeparator and TimeSeparator replace on
// output.
TFormatSettings Iso() {
    TFormatSettings s;
    s.ShortDateFormat = "yyyy/mm/dd";
    s.DateSeparator = '-';
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeSeparator = '.';
    return s;
}

}  // namespace

struct TextCase {
    const char* name;
    TFormatSettings settings;
    TDateTime value;
    const char* text;
};

// The time is left out only when hours, minutes and seconds are all zero, and milliseconds are
// never written. The round trip compares text, because the parsed value has lost the milliseconds.
TEST(DateTimeToStr, WritesDateAndTimeUnlessMidnight) {
    const TDateTime afternoon = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    const TextCase cases[] = {
        {"french", French(), afternoon, "05/03/2024 14:07:09"},
        {"french midnight", French(), EncodeDate(2024, 3, 5), "05/03/2024"},
        {"milliseconds alone do not make a time", French(), EncodeDateTime(2024, 3, 5, 0, 0, 0, 400), "05/03/2024"},
        {"one second past midnight", French(), EncodeDateTime(2024, 3, 5, 0, 0, 1, 0), "05/03/2024 00:00:01"},
        {"fractions never written", French(), EncodeDateTime(2024, 3, 5, 8, 0, 0, 999), "05/03/2024 08:00:00"},
        {"united states", UnitedStates(), afternoon, "3/5/2024 2:07:09 PM"},
        {"united states noon", UnitedStates(), EncodeDateTime(2024, 3, 5, 12, 0, 5, 0), "3/5/2024 12:00:05 PM"},
        {"united states after midnight", UnitedStates(), EncodeDateTime(2024, 3, 5, 0, 30, 0, 0),
         "3/5/2024 12:30:00 AM"},
        {"separators from the settings", Iso(), afternoon, "2024-03-05 14.07.09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateTimeToStr(c.value, c.settings), c.text);
        TDateTime back = 0;
        ASSERT_TRUE(TryStrToDateTime(c.text, back, c.settings));
        // The text keeps whole seconds only.
        EXPECT_EQ(DateTimeToStr(back, c.settings), c.text);
    }
}

// A lone m after an h field means minutes, quoted text is literal, yy keeps two year digits and
// zzz pads to three. am/pm and A/P keep the pattern's case and make h a 12-hour field, so 15:00
// gives "3 pm P".
TEST(FormatDateTime, HandlesQuotesMinutesAfterHoursAndShortYears) {
    const TDateTime value = EncodeDateTime(2009, 7, 4, 9, 5, 3, 42);
    EXPECT_EQ(FormatDateTime("yy-m-d h:m 'at' \"s\"s", value, French()), "09-7-4 9:5 at s3");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", value, Iso()), "04-07-2009 09.05.03.042");
    EXPECT_EQ(FormatDateTime("h am/pm A/P", EncodeTime(15, 0, 0, 0), French()), "3 pm P");
}

TEST(TryStrToDateTime, RoundTripsWholeSecondsUnderEachOrder) {
    // A spread of values over the years the record file can meet.
    for (const TFormatSettings& settings : {French(), UnitedStates(), Iso()}) {
        for (int i = 0; i < 500; ++i) {
            // Days stop at 28 so every month is valid, and milliseconds are zero so the round trip
            // is exact; i = 13 gives 8 February 1913 at 17:23:49.
            const int year = 1900 + i % 200, month = 1 + i % 12, day = 1 + (i * 7) % 28;
            const TDateTime value = EncodeDateTime(year, month, day, (i * 5) % 24, (i * 11) % 60, (i * 13) % 60, 0);
            const std::string text = DateTimeToStr(value, settings);
            TDateTime back = -1;
            ASSERT_TRUE(TryStrToDateTime(text, back, settings)) << text;
            ASSERT_EQ(back, value) << text;
        }
    }
}

// Field order comes from ShortDateFormat and the accepted separator from DateSeparator.
TEST(TryStrToDateTime, ReadsTheFieldOrderOfTheSettings) {
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToDateTime("05/03/2024 10:00:00", value, French()));
    EXPECT_EQ(value, EncodeDateTime(2024, 3, 5, 10, 0, 0, 0));
    // The same text under month-day-year is another day...
    ASSERT_TRUE(TryStrToDateTime("05/03/2024 10:00:00", value, UnitedStates()));
    EXPECT_EQ(value, EncodeDateTime(2024, 5, 3, 10, 0, 0, 0));
    // ...or no date at all.
    EXPECT_FALSE(TryStrToDateTime("25/03/2024 10:00:00", value, UnitedStates()));
    ASSERT_TRUE(TryStrToDateTime("2024-03-05", value, Iso()));
    EXPECT_EQ(value, EncodeDate(2024, 3, 5));
}

struct ParseCase {
    const char* text;
    int y, m, d, h, n, s, z;
};

// Under French settings the parser allows spaces around and between parts, single digits, no
// seconds, a fraction read as milliseconds (.25 is 250), two-digit years (24 is 2024, 99 is 1999),
// and AM or PM in either case, with 12 AM as hour zero.
TEST(TryStrToDateTime, AcceptsDateOrDateAndTime) {
    const ParseCase cases[] = {
        {"05/03/2024", 2024, 3, 5, 0, 0, 0, 0},
        {"  5/3/2024  ", 2024, 3, 5, 0, 0, 0, 0},
        {"05/03/2024 10:20", 2024, 3, 5, 10, 20, 0, 0},
        {"05/03/2024   7:08:09", 2024, 3, 5, 7, 8, 9, 0},
        {"05/03/2024 10:20:30.25", 2024, 3, 5, 10, 20, 30, 250},
        {"05/03/24", 2024, 3, 5, 0, 0, 0, 0},
        {"05/03/99", 1999, 3, 5, 0, 0, 0, 0},
        {"29/02/2024", 2024, 2, 29, 0, 0, 0, 0},
        {"05/03/2024 2:00:00 PM", 2024, 3, 5, 14, 0, 0, 0},
        {"05/03/2024 12:00:00 am", 2024, 3, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = 777;
        ASSERT_TRUE(TryStrToDateTime(c.text, value, French()));
        EXPECT_EQ(value, EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z));
        EXPECT_EQ(StrToDateTime(c.text, French()), value);
    }
}

// Refused among others: a dash under French settings, no space or a T before the time, hour 24, 13
// PM, 0 AM, five-digit years and a plus sign. A failure must leave 777 in place and make
// StrToDateTime throw.
TEST(TryStrToDateTime, RejectsEverythingElseAndLeavesTheValue) {
    const char* cases[] = {
        "",
        "   ",
        "abc",
        "05/03",
        "05/03/",
        "05-03-2024",
        "29/02/2023",
        "00/03/2024",
        "05/03/2024x",
        "05/03/202410:00:00",
        "05/03/2024T10:00:00",
        "05/03/2024 10",
        "05/03/2024 10:",
        "05/03/2024 24:00:00",
        "05/03/2024 10:60:00",
        "05/03/2024 10:00:00 junk",
        "05/03/2024 13:00:00 PM",
        "05/03/2024 0:00:00 AM",
        "05/03/12345",
        "+5/03/2024",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        TDateTime value = 777;
        EXPECT_FALSE(TryStrToDateTime(text, value, French()));
        EXPECT_EQ(value, 777);
        EXPECT_THROW(StrToDateTime(text, French()), EConvertError);
    }
}

// A time after the date makes TryStrToDate fail.
TEST(TryStrToDate, RefusesATimePart) {
    TDateTime value = 0;
    EXPECT_TRUE(TryStrToDate("05/03/2024", value, French()));
    EXPECT_EQ(value, EncodeDate(2024, 3, 5));
    EXPECT_FALSE(TryStrToDate("05/03/2024 10:00:00", value, French()));
}

struct LocaleCase {
    const char* dateFormat;
    const char* timeFormat;
    const char* shortDate;
    char dateSeparator;
    const char* longTime;
    char timeSeparator;
};

// Only four-digit %Y formats are translated: %-d and %e become d, %k becomes h and %r gives ampm.
// Date and time fall back separately, so a time without seconds gets the French time while the
// date is still translated. Two-digit years, %D, mixed separators or extra text give the French
// date.
TEST(FormatSettingsFromLocale, TranslatesFourDigitYearLocalesElseFrench) {
    const LocaleCase cases[] = {
        {"%d/%m/%Y", "%H:%M:%S", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},
        {"%m/%d/%Y", "%r", "mm/dd/yyyy", '/', "hh:nn:ss ampm", ':'},
        {"%d.%m.%Y", "%T", "dd/mm/yyyy", '.', "hh:nn:ss", ':'},
        {"%Y-%m-%d", "%H.%M.%S", "yyyy/mm/dd", '-', "hh.nn.ss", '.'},
        {"%F", "%k:%M:%S", "yyyy/mm/dd", '-', "h:nn:ss", ':'},
        {"%-d/%-m/%Y", "%H:%M:%S", "d/m/yyyy", '/', "hh:nn:ss", ':'},
        {"%e.%m.%Y", "%H:%M", "d/mm/yyyy", '.', "hh:nn:ss", ':'},      // no seconds: French time
        {"%m/%d/%y", "%H:%M:%S", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},  // C locale: two-digit year
        {"%D", "%T", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H:%M:%S", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},
        {"%d/%m-%Y", "%H:%M:%S", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},  // two separators
        {"%a %d/%m/%Y", "%H:%M:%S", "dd/mm/yyyy", '/', "hh:nn:ss", ':'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dateFormat) + " | " + c.timeFormat);
        const TFormatSettings s = FormatSettingsFromLocaleFormats(c.dateFormat, c.timeFormat);
        EXPECT_EQ(s.ShortDateFormat, c.shortDate);
        EXPECT_EQ(s.DateSeparator, c.dateSeparator);
        // The time separator is written into the format as ':' and replaced on output.
        std::string longTime = c.longTime;
        // For example "hh.nn.ss" with '.' becomes "hh:nn:ss".
        for (char& ch : longTime)
            if (ch == c.timeSeparator) ch = ':';
        EXPECT_EQ(s.LongTimeFormat, longTime);
        EXPECT_EQ(s.TimeSeparator, c.timeSeparator);
    }
}

TEST(FormatSettingsFromLocale, TranslatedSettingsRoundTrip) {
    const TFormatSettings german = FormatSettingsFromLocaleFormats("%d.%m.%Y", "%H:%M:%S");
    const TDateTime value = EncodeDateTime(2024, 12, 24, 18, 30, 0, 0);
    EXPECT_EQ(DateTimeToStr(value, german), "24.12.2024 18:30:00");
    TDateTime back = 0;
    ASSERT_TRUE(TryStrToDateTime("24.12.2024 18:30:00", back, german));
    EXPECT_EQ(back, value);
}

TEST(LocaleFormatSettings, TheCLocaleGivesTheFrenchForm) {
    // Under LC_ALL=C the date format has a two-digit year, so the French form is the fallback.
    ScopedEnv all("LC_ALL", "C");
    const TFormatSettings s = LocaleFormatSettings();
    EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(s.DateSeparator, '/');
}

TEST(ScopedFormatSettings, ReplacesTheProcessSettingsAndRestoresThem) {
    const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    // Recorded before the scope so that the restored process settings can be checked.
    const std::string before = DateTimeToStr(value);
    {
        ScopedFormatSettings us(UnitedStates());
        EXPECT_EQ(DateTimeToStr(value), "3/5/2024 2:07:09 PM");
        TDateTime back = 0;
        ASSERT_TRUE(TryStrToDateTime("3/5/2024 2:07:09 PM", back));
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(DateTimeToStr(value), before);
}

struct IntCase {
    const char* text;
    int32_t expected;  // kDefault when the text is rejected
};

// No accepted case expects this value, so it marks a rejection.
constexpr int32_t kDefault = -777;

// Hex needs 0x or 0X and no sign, and is read as a 32-bit pattern, so 0xFFFFFFFF is -1 while
// 0x100000000 no longer fits. Spaces, $, fractions and trailing letters reject the text.
TEST(StrToIntDef, ReadsSigned32BitDecimalAndHexElseTheDefault) {
    const IntCase cases[] = {
        {"0", 0},
        {"123", 123},
        {"-123", -123},
        {"+5", 5},
        {"00012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", kDefault},
        {"-2147483649", kDefault},
        {"99999999999999999999999", kDefault},
        {"0x1F", 31},
        {"0X7fffffff", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"0x100000000", kDefault},
        {"0x", kDefault},
        {"0xG1", kDefault},
        {"-0x10", kDefault},
        {"$FF", kDefault},
        {"", kDefault},
        {"-", kDefault},
        {" 5", kDefault},
        {"5 ", kDefault},
        {"12a", kDefault},
        {"1.5", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntDef(c.text, kDefault), c.expected);
        // Wherever StrToIntDef falls back, StrToInt must throw instead.
        if (c.expected == kDefault) EXPECT_THROW(StrToInt(c.text), EConvertError);
        else EXPECT_EQ(StrToInt(c.text), c.expected);
    }
    // INT32_MIN has no positive int32_t counterpart, yet it must survive IntToStr and the parse
    // back.
    EXPECT_EQ(StrToIntDef(IntToStr(INT32_MIN), 0), INT32_MIN);
}
