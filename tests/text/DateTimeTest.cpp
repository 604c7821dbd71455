#include "text/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>

#include "LocalClock.h"
#include "text/Convert.h"

namespace vireo {
namespace {

TEST(DateTime, DayCountsFromTheEpoch) {
  static const struct {
    DateTimeParts parts;
    double value;
  } cases[] = {
      {{1899, 12, 30}, 0.0},
      {{1900, 1, 1}, 2.0},
      {{2008, 3, 5, 12}, 39512.5},
      {{1899, 12, 29, 6}, -1.25},  // before the epoch the time of day still counts forward
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.value;
    const DateTimeParts back = DecodeDateTime(c.value);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
  }
}

TEST(DateTime, ReadsAndWritesTheFixedFormats) {
  const TDateTime t = StrToDateTime("2008-03-05 07:04:09");
  const DateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.year, 2008);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.hour, 7);
  EXPECT_EQ(p.minute, 4);
  EXPECT_EQ(p.second, 9);
  EXPECT_EQ(DateTimeToStr(t), "2008-03-05 07:04:09");
  EXPECT_EQ(FormatTimestamp(t), "2008-03-05 07:04:09");
  EXPECT_EQ(FormatCompactDate(t), "20080305");
}

TEST(DateTime, AcceptsShortFieldsAndNoSeconds) {
  static const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"2008-3-5 7:04:09", "2008-03-05 07:04:09"},
      {"2008-05-01 12:00", "2008-05-01 12:00:00"},
      {"2008-05-01 23:59:59", "2008-05-01 23:59:59"},
      {"2008-05-01", "2008-05-01"},
      {" 2008-05-01  12:00:00 ", "2008-05-01 12:00:00"},
      {"2008-02-29 00:00:01", "2008-02-29 00:00:01"},
      {"2000-02-29", "2000-02-29"},  // a century divisible by 400 is a leap year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToStr(StrToDateTime(c.text)), c.written) << c.text;
  }
}

TEST(DateTime, RefusesTextThatIsNoDateTime) {
  static const char* const cases[] = {"",           "2008/03/05",          "08-03-05",
                                      "2008-13-01", "2007-02-29",          "2008-03-05 24:00:00",
                                      "2008-03-05 12", "2008-03-05 12:60", "2008-03-05 7:04:09 PM",
                                      "2008-03-05T07:04:09", "abc",
                                      // centuries not divisible by 400 are no leap years
                                      "1900-02-29", "2100-02-29"};
  for (const char* text : cases) {
    TDateTime value = 42;
    EXPECT_FALSE(TryStrToDateTime(text, value)) << text;
    EXPECT_EQ(value, 42) << text;
    EXPECT_THROW(StrToDateTime(text), ConvertError) << text;
  }
}

TEST(DateTime, MovesByMinutes) {
  const TDateTime start = StrToDateTime("2008-05-01 12:00:00");
  EXPECT_EQ(DateTimeToStr(IncMinutes(start, -10)), "2008-05-01 11:50:00");
  EXPECT_EQ(DateTimeToStr(IncMinutes(start, 30)), "2008-05-01 12:30:00");
  EXPECT_EQ(DateTimeToStr(IncMinutes(StrToDateTime("2008-12-31 23:50:00"), 20)),
            "2009-01-01 00:10:00");
}

TEST(DateTime, NowIsTheWallClockOfTheProcesssZone) {
  constexpr double kMillisecond = 1.0 / 86'400'000;
  const TDateTime before = test::WallClockNow();
  const TDateTime now = Now();
  const TDateTime after = test::WallClockNow();
  EXPECT_GE(now, before - kMillisecond) << FormatTimestamp(now) << " " << FormatTimestamp(before);
  EXPECT_LE(now, after + kMillisecond) << FormatTimestamp(now) << " " << FormatTimestamp(after);
}

using namespace std::chrono;
using namespace std::chrono_literals;

// The wall clock of a zone at a moment, as the log stamps it and names its file.
struct WallClock {
  sys_time<milliseconds> instant;
  const char* stamp;
  const char* day;
  int millisecond = 0;
};

void ExpectWallClocks(const char* zone, std::initializer_list<WallClock> cases) {
  const test::ScopedTimeZone inZone(zone);
  for (const WallClock& c : cases) {
    SCOPED_TRACE(std::string(zone) + " " + c.stamp);
    const TDateTime local = LocalDateTime(c.instant);
    EXPECT_EQ(FormatTimestamp(local), c.stamp);
    EXPECT_EQ(FormatCompactDate(local), c.day);
    EXPECT_EQ(DecodeDateTime(local).millisecond, c.millisecond);
  }
}

TEST(DateTime, LocalDateTimeIsTheZonesWallClock) {
  constexpr sys_days kDay = 2015y / October / 15;
  ExpectWallClocks("UTC", {{kDay + 6h + 3min + 7s, "2015-10-15 06:03:07", "20151015"}});
  // Eight hours ahead: a stamp of the afternoon, and an evening in UTC that is the next day.
  ExpectWallClocks("Asia/Shanghai",
                   {{kDay + 6h + 3min + 7s + 250ms, "2015-10-15 14:03:07", "20151015", 250},
                    {kDay + 15h + 59min + 59s, "2015-10-15 23:59:59", "20151015"},
                    {kDay + 16h, "2015-10-16 00:00:00", "20151016"}});
  // Behind UTC: the early hours in UTC are the day before.
  ExpectWallClocks("America/New_York", {{kDay + 2h + 30min, "2015-10-14 22:30:00", "20151014"}});
  // Before 1970 the time of day still counts forward from the whole seconds.
  ExpectWallClocks("Asia/Shanghai",
                   {{sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms,
                     "1970-01-01 07:59:59", "19700101", 500}});
}

// Central Europe changes its offset at 01:00 UTC on the last Sunday of March (02:00 CET becomes
// 03:00 CEST) and of October (03:00 CEST becomes 02:00 CET). The values are wall-clock days: they
// follow the clock across each change, midnight included.
TEST(DateTime, WallClockAcrossTheChangesOfOffsetInBerlin) {
  constexpr sys_days kSpring = 2024y / March / 31;
  constexpr sys_days kAutumn = 2024y / October / 27;
  ExpectWallClocks("Europe/Berlin", {
      {kSpring - 1h - 1s, "2024-03-30 23:59:59", "20240330"},
      {kSpring - 1h, "2024-03-31 00:00:00", "20240331"},
      {kSpring + 59min + 59s, "2024-03-31 01:59:59", "20240331"},
      {kSpring + 1h, "2024-03-31 03:00:00", "20240331"},
      {kAutumn - 2h - 1s, "2024-10-26 23:59:59", "20241026"},
      {kAutumn - 2h, "2024-10-27 00:00:00", "20241027"},
      {kAutumn + 59min + 59s, "2024-10-27 02:59:59", "20241027"},
      {kAutumn + 1h, "2024-10-27 02:00:00", "20241027"},
      {kAutumn + 23h, "2024-10-28 00:00:00", "20241028"},
  });

  const test::ScopedTimeZone berlin("Europe/Berlin");
  // The short day and the long day each count as one day from midnight to midnight.
  EXPECT_DOUBLE_EQ(LocalDateTime(kSpring + 22h) - LocalDateTime(kSpring - 1h), 1.0);
  EXPECT_DOUBLE_EQ(LocalDateTime(kAutumn + 23h) - LocalDateTime(kAutumn - 2h), 1.0);
  // Moving by minutes is arithmetic on that count, blind to the change: ten minutes before
  // 03:05 on the spring night is 02:55, an hour the clocks skipped, and thirty minutes after
  // 02:50 summer time in autumn is 03:20, though the clock then shows 02:20 again.
  EXPECT_EQ(FormatTimestamp(IncMinutes(LocalDateTime(kSpring + 1h + 5min), -10)),
            "2024-03-31 02:55:00");
  EXPECT_EQ(FormatTimestamp(IncMinutes(LocalDateTime(kAutumn + 50min), 30)),
            "2024-10-27 03:20:00");
}

}  // namespace
}  // namespace vireo
