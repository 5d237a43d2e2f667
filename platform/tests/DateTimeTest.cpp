#include "platform/DateTime.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
DateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    DateTime t;
    t.year = uint16_t(y), t.month = uint16_t(mo), t.day = uint16_t(d);
    t.hour = uint16_t(h), t.minute = uint16_t(mi), t.second = uint16_t(s), t.milliseconds = uint16_t(ms);
    return t;
}
std::string Stamp(const DateTime& t) {
    char* text = FormatTimeStamp(t);
    std::string result = text;
    free(text);
    return result;
}
} // namespace

TEST(DateTime, AddCarries) {
    DateTime oneMs, oneDay, thirtyDays, mixed;
    oneMs.milliseconds = 1;
    oneDay.day = 1;
    thirtyDays.day = 30;
    mixed.hour = 30;
    mixed.month = 14;
    mixed.year = 50; // a duration's year is not added
    struct {
        DateTime start;
        DateTime duration;
        DateTime expected;
    } cases[] = {
        {Make(2023, 12, 31, 23, 59, 59, 999), oneMs, Make(2024, 1, 1, 0, 0, 0, 0)},
        {Make(2024, 2, 28), oneDay, Make(2024, 3, 1)}, // no 29 February
        {Make(2024, 1, 31), thirtyDays, Make(2024, 3, 2)},
        {Make(2024, 1, 1, 20), mixed, Make(2025, 3, 3, 2)},
    };
    for (const auto& c : cases) {
        DateTime t = c.start;
        t.Add(c.duration);
        EXPECT_EQ(Stamp(t), Stamp(c.expected));
        EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
    }
    DateTime zero; // month 0 from an unchecked stamp must not read outside the month table
    zero.Add(thirtyDays);
    EXPECT_GE(zero.month, 0);
}

TEST(DateTime, IsLaterThanIgnoresMillisecondsAndDayOfWeek) {
    DateTime a = Make(2024, 1, 2, 3, 4, 5, 900), b = Make(2024, 1, 2, 3, 4, 5, 100);
    b.dayOfWeek = 3;
    EXPECT_FALSE(a.IsLaterThan(b));
    EXPECT_FALSE(b.IsLaterThan(a));
    EXPECT_TRUE(Make(2024, 1, 2, 3, 4, 6).IsLaterThan(a));
    EXPECT_TRUE(Make(2025, 1, 1).IsLaterThan(Make(2024, 12, 31, 23, 59, 59))); // first field decides
    EXPECT_FALSE(Make(2024, 1, 1).IsLaterThan(Make(2024, 2, 1)));
}

TEST(DateTime, TimeStamps) {
    DateTime t = Make(2024, 1, 2, 3, 4, 5, 678);
    t.dayOfWeek = 2;
    EXPECT_EQ(Stamp(t), "20240102-030405");
    DateTime parsed;
    parsed.milliseconds = 5;
    ParseTimeStamp("20240102-030405", parsed);
    EXPECT_EQ(Stamp(parsed), "20240102-030405");
    EXPECT_EQ(parsed.dayOfWeek, 0);
    EXPECT_EQ(parsed.milliseconds, 0);

    ParseTimeStamp("2024xx02-9912", parsed); // not validated; short text reads zero
    EXPECT_EQ(parsed.year, 2024);
    EXPECT_EQ(parsed.month, 0);
    EXPECT_EQ(parsed.day, 2);
    EXPECT_EQ(parsed.hour, 99);
    EXPECT_EQ(parsed.minute, 12);
    EXPECT_EQ(parsed.second, 0);
}

// Seconds since 1970 broken down in UTC, with the day of the week and the milliseconds; a time
// beyond what the system breaks down gives the zero date rather than a garbled one.
TEST(DateTime, UtcDateTimeBreaksDownSecondsSince1970) {
    const DateTime epoch = UtcDateTime(0);
    EXPECT_EQ(Stamp(epoch), "19700101-000000");
    EXPECT_EQ(epoch.dayOfWeek, 4); // a Thursday
    EXPECT_EQ(epoch.milliseconds, 0);
    const DateTime later = UtcDateTime(1700000000, 123456789);
    EXPECT_EQ(Stamp(later), "20231114-221320");
    EXPECT_EQ(later.dayOfWeek, 2); // a Tuesday
    EXPECT_EQ(later.milliseconds, 123);
    const DateTime beyond = UtcDateTime(INT64_MAX);
    EXPECT_EQ(beyond.year, 0);
    EXPECT_EQ(beyond.month, 0);
    EXPECT_EQ(beyond.day, 0);
    const DateTime now = UtcNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_LT(now.milliseconds, 1000);
}
