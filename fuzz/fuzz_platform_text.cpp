// Texts that come from outside (record-file values, member and file names) through
// the platform's parsers and converters: nothing may crash, and what parses must
// write back to text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/format_settings.h"
#include "platform/text.h"

using namespace vrln;

namespace {

// Aborts on a failed check, which the fuzzer records as a crash.
void Require(bool condition) {
    if (!condition) std::abort();
}

// Selector mod 3 picks the settings: 0 keeps the defaults, 1 a month-first date with a 12-hour
// clock, 2 a year-first date with '-' and '.' separators; selector 7 gives 1.
TFormatSettings SettingsFor(uint8_t selector) {
    TFormatSettings s;
    if (selector % 3 == 1) {
        s.ShortDateFormat = "m/d/yyyy";
        s.LongTimeFormat = "h:nn:ss AMPM";
    } else if (selector % 3 == 2) {
        s.ShortDateFormat = "yyyy/mm/dd";
        s.DateSeparator = '-';
        s.TimeSeparator = '.';
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    const TFormatSettings settings = SettingsFor(Data[0]);
    const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    TDateTime value = 0;
    // A parsed value must format to text that parses again and formats to the same text.
    if (TryStrToDateTime(text, value, settings)) {
        const std::string written = DateTimeToStr(value, settings);
        TDateTime again = 0;
        Require(TryStrToDateTime(written, again, settings));
        Require(DateTimeToStr(again, settings) == written);
    }

    int32_t number = 0;
    // Texts starting 0x or 0X are left out of the integer round trip.
    if (TryStrToInt(text, number) && !(text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))
        Require(StrToInt(IntToStr(number)) == number);

    size_t total = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8CharLength(text, pos);
        // Lengths of 1 to 4 that add up to the size mean the walk lands exactly on the text's end.
        Require(length >= 1 && length <= 4);
        pos += length;
        total += length;
    }
    Require(total == text.size());

    const std::string converted = OemToAnsi(text);
    // One converted character is expected per input byte.
    Require(Utf8Length(converted) == text.size());
    (void)AnsiLowerCase(text);

    // Without a NUL, npos keeps the whole text as the name and no mask test runs.
    const size_t cut = text.find('\0');
    const std::string name = text.substr(0, cut);
    if (cut != std::string::npos) (void)MatchesMask(name, text.substr(cut + 1));
    if (name.find_first_of("*?") == std::string::npos) Require(MatchesMask(name, name));
    return 0;
}
