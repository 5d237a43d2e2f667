/*
 * Converts between calendar fields, the compact text stamp and the system's UTC clock, and adds
 * durations field by field with carries. UtcNow reads the real-time clock and leaves the breakdown
 * to UtcDateTime. FormatTimeStamp and ParseTimeStamp mirror each other, but the day of the week
 * and the milliseconds do not survive the trip through text.
 */
#include "platform/DateTime.h"

#include "platform/StrBuf.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr uint16_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Length of a month; an out-of-range month (from an unchecked stamp) wraps instead of reading
// outside the table.
uint16_t MonthLength(uint16_t month) {
    // Month 1 gives index 0 and month 12 index 11; an unchecked 0 also gives 11 (December), and 13
    // gives 0 (January).
    return kMonthLengths[(month + 11) % 12];
}

// The decimal value of text[begin, begin + count), stopping at the terminator.
uint16_t Piece(const char* text, size_t length, size_t begin, size_t count) {
    // The zeroed buffer keeps the copy terminated as long as count is at most 7. A text cut short
    // yields the digits it has: for "2024011" the day piece copies only "1" and gives 1.
    if (begin >= length) return 0;
    char buffer[8] = {};
    memcpy(buffer, text + begin, begin + count <= length ? count : length - begin);
    return uint16_t(atoi(buffer));
}

} // namespace

bool DateTime::IsLaterThan(const DateTime& other) const {
    const uint16_t mine[] = {year, month, day, hour, minute, second};
    const uint16_t theirs[] = {other.year, other.month, other.day, other.hour, other.minute, other.second};
    for (int i = 0; i < 6; ++i) {
        // The first field that differs decides, so smaller fields count only when all larger ones
        // are equal.
        if (mine[i] != theirs[i]) return mine[i] > theirs[i];
    }
    return false;
}

// Works from the smallest field up, so that each carry is in place before the next field is
// normalized.
void DateTime::Add(const DateTime& d) {
    milliseconds += d.milliseconds;
    while (milliseconds >= 1000) {
        milliseconds -= 1000;
        ++second;
    }
    second += d.second;
    while (second >= 60) {
        second -= 60;
        ++minute;
    }
    minute += d.minute;
    while (minute >= 60) {
        minute -= 60;
        ++hour;
    }
    hour += d.hour;
    while (hour >= 24) {
        hour -= 24;
        ++day;
    }
    day += d.day;
    // The month length is looked up again after each carry: 30 January plus 30 days gives day 60,
    // then 29 February, then 1 March.
    while (day > MonthLength(month)) {
        day -= MonthLength(month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    month += d.month;
    while (month > 12) {
        month -= 12;
        ++year;
    }
}

char* FormatTimeStamp(const DateTime& t) {
    StrBuf text;
    text.Format("%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return strdup(text.Text());
}

void ParseTimeStamp(const char* text, DateTime& t) {
    t = DateTime{};
    size_t length = strlen(text);
    t.year = Piece(text, length, 0, 4);
    t.month = Piece(text, length, 4, 2);
    t.day = Piece(text, length, 6, 2);
    t.hour = Piece(text, length, 9, 2);
    t.minute = Piece(text, length, 11, 2);
    t.second = Piece(text, length, 13, 2);
}

DateTime UtcDateTime(int64_t seconds, int64_t nanoseconds) {
    DateTime when;
    const time_t moment = time_t(seconds);
    std::tm utc{};
    // The comparison catches a time_t too narrow for the seconds; gmtime_r answers null when the
    // year does not fit. Both leave every field 0.
    if (int64_t(moment) != seconds || !gmtime_r(&moment, &utc)) return when;
    when.year = uint16_t(utc.tm_year + 1900);
    when.month = uint16_t(utc.tm_mon + 1);
    when.dayOfWeek = uint16_t(utc.tm_wday);
    when.day = uint16_t(utc.tm_mday);
    when.hour = uint16_t(utc.tm_hour);
    when.minute = uint16_t(utc.tm_min);
    when.second = uint16_t(utc.tm_sec);
    when.milliseconds = uint16_t(nanoseconds / 1000000);
    return when;
}

DateTime UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return UtcDateTime(now.tv_sec, now.tv_nsec);
}
