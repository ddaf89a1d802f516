/*
 * Unpacks a DOS date-time into its six fields, moves each out-of-range field to its nearest valid
 * value, and repacks only when something changed.
 */
#include "zip/dos_date_time.h"

namespace vrln {

uint32_t SanitizeDosDateTime(uint32_t DosDateTime) {
    const uint32_t time = DosDateTime & 0xFFFF;
    const uint32_t date = DosDateTime >> 16;
    uint32_t hour = time >> 11;
    uint32_t minute = (time >> 5) & 0x3F;
    // Seconds are stored halved, so this field reads from 0 to 62.
    uint32_t second = (time & 0x1F) * 2;
    uint32_t year = (date >> 9) + 1980;
    uint32_t month = (date >> 5) & 0x0F;
    uint32_t day = date & 0x1F;

    bool clamped = false;
    auto clampAbove = [&clamped](uint32_t& field, uint32_t limit) {
        if (field > limit) {
            field = limit;
            clamped = true;
        }
    };
    auto raiseZero = [&clamped](uint32_t& field) {
        if (field == 0) {
            field = 1;
            clamped = true;
        }
    };
    clampAbove(hour, 23);
    clampAbove(minute, 59);
    // A raw second field of 31 gives 62 here, which is clamped to 59 and repacked below as 59 / 2
    // = 29, that is 58 seconds.
    clampAbove(second, 59);
    clampAbove(year, 2099);
    clampAbove(month, 12);
    // A zero month or day is raised to 1.
    raiseZero(month);
    raiseZero(day);
    if (!clamped) return DosDateTime;
    const uint32_t newTime = hour << 11 | minute << 5 | second / 2;
    const uint32_t newDate = (year - 1980) << 9 | month << 5 | day;
    return newDate << 16 | newTime;
}

}  // namespace vrln
