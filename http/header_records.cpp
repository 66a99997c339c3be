// SPDX-License-Identifier: MIT
// Reading the typed header fields from header lines and writing them back.
#include "http/header_records.h"

#include <array>
#include <optional>

#include "http/text_routines.h"

namespace {

// The date values count days, so a count of seconds is divided by this: an "Expires: 3600" adds
// 3600 / 86400 ≈ 0.0417 days to now.
constexpr double kSecondsPerDay = 86400.0;

// A byte position of a "Range" value: digits only (RFC 7233 1*DIGIT), so a
// sign or a second range never turns into a number.
std::optional<std::int64_t> bytePosition(std::string_view text) {
  // Only a trimmed text that starts with a digit is handed on: " 12 " gives 12, while "", "-5" and
  // "+5" give no value.
  const std::string_view trimmed = wb::trimView(text);
  if (trimmed.empty() || trimmed.front() < '0' || trimmed.front() > '9') return std::nullopt;
  return wb::parseDecimal(trimmed);
}

// The LineValue of each of names (empty where a name has no line), the
// lines looked through once.
template <std::size_t N>
std::array<std::string, N> valuesOf(const THtHeaderList& lines,
                                    const std::array<std::string_view, N>& names) {
  // Each slot ends as a line index or -1, and LineValue(-1) returns an empty text, so a name with
  // no line yields "".
  std::array<std::int64_t, N> at{};
  lines.IndexesOfHeaders(names, at);
  std::array<std::string, N> values;
  for (std::size_t k = 0; k < N; ++k) values[k] = lines.LineValue(at[k]);
  return values;
}

}  // namespace

THtEntityHeaderInfo::THtEntityHeaderInfo() {
  // A wide fold width keeps the values written by ComposeHeaders on single lines unless they are
  // very long.
  HeaderLines.FoldWidth = 1024;
  // A direct call, not the virtual ResetFields: during construction only this class's part exists.
  resetEntityFields();
}

void THtEntityHeaderInfo::resetEntityFields() {
  Connection.clear();
  ContentVersion.clear();
  ContentEncoding.clear();
  ContentLanguage.clear();
  ContentType.clear();
  ContentLength = -1;
  ContentRangeStart = 0;
  ContentRangeEnd = 0;
  ContentRangeTotal = -1;
  Date = 0;
  Expires = 0;
  LastModified = 0;
  LastModifiedUtc = 0;
  HeaderLines.clear();
}

void THtEntityHeaderInfo::ResetFields() { resetEntityFields(); }

void THtEntityHeaderInfo::ParseHeaders() {
  // The enum indexes the names array below, so both must list the names in the same order; kNames
  // gives the array its size.
  enum {
    kConnection,
    kContentVersion,
    kContentEncoding,
    kContentLanguage,
    kContentType,
    kContentLength,
    kDate,
    kLastModified,
    kExpires,
    kPragma,
    kNames
  };
  static constexpr std::array<std::string_view, kNames> names = {"Connection",
                                                                 "Content-Version",
                                                                 "Content-Encoding",
                                                                 "Content-Language",
                                                                 "Content-Type",
                                                                 "Content-Length",
                                                                 "Date",
                                                                 "Last-Modified",
                                                                 "Expires",
                                                                 "Pragma"};
  std::array<std::string, kNames> values = valuesOf(HeaderLines, names);

  Connection = std::move(values[kConnection]);
  ContentVersion = std::move(values[kContentVersion]);
  ContentEncoding = std::move(values[kContentEncoding]);
  ContentLanguage = std::move(values[kContentLanguage]);
  ContentType = std::move(values[kContentType]);

  const auto length = wb::parseDecimal(wb::trimView(values[kContentLength]));
  // "abc", "-3" and an absent header all give -1, the "no length" value.
  ContentLength = length && *length >= 0 ? *length : -1;

  Date = DateTextToLocal(values[kDate]);
  LastModified = DateTextToLocal(values[kLastModified]);

  const std::string& expires = values[kExpires];
  const auto seconds = wb::parseDecimal(wb::trimView(expires));
  // A plain number other than -1 counts seconds from now; "0" gives now itself. An HTTP date is
  // not a plain number and goes to DateTextToLocal, which yields 0 when it cannot read the date.
  if (seconds && *seconds != -1) {
    Expires = wb::nowLocal() + static_cast<double>(*seconds) / kSecondsPerDay;
  } else {
    Expires = DateTextToLocal(expires);
  }

  Pragma = std::move(values[kPragma]);
}

void THtEntityHeaderInfo::ComposeHeaders() {
  HeaderLines.clear();
  // Twelve covers the eleven fixed lines written below with one spare, so CustomHeaders' count is
  // added on top.
  HeaderLines.reserve(12 + static_cast<std::size_t>(CustomHeaders.count()));
  // Each name once on a cleared list: nothing to look for before adding.
  HeaderLines.AddHeader("Connection", Connection);
  // AddHeader writes nothing for an empty value, so unset text fields leave no line.
  HeaderLines.AddHeader("Content-Version", ContentVersion);
  HeaderLines.AddHeader("Content-Encoding", ContentEncoding);
  HeaderLines.AddHeader("Content-Language", ContentLanguage);
  HeaderLines.AddHeader("Content-Type", ContentType);
  if (ContentLength >= 0) HeaderLines.AddHeader("Content-Length", std::to_string(ContentLength));
  HeaderLines.AddHeader("Cache-control", CacheControl);
  if (Date > 0) HeaderLines.AddHeader("Date", InternetDateText(Date));
  if (Expires > 0) HeaderLines.AddHeader("Expires", InternetDateText(Expires));
  // The UTC time is preferred: a local time converted with today's offset comes out an hour off
  // for a date in the other daylight-saving season.
  if (LastModifiedUtc > 0) {
    HeaderLines.AddHeader("Last-Modified", HttpDateText(LastModifiedUtc));
  } else if (LastModified > 0) {
    HeaderLines.AddHeader("Last-Modified", HttpDateText(LastModified - UtcOffset()));
  }
  HeaderLines.AddHeader("Pragma", Pragma);
  for (const std::string& line : CustomHeaders.lines()) HeaderLines.add(line);
}

void THtRequestHeaderInfo::ResetFields() {
  Accept.clear();
  AcceptCharSet.clear();
  AcceptEncoding.clear();
  AcceptLanguage.clear();
  UserAgent.clear();
  IfRange.clear();
  BasicAuthentication = false;
  // The entity reset runs last and also empties HeaderLines.
  THtEntityHeaderInfo::ResetFields();
}

void THtRequestHeaderInfo::ParseHeaders() {
  enum {
    kAccept,
    kAcceptCharset,
    kAcceptEncoding,
    kAcceptLanguage,
    kHost,
    kFrom,
    kReferer,
    kUserAgent,
    kIfRange,
    kRange,
    kNames
  };
  static constexpr std::array<std::string_view, kNames> names = {
      "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Host",
      "From",   "Referer",        "User-Agent",      "If-Range",        "Range"};
  std::array<std::string, kNames> values = valuesOf(HeaderLines, names);

  Accept = std::move(values[kAccept]);
  AcceptCharSet = std::move(values[kAcceptCharset]);
  AcceptEncoding = std::move(values[kAcceptEncoding]);
  AcceptLanguage = std::move(values[kAcceptLanguage]);
  Host = std::move(values[kHost]);
  From = std::move(values[kFrom]);
  Referer = std::move(values[kReferer]);
  UserAgent = std::move(values[kUserAgent]);
  IfRange = std::move(values[kIfRange]);

  // "bytes=first-last": a missing cut takes the rest, so "bytes=100" reads
  // as from 100 on. A range in another unit is ignored (RFC 9110 section
  // 14.2: the unit is compared without regard to case).
  // The cuts are ASCII bytes, which start a character on every page, so
  // they are found byte-wise.
  std::string_view range = values[kRange];
  if (!range.empty()) {
    const auto take = [](std::string_view& text, char cut) {
      const std::size_t at = text.find(cut);
      const std::string_view token = text.substr(0, at);
      text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
      return token;
    };
    // The unit is compared ignoring case; any other unit empties range, so both positions read as
    // absent and the fields become 0.
    if (!wb::sameText(wb::trimView(take(range, '=')), "bytes")) range = {};
    // This must be checked before take() removes the dash from range.
    const bool hasDash = range.find('-') != std::string_view::npos;
    const std::string_view startText = take(range, '-');
    const auto start = bytePosition(startText);
    const auto end = bytePosition(take(range, ' '));
    // "bytes=-500": startText is empty and end is 500, giving kSuffixRange and 500.
    // "bytes=100-199" gives 100 and 199; "bytes=100" has no end and gives 100 and 0.
    if (hasDash && wb::trimView(startText).empty() && end) {
      ContentRangeStart = kSuffixRange;
      ContentRangeEnd = *end;
    } else {
      ContentRangeStart = start.value_or(0);
      ContentRangeEnd = end.value_or(0);
    }
  }

  // The request fields are read first; the entity part follows and may throw for an unreadable
  // time-zone lookup of a date header.
  THtEntityHeaderInfo::ParseHeaders();
}

THtResponseHeaderInfo::THtResponseHeaderInfo() { ContentType = "text/html"; }

void THtResponseHeaderInfo::ResetFields() {
  // The entity reset empties ContentType, so the default "text/html" has to be set again after it.
  THtEntityHeaderInfo::ResetFields();
  ContentType = "text/html";
  Location.clear();
  Allow.clear();
  Server.clear();
  ProxyAuthenticate.clear();
  WWWAuthenticate.clear();
}
