// SPDX-License-Identifier: MIT
// Date-time values of the engine and the HTTP date texts: writing, reading
// and the offset between local time and UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/exception.h"

// A date-time: days since 1899-12-30 00:00, the fraction being the time of
// day (one second is 1/86400). 0 means "no date". Header records hold local
// time. Only dates from 1899-12-30 on are used.
using TDateTime = double;

// UtcOffset could not learn the local time zone.
WB_DECLARE_EXCEPTION(EHtFailedToRetreiveTimeZoneInfo, EHtException);

namespace wb {

// Calendar fields of a date-time.
struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};

// The date-time of a calendar date and time; false (and 0) when a field is
// out of range (month 1..12, day within the month, year 1..9999, hour 0..23,
// minute and second 0..59, millisecond 0..999).
bool tryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& result);

// The calendar fields of t, rounded to the millisecond.
DateTimeParts decodeDateTime(TDateTime t);

// Conversions to and from seconds since 1970-01-01 (no zone applied).
TDateTime dateTimeFromUnix(std::int64_t seconds);
std::int64_t unixFromDateTime(TDateTime t);

// The current local date-time (the C library's time zone).
TDateTime nowLocal();

}  // namespace wb

// "Sun, 06 Nov 1994 08:49:37 GMT" for a UTC date-time (RFC 1123 form).
std::string HttpDateText(TDateTime utc);

// "Sun, 6 Nov 1994 16:49:37 +0800" for a local date-time, with the current
// UtcOffset. Throws EHtFailedToRetreiveTimeZoneInfo like UtcOffset.
std::string InternetDateText(TDateTime local);

// Local time minus UTC now, as a day fraction (UTC+8 gives 8/24), from the C
// library's time zone (TZ). The UTC form of local time t is t - UtcOffset().
// Throws EHtFailedToRetreiveTimeZoneInfo "Failed attempting to retrieve time
// zone information." when the C library cannot give local time.
TDateTime UtcOffset();

// Reads a date text in RFC 1123, RFC 850 or asctime form (with or without
// the day name; month-first forms too) and returns it as local time: the
// written time minus its zone (+hhmm/-hhmm; zone names such as GMT count as
// UTC) plus UtcOffset(). 0 for an empty or unreadable text.
TDateTime DateTextToLocal(std::string_view text);

// As DateTextToLocal, as UTC: the written time minus its zone, no local
// offset involved. 0 for an empty or unreadable text. Thread-safe.
TDateTime DateTextToUtc(std::string_view text);

// The reading step of DateTextToLocal: the date-time as written (no zone
// applied), 0 when unreadable; rest receives what follows the time (the zone,
// leading blanks removed). Two-digit years: below 80 -> 20xx, else 19xx.
TDateTime ParseDateText(std::string_view text, std::string& rest);

// "+0800" -> 8/24, "-0530" -> -(5.5/24); reads the first five characters of
// the trimmed text; anything else (no sign, non-digits, hours above 23,
// minutes above 59) gives 0.
TDateTime ParseZoneOffset(std::string_view text);

// 1-based number of a day name "Sun".."Sat" / month name "Jan".."Dec" in any
// letter case; 0 when text is none of them (only the three-letter names).
int DayFromName(std::string_view text);
int MonthFromName(std::string_view text);
