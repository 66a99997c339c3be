// SPDX-License-Identifier: MIT
// Tests of date-time arithmetic and the HTTP date texts.
#include "http/date_time.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "http/text_routines.h"

namespace {

// Builds a date through tryEncodeDateTime and fails the test when the date is invalid.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime t = 0;
  EXPECT_TRUE(wb::tryEncodeDateTime(y, mo, d, h, mi, s, 0, t));
  return t;
}

// Half a second in days (86400 seconds a day); the parse test compares within a thousandth of it.
constexpr double kHalfSecond = 0.5 / 86400.0;

// Runs a test under a fixed time zone and restores the previous one.
class TimeZone {
 public:
  // Saves the current TZ, sets the given one, and calls tzset so the C library reads it.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) m_previous = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Restores the saved TZ, or unsets it when there was none, and rereads it.
  ~TimeZone() {
    if (m_previous)
      setenv("TZ", m_previous->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> m_previous;
};

// Day 0 is 1899-12-30, so 1900-01-01 is 2 and 1970-01-01 is 25569; the fraction is the time, 12:00
// being .5. A failed encode also sets its output to 0.
TEST(DateTime, EncodingFollowsTheDayCountConvention) {
  EXPECT_EQ(at(1899, 12, 30), 0.0);
  EXPECT_EQ(at(1900, 1, 1), 2.0);
  EXPECT_EQ(at(1970, 1, 1), 25569.0);
  EXPECT_DOUBLE_EQ(at(1970, 1, 1, 12), 25569.5);
  EXPECT_EQ(wb::dateTimeFromUnix(0), 25569.0);
  EXPECT_EQ(wb::unixFromDateTime(at(2001, 9, 9, 1, 46, 40)), 1'000'000'000);
  TDateTime t = 1;
  EXPECT_FALSE(wb::tryEncodeDateTime(2001, 2, 29, 0, 0, 0, 0, t));
  EXPECT_EQ(t, 0.0);
  EXPECT_TRUE(wb::tryEncodeDateTime(2000, 2, 29, 0, 0, 0, 0, t));
  EXPECT_FALSE(wb::tryEncodeDateTime(2000, 1, 1, 24, 0, 0, 0, t));
  EXPECT_FALSE(wb::tryEncodeDateTime(2000, 13, 1, 0, 0, 0, 0, t));
}

// dayOfWeek counts from 0 for Sunday: 1994-11-06 is a Sunday and 1899-12-30 a Saturday, 6.
TEST(DateTime, DecodeRoundTripsAndKnowsTheWeekday) {
  for (const auto& [y, mo, d, h, mi, s, dow] :
       {std::tuple{1994, 11, 6, 8, 49, 37, 0}, std::tuple{2000, 2, 29, 23, 59, 59, 2},
        std::tuple{1899, 12, 30, 0, 0, 0, 6}, std::tuple{2107, 12, 31, 12, 0, 1, 6},
        std::tuple{2038, 1, 19, 3, 14, 8, 2}}) {
    const wb::DateTimeParts p = wb::decodeDateTime(at(y, mo, d, h, mi, s));
    EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.dayOfWeek),
              std::tie(y, mo, d, h, mi, s, dow))
        << y << "-" << mo << "-" << d;
  }
  // 1e-10 days is under a millisecond, so decoding rounds up to 00:00 of the 1st instead of
  // truncating.
  const wb::DateTimeParts almostMidnight = wb::decodeDateTime(at(2000, 1, 1) - 1e-10);
  EXPECT_EQ(std::tie(almostMidnight.day, almostMidnight.hour), std::make_tuple(1, 0))
      << "rounds to the millisecond, not down to 23:59:59";
}

TEST(HttpDateText, WritesTheRfc1123Form) {
  EXPECT_EQ(HttpDateText(at(1994, 11, 6, 8, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(HttpDateText(at(2005, 1, 2, 3, 4, 5)), "Sun, 02 Jan 2005 03:04:05 GMT");
  EXPECT_EQ(HttpDateText(at(2000, 2, 29, 23, 59, 59)), "Tue, 29 Feb 2000 23:59:59 GMT");
}

// The offset comes from TZ, whose POSIX sign is reversed: "CST-8" writes +0800 and "NST3:30"
// writes -0330; the day is not padded.
TEST(InternetDateText, WritesTheLocalOffset) {
  const TDateTime t = at(1994, 11, 6, 16, 49, 37);
  struct Row {
    const char* tz;
    const char* expected;
  } rows[] = {{"CST-8", "Sun, 6 Nov 1994 16:49:37 +0800"},
              {"UTC0", "Sun, 6 Nov 1994 16:49:37 +0000"},
              {"EST5", "Sun, 6 Nov 1994 16:49:37 -0500"},
              {"IST-5:30", "Sun, 6 Nov 1994 16:49:37 +0530"},
              {"NST3:30", "Sun, 6 Nov 1994 16:49:37 -0330"}};
  for (const auto& row : rows) {
    TimeZone zone(row.tz);
    EXPECT_EQ(InternetDateText(t), row.expected) << row.tz;
  }
}

// UtcOffset is in days, positive east of Greenwich: 8 hours is 8/24.
TEST(UtcOffset, FollowsTheCLibraryTimeZone) {
  {
    TimeZone zone("CST-8");
    EXPECT_DOUBLE_EQ(UtcOffset(), 8.0 / 24);
  }
  {
    TimeZone zone("EST5");
    EXPECT_DOUBLE_EQ(UtcOffset(), -5.0 / 24);
  }
}

// rest is the trimmed text left after the date, such as the zone; it is empty when parsing fails.
struct ParseRow {
  const char* label;
  const char* text;
  TDateTime expected;
  const char* rest;
};

// Two-digit years below 80 go to 2000s and 80 on to 1900s, so 79 is 2079 and 80 is 1980. A day
// that is not a number reads as 1; a bad month, date or time gives 0.
TEST(ParseDateText, ReadsTheAcceptedForms) {
  const TDateTime nov6 = at(1994, 11, 6, 8, 49, 37);
  const ParseRow rows[] = {
      {"RFC 1123", "Sun, 06 Nov 1994 08:49:37 GMT", nov6, "GMT"},
      {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", nov6, "GMT"},
      {"asctime", "Sun Nov  6 08:49:37 1994", nov6, ""},
      {"asctime single blank", "Sun Nov 6 08:49:37 1994", nov6, ""},
      {"no day name", "06 Nov 1994 08:49:37 GMT", nov6, "GMT"},
      {"asctime without day name", "Nov 6 08:49:37 1994", nov6, ""},
      {"no blank after comma", "Sun,06 Nov 1994 08:49:37 GMT", nov6, "GMT"},
      {"lower case names", "sun, 06 nov 1994 08:49:37 gmt", nov6, "gmt"},
      {"numeric zone", "Sun, 06 Nov 1994 08:49:37 +0100", nov6, "+0100"},
      {"surrounding blanks", "  Sun, 06 Nov 1994 08:49:37 GMT \r\n", nov6, "GMT"},
      {"month first, no time", "Fri, Sep 7 2001", at(2001, 9, 7), ""},
      {"no time", "06 Nov 1994", at(1994, 11, 6), ""},
      {"year 79", "01 Jan 79 00:00:00 GMT", at(2079, 1, 1), "GMT"},
      {"year 80", "01 Jan 80 00:00:00 GMT", at(1980, 1, 1), "GMT"},
      {"year 99", "01-Jan-99 00:00:00 GMT", at(1999, 1, 1), "GMT"},
      {"year 1900 keeps its time", "Mon, 01 Jan 1900 10:00:00 GMT", at(1900, 1, 1, 10), "GMT"},
      {"day not a number reads as 1", "Sun, xx Nov 1994 08:49:37 GMT", at(1994, 11, 1, 8, 49, 37),
       "GMT"},
      {"empty", "", 0, ""},
      {"blanks only", " \t ", 0, ""},
      {"garbage", "garbage", 0, ""},
      {"unknown month", "06 Foo 1994 08:49:37 GMT", 0, ""},
      {"impossible date", "Thu, 31 Feb 2001 08:49:37 GMT", 0, ""},
      {"impossible time", "Sun, 06 Nov 1994 25:49:37 GMT", 0, ""},
  };
  for (const auto& row : rows) {
    // Preset so the test sees that every call writes rest, failures included.
    std::string rest = "unset";
    EXPECT_NEAR(ParseDateText(row.text, rest), row.expected, kHalfSecond / 1000) << row.label;
    EXPECT_EQ(rest, row.rest) << row.label;
  }
}

// Fixed seed 11 keeps the 2000 random texts the same on each run.
TEST(ParseDateText, ArbitraryTextGivesZeroOrADateWithItsTail) {
  constexpr std::string_view kAlphabet = "SunNov0123456789:-, +GMT\t";
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += kAlphabet[random() % kAlphabet.size()];
    std::string rest;
    const TDateTime t = ParseDateText(text, rest);
    if (t == 0) {
      EXPECT_EQ(rest, "") << text;
    } else {
      EXPECT_NE(text.find(rest), std::string::npos) << text;
      EXPECT_EQ(rest, wb::trimText(rest)) << text;
    }
  }
}

// Only a sign with four digits, hours below 24 and minutes below 60, reads; text after it is
// allowed, as in "-0800 (PST)", and anything else gives 0. The result is in days.
TEST(ParseZoneOffset, ReadsSignedHoursAndMinutes) {
  struct Row {
    const char* text;
    double hours;
  } rows[] = {{"+0800", 8},   {"-0500", -5}, {"+0530", 5.5},
              {" +0100 ", 1}, {"+0000", 0},  {"+2359", 23 + 59 / 60.0},
              {"+08:00", 0},  {"0800", 0},   {"+2400", 0},
              {"+0060", 0},   {"+08", 0},    {"", 0},
              {"GMT", 0},     {"+08a0", 0},  {"-0800 (PST)", -8}};
  for (const auto& row : rows) {
    EXPECT_NEAR(ParseZoneOffset(row.text), row.hours / 24, 1e-12) << row.text;
  }
}

// Under CST-8, 20:00 at -0500 is 01:00 UTC on the 7th and 09:00 local; a zone that does not read
// counts as UTC.
TEST(DateTextToLocal, AppliesTheZoneAndTheLocalOffset) {
  TimeZone zone("CST-8");
  const ParseRow rows[] = {
      {"GMT", "Sun, 06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 16, 49, 37), ""},
      {"+0100", "Sun, 06 Nov 1994 08:49:37 +0100", at(1994, 11, 6, 15, 49, 37), ""},
      {"-0500 crosses midnight", "Sun, 06 Nov 1994 20:00:00 -0500", at(1994, 11, 7, 9), ""},
      {"+08:00 counts as UTC", "Sun, 06 Nov 1994 08:49:37 +08:00", at(1994, 11, 6, 16, 49, 37), ""},
      {"zone name counts as UTC", "Sun, 06 Nov 1994 08:49:37 PST", at(1994, 11, 6, 16, 49, 37), ""},
      {"asctime", "Sun Nov  6 08:49:37 1994", at(1994, 11, 6, 16, 49, 37), ""},
      {"empty", "", 0, ""},
      {"garbage", "not a date", 0, ""},
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(DateTextToLocal(row.text), row.expected, kHalfSecond) << row.label;
  }
}

// Only the text's zone is applied: 12:00 at +0800 gives 04:00.
TEST(DateTextToUtc, AppliesTheZoneOnlyWhateverTheLocalZone) {
  // Berlin's rule: a summer date read in winter, or the other way round,
  // must not pick up the other season's offset.
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const ParseRow rows[] = {
      {"summer", "Sat, 01 Jul 2023 12:00:00 GMT", at(2023, 7, 1, 12), ""},
      {"winter", "Sun, 15 Jan 2023 12:00:00 GMT", at(2023, 1, 15, 12), ""},
      {"+0800", "Sat, 01 Jul 2023 12:00:00 +0800", at(2023, 7, 1, 4), ""},
      {"unreadable", "soon", 0, ""},
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(DateTextToUtc(row.text), row.expected, kHalfSecond) << row.label;
  }
}

TEST(DateTextToLocal, ReadsBackWhatHttpDateTextWrites) {
  TimeZone zone("EST5");
  for (const TDateTime local : {at(1994, 11, 6, 8, 49, 37), at(2000, 2, 29, 23, 59, 59),
                                at(2038, 1, 19, 3, 14, 8), at(1980, 1, 1, 5)}) {
    // Local minus the offset is UTC for the GMT text: under EST5, 08:49:37 local is written as
    // 13:49:37 GMT and must read back.
    const std::string text = HttpDateText(local - UtcOffset());
    EXPECT_NEAR(DateTextToLocal(text), local, kHalfSecond) << text;
  }
}

// Names are only the three-letter forms: Sunday is 1 and Saturday 7, unlike the 0-based dayOfWeek,
// and longer names give 0.
TEST(DayAndMonthNames, AreOneBasedAndIgnoreCase) {
  EXPECT_EQ(DayFromName("Sun"), 1);
  EXPECT_EQ(DayFromName("sat"), 7);
  EXPECT_EQ(DayFromName("Sunday"), 0);
  EXPECT_EQ(DayFromName(""), 0);
  EXPECT_EQ(MonthFromName("JAN"), 1);
  EXPECT_EQ(MonthFromName("dec"), 12);
  EXPECT_EQ(MonthFromName("Sept"), 0);
}

}  // namespace
