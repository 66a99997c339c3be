// SPDX-License-Identifier: MIT
// Tests of the header records: parsing request headers, composing entity
// headers and resetting.
#include "http/header_records.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/http/scoped_time_zone.h"

namespace {

using wb::test::ScopedTimeZone;

// All lines are added first, then parsed once, as they would be for a received request.
void parseRequest(THtHTTPRequestInfo& request, std::initializer_list<const char*> lines) {
  for (const char* line : lines) request.HeaderLines.add(line);
  request.ParseHeaders();
}

// A missing end is 0, and kSuffixRange as the start keeps "-500" apart from "0-500", while "0-0"
// leaves both fields 0, as if no range were sent. Only the first range of a list counts and its
// end is 0; the unit matches in any letter case, other units are ignored, and overflowing numbers
// give 0, 0.
TEST(RequestHeaders, RangeValues) {
  const struct {
    const char* label;
    const char* value;
    std::int64_t start;
    std::int64_t end;
  } rows[] = {
      {"first and last", "bytes=100-199", 100, 199},
      {"open end", "bytes=100-", 100, 0},
      {"suffix stays apart from 0-500", "bytes=-500", THtEntityHeaderInfo::kSuffixRange, 500},
      {"from zero", "bytes=0-500", 0, 500},
      {"zero to zero counts as none", "bytes=0-0", 0, 0},
      {"empty suffix", "bytes=-0", THtEntityHeaderInfo::kSuffixRange, 0},
      {"list: end is no number", "bytes=5-9,20-30", 5, 0},
      {"text after a blank ignored", "bytes=100-199 junk", 100, 199},
      {"not numbers", "bytes=abc-def", 0, 0},
      {"signs are not positions", "bytes=+5--9", 0, 0},
      {"dash alone", "bytes=-", 0, 0},
      {"no dash", "bytes=100", 100, 0},
      {"no unit", "100-199", 0, 0},
      {"another unit is ignored", "items=1-1", 0, 0},
      {"another unit, suffix", "items=-5", 0, 0},
      {"unit in any letter case", "Bytes=1-2", 1, 2},
      {"too large", "bytes=99999999999999999999-", 0, 0},
      {"beyond 32 bits", "bytes=5000000000-5000000099", 5000000000, 5000000099},
  };
  for (const auto& row : rows) {
    // A fresh request per row, so no field carries over from the row before.
    THtHTTPRequestInfo request;
    request.HeaderLines.add(std::string("Range: ") + row.value);
    request.ParseHeaders();
    EXPECT_EQ(request.ContentRangeStart, row.start) << row.label;
    EXPECT_EQ(request.ContentRangeEnd, row.end) << row.label;
  }
}

TEST(RequestHeaders, NoRangeKeepsTheFields) {
  THtHTTPRequestInfo request;
  parseRequest(request, {"Host: a"});
  EXPECT_EQ(request.ContentRangeStart, 0);
  EXPECT_EQ(request.ContentRangeEnd, 0);
}

// -1 stands for no usable length, whether the header is missing, empty, negative or not a number;
// HasContentLength is true exactly when the length is 0 or more. The optional keeps an absent
// header apart from an empty one.
TEST(RequestHeaders, ContentLengthValues) {
  const struct {
    const char* label;
    std::optional<const char*> value;
    std::int64_t length;
  } rows[] = {
      {"blanks around", "  12  ", 12},
      {"zero", "0", 0},
      {"beyond 32 bits", "5000000000", 5000000000},
      {"not a number", "abc", -1},
      {"negative", "-5", -1},
      {"empty", "", -1},
      {"absent", std::nullopt, -1},
  };
  for (const auto& row : rows) {
    THtHTTPRequestInfo request;
    if (row.value) request.HeaderLines.add(std::string("Content-Length: ") + *row.value);
    request.ParseHeaders();
    EXPECT_EQ(request.ContentLength, row.length) << row.label;
    EXPECT_EQ(request.HasContentLength(), row.length >= 0) << row.label;
  }
}

TEST(RequestHeaders, FieldsFromTheirLines) {
  THtHTTPRequestInfo request;
  request.UserAgent = "left over";
  // Names are matched in any letter case, and the value is taken after the colon and blanks, so a
  // port in Host stays part of its value.
  parseRequest(request, {"accept: text/html", "Accept-Charset: gbk", "Accept-Encoding: gzip",
                         "Accept-Language: zh-cn", "HOST: example.org:8080", "Referer: http://a/b",
                         "From: me@a", "Connection: Keep-alive",
                         "Content-Type: application/x-www-form-urlencoded",
                         "Content-Encoding: identity", "Content-Language: zh", "Content-Version: 1",
                         "Pragma: no-cache", "Cache-Control: no-store", "If-Range: \"v1\""});
  EXPECT_EQ(request.Accept, "text/html");
  EXPECT_EQ(request.AcceptCharSet, "gbk");
  EXPECT_EQ(request.AcceptEncoding, "gzip");
  EXPECT_EQ(request.AcceptLanguage, "zh-cn");
  EXPECT_EQ(request.Host, "example.org:8080");
  EXPECT_EQ(request.Referer, "http://a/b");
  EXPECT_EQ(request.From, "me@a");
  // Parsing clears a field whose line is absent, so the value set before parsing does not survive.
  EXPECT_EQ(request.UserAgent, "");  // absent: empty, not what was there
  EXPECT_EQ(request.Connection, "Keep-alive");
  EXPECT_EQ(request.ContentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(request.ContentEncoding, "identity");
  EXPECT_EQ(request.ContentLanguage, "zh");
  EXPECT_EQ(request.ContentVersion, "1");
  EXPECT_EQ(request.Pragma, "no-cache");
  EXPECT_EQ(request.CacheControl, "");  // not read from a request
  EXPECT_EQ(request.IfRange, "\"v1\"");
  request.ResetFields();
  EXPECT_EQ(request.IfRange, "");
}

// At UTC+8, 08:49:37 GMT is 16:49:37 local, and the three common date forms must all give that
// same time.
TEST(RequestHeaders, Dates) {
  const ScopedTimeZone zone("CST-8");
  TDateTime expected = 0;
  ASSERT_TRUE(wb::tryEncodeDateTime(1994, 11, 6, 16, 49, 37, 0, expected));

  THtHTTPRequestInfo request;
  parseRequest(request, {"Date: Sun, 06 Nov 1994 08:49:37 GMT",
                         "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT",
                         "Expires: Sun Nov 6 08:49:37 1994"});
  // 1e-8 of a day is under a millisecond, far below one second.
  EXPECT_NEAR(request.Date, expected, 1e-8);
  EXPECT_NEAR(request.LastModified, expected, 1e-8);
  EXPECT_NEAR(request.Expires, expected, 1e-8);

  THtHTTPRequestInfo unreadable;
  parseRequest(unreadable, {"Date: yesterday", "Expires: -1"});
  EXPECT_EQ(unreadable.Date, 0);
  EXPECT_EQ(unreadable.Expires, 0);
}

// A plain number of seconds in Expires counts from now, so the result must fall between the times
// taken before and after parsing, each moved by the offset.
TEST(RequestHeaders, ExpiresInSecondsCountsFromNow) {
  const struct {
    const char* value;
    double seconds;
  } rows[] = {{"3600", 3600}, {"172800", 172800}, {" 0 ", 0}};
  for (const auto& row : rows) {
    THtHTTPRequestInfo request;
    const TDateTime before = wb::nowLocal();
    parseRequest(request, {(std::string("Expires: ") + row.value).c_str()});
    const TDateTime after = wb::nowLocal();
    // TDateTime counts days, so seconds are divided by 86400: 3600 seconds is 1/24 of a day.
    const double offset = row.seconds / 86400.0;
    EXPECT_GE(request.Expires, before + offset - 1e-9) << row.value;
    EXPECT_LE(request.Expires, after + offset + 1e-9) << row.value;
  }
}

// A new response defaults to text/html, a length of -1 writes no Content-Length, an empty
// ContentType writes no line, and each compose replaces the lines from the one before.
TEST(EntityHeaders, ComposeOnlyWhatIsSet) {
  THtResponseHeaderInfo response;
  response.ContentLength = 5;
  response.ComposeHeaders();
  EXPECT_EQ(response.HeaderLines.lines(),
            (std::vector<std::string>{"Content-Type: text/html", "Content-Length: 5"}));

  response.ContentType.clear();
  response.ContentLength = -1;
  response.CacheControl = "max-age=86400";
  response.ComposeHeaders();
  EXPECT_EQ(response.HeaderLines.lines(), std::vector<std::string>{"Cache-control: max-age=86400"});
}

// Last-Modified is given in local time, 16:49:37 at UTC+8, and written as 08:49:37 GMT; custom
// headers come after every field of the record.
TEST(EntityHeaders, ComposeOrderAndUtcLastModified) {
  const ScopedTimeZone zone("CST-8");
  THtResponseHeaderInfo response;
  response.Connection = "close";
  response.ContentVersion = "1";
  response.ContentEncoding = "gzip";
  response.ContentLanguage = "zh";
  response.ContentLength = 0;
  response.CacheControl = "no-cache";
  ASSERT_TRUE(wb::tryEncodeDateTime(1994, 11, 6, 16, 49, 37, 0, response.LastModified));
  response.Pragma = "no-cache";
  response.CustomHeaders.add("X-One: 1");
  response.CustomHeaders.add("X-Two: 2");
  response.ComposeHeaders();
  EXPECT_EQ(response.HeaderLines.lines(),
            (std::vector<std::string>{
                "Connection: close", "Content-Version: 1", "Content-Encoding: gzip",
                "Content-Language: zh", "Content-Type: text/html", "Content-Length: 0",
                "Cache-control: no-cache", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
                "Pragma: no-cache", "X-One: 1", "X-Two: 2"}));
}

TEST(EntityHeaders, UtcLastModifiedIsWrittenAsItIs) {
  // Berlin's rule: the local form of a July time converted back with a
  // winter offset (or the other way round) would be an hour off.
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (int month : {1, 7}) {
    SCOPED_TRACE(month);
    THtResponseHeaderInfo response;
    response.ContentType.clear();
    ASSERT_TRUE(wb::tryEncodeDateTime(2023, month, 1, 12, 0, 0, 0, response.LastModifiedUtc));
    // A nonzero LastModifiedUtc is written directly, so this local value is ignored and no offset
    // is applied in either season.
    response.LastModified = 1000;  // the UTC time wins
    response.ComposeHeaders();
    EXPECT_EQ(
        response.HeaderLines.lines(),
        std::vector<std::string>{month == 1 ? "Last-Modified: Sun, 01 Jan 2023 12:00:00 GMT"
                                            : "Last-Modified: Sat, 01 Jul 2023 12:00:00 GMT"});
  }
}

// Parsing fills the fields and ComposeHeaders rebuilds HeaderLines from them alone, so the same
// four lines must come back in the same order and form.
TEST(EntityHeaders, ParseThenComposeRoundTrip) {
  const ScopedTimeZone zone("CST-8");
  THtRequestHeaderInfo parsed;
  for (const char* line : {"Content-Type: text/plain", "Content-Length: 42",
                           "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", "Pragma: no-cache"}) {
    parsed.HeaderLines.add(line);
  }
  parsed.ParseHeaders();
  parsed.ComposeHeaders();
  EXPECT_EQ(parsed.HeaderLines.lines(),
            (std::vector<std::string>{"Content-Type: text/plain", "Content-Length: 42",
                                      "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
                                      "Pragma: no-cache"}));
}

TEST(EntityHeaders, ResetKeepsCacheControlPragmaAndCustomLines) {
  THtResponseHeaderInfo response;
  response.ContentType = "image/gif";
  response.ContentLength = 7;
  response.ContentRangeStart = 1;
  response.ContentRangeEnd = 2;
  response.ContentRangeTotal = 3;
  response.LastModified = 1000;
  response.LastModifiedUtc = 1000;
  response.Server = "s";
  response.Location = "/x";
  response.CacheControl = "max-age=1";
  response.Pragma = "no-cache";
  response.CustomHeaders.add("X-A: b");
  response.HeaderLines.add("Old: line");
  response.ResetFields();
  EXPECT_EQ(response.ContentType, "text/html");
  EXPECT_EQ(response.ContentLength, -1);
  EXPECT_FALSE(response.HasContentLength());
  EXPECT_EQ(response.ContentRangeStart, 0);
  EXPECT_EQ(response.ContentRangeEnd, 0);
  EXPECT_EQ(response.ContentRangeTotal, -1);
  EXPECT_EQ(response.LastModified, 0);
  EXPECT_EQ(response.LastModifiedUtc, 0);
  EXPECT_EQ(response.Server, "");
  EXPECT_EQ(response.Location, "");
  EXPECT_EQ(response.HeaderLines.count(), 0);
  EXPECT_EQ(response.CacheControl, "max-age=1");
  EXPECT_EQ(response.Pragma, "no-cache");
  EXPECT_EQ(response.CustomHeaders.count(), 1);
}

}  // namespace
