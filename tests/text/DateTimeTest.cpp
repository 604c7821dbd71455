#include "text/DateTime.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToStr(StrToDateTime(c.text)), c.written) << c.text;
  }
}

TEST(DateTime, RefusesTextThatIsNoDateTime) {
  static const char* const cases[] = {"",           "2008/03/05",          "08-03-05",
                                      "2008-13-01", "2007-02-29",          "2008-03-05 24:00:00",
                                      "2008-03-05 12", "2008-03-05 12:60", "2008-03-05 7:04:09 PM",
                                      "2008-03-05T07:04:09", "abc"};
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

TEST(DateTime, NowIsLocalAndCurrent) {
  const DateTimeParts p = DecodeDateTime(Now());
  EXPECT_GE(p.year, 2024);
  EXPECT_NO_THROW(EncodeDateTime(p));
}

}  // namespace
}  // namespace vireo
