#pragma once
// DateTime: a date and time in the system-time layout (eight 16-bit fields), used for file times
// and for the compact time stamp "YYYYMMDD-HHMMSS" of project and recent-project files.
// A DateTime used as a duration for Add holds counts in the same fields (year and day of week
// ignored).
#include <cstdint>

struct DateTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1 to 12
    uint16_t dayOfWeek = 0; // ignored by every operation here
    uint16_t day = 0;       // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0; // ignored by comparisons and time stamps

    // Compares year, month, day, hour, minute and second in that order; equal times are not later.
    bool IsLaterThan(const DateTime& other) const;
    // Adds a duration with carries. February always has 28 days (no leap years), as in the time
    // stamps that existing files hold.
    void Add(const DateTime& duration);
};

// The time stamp "%04d%02d%02d-%02d%02d%02d" of t as a new heap string (free it with free).
char* FormatTimeStamp(const DateTime& t);
// Fills t from a time stamp: characters 0-3 year, 4-5 month, 6-7 day, 9-10 hour, 11-12 minute,
// 13-14 second; a piece that is not a number (or is missing from a short text) gives 0. No range
// checks.
void ParseTimeStamp(const char* text, DateTime& t);

// The UTC date and time (with the day of the week) of seconds since 1970, the milliseconds taken
// from nanoseconds; every field 0 when the seconds lie outside the dates the system can break down.
DateTime UtcDateTime(int64_t seconds, int64_t nanoseconds = 0);
// The current UTC date and time, to the millisecond.
DateTime UtcNow();
