// SPDX-License-Identifier: MIT
// Date-time arithmetic and the HTTP date texts (RFC 7231 section 7.1.1.1:
// IMF-fixdate, the obsolete RFC 850 form and asctime are all read).
#include "http/date_time.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

#include <time.h>

#include "http/text_routines.h"

namespace {

// English three-letter names indexed by dayOfWeek (0 = Sunday) and by month - 1. The upper-case
// copies serve the case-blind lookups of DayFromName and MonthFromName.
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNamesUpper = {"SUN", "MON", "TUE", "WED",
                                                            "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> kMonthNamesUpper = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as a date-time

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil) and its inverse.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day falls last; January and February belong to
  // the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of that March-based year: for 1 March, m = 3 gives (0 + 2) / 5 + 0 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Moves the origin from 1970-01-01 to 0000-03-01, the start of a 400-year era.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 were counted in the era year before, so for them the year moves up by one.
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; tryEncodeDateTime checks the month before calling this.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Equals -25569, so 1970-01-01 encodes as 0 - (-25569) = 25569, matching kUnixEpoch.
const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

// A number made of digits only; fallback otherwise (the date reader's rule).
int digitsOr(std::string_view text, int fallback) {
  // More than nine digits could pass int's range, so such text gives the fallback.
  if (text.empty() || text.size() > 9) return fallback;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
  }
  return static_cast<int>(*wb::parseDecimal(text));
}

std::string twoDigitTime(const wb::DateTimeParts& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return buf;
}

}  // namespace

namespace wb {

bool tryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& result) {
  // result is 0 (no date) on every rejected input.
  result = 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
    return false;
  }
  const std::int64_t days =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays;
  const std::int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
  result = static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
  return true;
}

DateTimeParts decodeDateTime(TDateTime t) {
  // Works in whole milliseconds. C++ division truncates toward zero, so negative values are
  // corrected below.
  const auto total = static_cast<std::int64_t>(std::llround(t * kMsPerDay));
  std::int64_t days = total / kMsPerDay;
  std::int64_t ms = total % kMsPerDay;
  // For t = -0.25, total -21600000 gives days 0 and ms -21600000, corrected to day -1 at 18:00,
  // that is 1899-12-29 18:00.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  DateTimeParts p;
  civilFromDays(days + kEpochDays, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.hour = static_cast<int>(ms / 3600000);
  p.dayOfWeek = static_cast<int>(((days + 6) % 7 + 7) % 7);  // day 0 was a Saturday
  return p;
}

TDateTime dateTimeFromUnix(std::int64_t seconds) {
  // 86400 seconds a day: 0 gives 25569, and 86400 gives 25570.
  return kUnixEpoch + static_cast<double>(seconds) / 86400.0;
}

std::int64_t unixFromDateTime(TDateTime t) {
  return static_cast<std::int64_t>(std::llround((t - kUnixEpoch) * 86400.0));
}

TDateTime nowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  // Without local time, the UTC value is returned instead.
  if (!localtime_r(&ts.tv_sec, &local)) return dateTimeFromUnix(ts.tv_sec);
  TDateTime t = 0;
  // A leap second 60 is clamped because tryEncodeDateTime would reject it and leave t at 0.
  tryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec == 60 ? 59 : local.tm_sec,
                    static_cast<int>(ts.tv_nsec / 1'000'000), t);
  return t;
}

}  // namespace wb

std::string HttpDateText(TDateTime utc) {
  const wb::DateTimeParts p = wb::decodeDateTime(utc);
  const auto inRange = [](int v, int low, int high) { return v >= low && v <= high; };
  // The fixed template needs each field within its width. putDigits writes at offsets 5, 12, 17,
  // 20 and 23, and the names replace offsets 0 and 8.
  if (inRange(p.year, 0, 9999) && inRange(p.month, 1, 12) && inRange(p.day, 0, 99) &&
      inRange(p.dayOfWeek, 0, 6) && inRange(p.hour, 0, 99) && inRange(p.minute, 0, 99) &&
      inRange(p.second, 0, 99)) {
    // Every answer with a file carries one: formatted without stdio.
    std::string text = "Ddd, 00 Mmm 0000 00:00:00 GMT";
    text.replace(0, 3, kDayNames[static_cast<std::size_t>(p.dayOfWeek)]);
    wb::putDigits(text.data() + 5, p.day, 2);
    text.replace(8, 3, kMonthNames[static_cast<std::size_t>(p.month - 1)]);
    wb::putDigits(text.data() + 12, p.year, 4);
    wb::putDigits(text.data() + 17, p.hour, 2);
    wb::putDigits(text.data() + 20, p.minute, 2);
    wb::putDigits(text.data() + 23, p.second, 2);
    return text;
  }
  // Outside those ranges snprintf formats the fields, widening them as needed.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %s GMT", kDayNames[p.dayOfWeek].data(), p.day,
                kMonthNames[p.month - 1].data(), p.year, twoDigitTime(p).c_str());
  return buf;
}

std::string InternetDateText(TDateTime local) {
  const wb::DateTimeParts p = wb::decodeDateTime(local);
  // Day fraction to minutes: 8/24 gives 480, written +0800, and -5.5/24 gives -330, written -0530.
  const long offsetMinutes = std::lround(UtcOffset() * 1440.0);
  const long absMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %s %c%.2ld%.2ld", kDayNames[p.dayOfWeek].data(),
                p.day, kMonthNames[p.month - 1].data(), p.year, twoDigitTime(p).c_str(),
                offsetMinutes >= 0 ? '+' : '-', absMinutes / 60, absMinutes % 60);
  return buf;
}

TDateTime UtcOffset() {
  // Picks up a changed TZ (tzset also stats /etc/localtime, under glibc's
  // time zone lock): once a second is soon enough, and keeps that lock and
  // the file system out of every answer.
  static std::atomic<time_t> lastTzset{-1};
  const time_t now = time(nullptr);
  // Read before written: the shared line stays clean within the second.
  if (lastTzset.load(std::memory_order_relaxed) != now &&
      lastTzset.exchange(now, std::memory_order_relaxed) != now)
    tzset();
  tm local{};
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) {
    throw EHtFailedToRetreiveTimeZoneInfo("Failed attempting to retrieve time zone information.");
  }
  // tm_gmtoff is in seconds east of UTC, so 19800 gives 330 minutes, which is 330/1440 of a day.
  const long minutes = local.tm_gmtoff / 60;
  return static_cast<double>(minutes) / 1440.0;
}

TDateTime ParseDateText(std::string_view textIn, std::string& rest) {
  rest.clear();
  std::string text = wb::trimText(textIn);
  if (text.empty()) return 0;

  // A leading day name is dropped. "Sun,06 Nov" first gets a blank after the comma so that only
  // "Sun," is taken.
  if (text.size() >= 3 && DayFromName(std::string_view(text).substr(0, 3)) > 0) {
    if (text.size() >= 5 && text[3] == ',' && text[4] != ' ') {
      text = text.substr(0, 4) + " " + text.substr(4);
    }
    TakeToken(text, " ");
    text = wb::trimLeft(text);
  }

  // RFC 850 dates separate day, month and year by "-".
  const std::int64_t dash = TextPos("-", text);
  const std::int64_t space = TextPos(" ", text);
  // A dash before the first blank means the RFC 850 form: "06-Nov-94 08:49:37 GMT" is split into
  // day, month and year on "-", and other texts are split on blanks.
  const std::string_view delimiter = (dash >= 2 && space > 0 && dash < space) ? "-" : " ";

  const auto takePart = [&] {
    std::string part = TakeToken(text, delimiter);
    // trimLeft lets runs of blanks, as in asctime's "Nov  6", separate parts.
    text = wb::trimLeft(text);
    return part;
  };
  int day = 1;
  int month = 0;
  // A first part that names a month means the month-first order, as in "Nov 6 08:49:37 1994".
  if (MonthFromName(TakeToken(text, delimiter, false)) > 0) {
    month = MonthFromName(takePart());
    day = digitsOr(takePart(), 1);
  } else {
    day = digitsOr(takePart(), 1);
    month = MonthFromName(takePart());
  }

  // asctime puts the time before the year: then the year is what follows.
  std::string yearToken = TakeToken(text, " ");
  // In asctime form this token is "08:49:37", which has no digits-only value. The year is then
  // read from the rest, and the clock is put back into text.
  int year = digitsOr(yearToken, -1);
  if (year < 0) {
    year = digitsOr(wb::trimText(text), 1900);
    text = yearToken;
  }
  // "94" gives 1994 and "05" gives 2005; four-digit years are kept.
  if (year < 80)
    year += 2000;
  else if (year <= 99)
    year += 1900;

  int hour = 0, minute = 0, second = 0;
  // Without a clock the time is midnight, and any missing or non-digit part of the clock reads as
  // 0.
  if (TextPos(":", text) > 0) {
    std::string clock = TakeToken(text, " ");
    hour = digitsOr(TakeToken(clock, ":"), 0);
    minute = digitsOr(TakeToken(clock, ":"), 0);
    second = digitsOr(clock, 0);
  }
  TDateTime result = 0;
  // Any out-of-range field, such as a month name not found (0), makes the whole text unreadable.
  if (!wb::tryEncodeDateTime(year, month, day, hour, minute, second, 0, result)) return 0;
  // What remains, such as "GMT" or "+0800", goes to rest for the zone.
  rest = wb::trimLeft(text);
  return result;
}

TDateTime ParseZoneOffset(std::string_view text) {
  // Only the first five characters count: "+0530 x" gives hours 5 and minutes 30, which is
  // 330/1440 of a day.
  const std::string zone = wb::trimText(text).substr(0, 5);
  if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return 0;
  const int hours = digitsOr(std::string_view(zone).substr(1, 2), -1);
  const int minutes = digitsOr(std::string_view(zone).substr(3, 2), -1);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return 0;
  const double offset = (hours * 60 + minutes) / 1440.0;
  return zone[0] == '-' ? -offset : offset;
}

TDateTime DateTextToUtc(std::string_view text) {
  std::string rest;
  const TDateTime written = ParseDateText(text, rest);
  if (written == 0) return 0;
  // A "+hhmm" zone needs more than four characters, so "GMT" or "UTC" give no offset. 16:49:37
  // +0800 becomes 08:49:37 UTC.
  const TDateTime zone = rest.size() > 4 ? ParseZoneOffset(rest) : 0;
  return written - zone;
}

TDateTime DateTextToLocal(std::string_view text) {
  const TDateTime utc = DateTextToUtc(text);
  // 0 stays 0 so that "no date" is not shifted into a real date.
  return utc == 0 ? 0 : utc + UtcOffset();
}

int DayFromName(std::string_view text) {
  // The index in the upper-case table, made 1-based, so "nov" gives 11.
  return IndexOfText(wb::upperAscii(text), kDayNamesUpper, true) + 1;
}

int MonthFromName(std::string_view text) {
  return IndexOfText(wb::upperAscii(text), kMonthNamesUpper, true) + 1;
}
