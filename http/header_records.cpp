// SPDX-License-Identifier: MIT
// Reading the typed header fields from header lines and writing them back.
#include "http/header_records.h"

#include <array>
#include <optional>

#include "http/text_routines.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// A byte position of a "Range" value: digits only (RFC 7233 1*DIGIT), so a
// sign or a second range never turns into a number.
std::optional<std::int64_t> bytePosition(std::string_view text) {
  const std::string trimmed = wb::trimText(text);
  if (trimmed.empty() || trimmed.front() < '0' || trimmed.front() > '9') return std::nullopt;
  return wb::parseDecimal(trimmed);
}

}  // namespace

THtEntityHeaderInfo::THtEntityHeaderInfo() {
  HeaderLines.FoldWidth = 1024;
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
  HeaderLines.clear();
}

void THtEntityHeaderInfo::ResetFields() { resetEntityFields(); }

void THtEntityHeaderInfo::ParseHeaders() {
  enum { kConnection, kContentVersion, kContentEncoding, kContentLanguage, kContentType,
         kContentLength, kDate, kLastModified, kExpires, kPragma, kNames };
  static constexpr std::array<std::string_view, kNames> names = {
      "Connection", "Content-Version", "Content-Encoding", "Content-Language", "Content-Type",
      "Content-Length", "Date", "Last-Modified", "Expires", "Pragma"};
  std::array<std::int64_t, kNames> at{};
  HeaderLines.IndexesOfHeaders(names, at);
  const auto value = [&](int which) { return HeaderLines.LineValue(at[which]); };

  Connection = value(kConnection);
  ContentVersion = value(kContentVersion);
  ContentEncoding = value(kContentEncoding);
  ContentLanguage = value(kContentLanguage);
  ContentType = value(kContentType);

  const auto length = wb::parseDecimal(wb::trimText(value(kContentLength)));
  ContentLength = length && *length >= 0 ? *length : -1;

  Date = DateTextToLocal(value(kDate));
  LastModified = DateTextToLocal(value(kLastModified));

  const std::string expires = value(kExpires);
  const auto seconds = wb::parseDecimal(wb::trimText(expires));
  if (seconds && *seconds != -1) {
    Expires = wb::nowLocal() + static_cast<double>(*seconds) / kSecondsPerDay;
  } else {
    Expires = DateTextToLocal(expires);
  }

  Pragma = value(kPragma);
}

void THtEntityHeaderInfo::ComposeHeaders() {
  HeaderLines.clear();
  HeaderLines.reserve(12 + static_cast<std::size_t>(CustomHeaders.count()));
  // Each name once on a cleared list: nothing to look for before adding.
  HeaderLines.AddHeader("Connection", Connection);
  HeaderLines.AddHeader("Content-Version", ContentVersion);
  HeaderLines.AddHeader("Content-Encoding", ContentEncoding);
  HeaderLines.AddHeader("Content-Language", ContentLanguage);
  HeaderLines.AddHeader("Content-Type", ContentType);
  if (ContentLength >= 0) HeaderLines.AddHeader("Content-Length", std::to_string(ContentLength));
  HeaderLines.AddHeader("Cache-control", CacheControl);
  if (Date > 0) HeaderLines.AddHeader("Date", InternetDateText(Date));
  if (Expires > 0) HeaderLines.AddHeader("Expires", InternetDateText(Expires));
  if (LastModified > 0) {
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
  BasicAuthentication = false;
  THtEntityHeaderInfo::ResetFields();
}

void THtRequestHeaderInfo::ParseHeaders() {
  enum { kAccept, kAcceptCharset, kAcceptEncoding, kAcceptLanguage, kHost, kFrom, kReferer,
         kUserAgent, kRange, kNames };
  static constexpr std::array<std::string_view, kNames> names = {
      "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Host", "From",
      "Referer", "User-Agent", "Range"};
  std::array<std::int64_t, kNames> at{};
  HeaderLines.IndexesOfHeaders(names, at);
  const auto value = [&](int which) { return HeaderLines.LineValue(at[which]); };

  Accept = value(kAccept);
  AcceptCharSet = value(kAcceptCharset);
  AcceptEncoding = value(kAcceptEncoding);
  AcceptLanguage = value(kAcceptLanguage);
  Host = value(kHost);
  From = value(kFrom);
  Referer = value(kReferer);
  UserAgent = value(kUserAgent);

  // "bytes=first-last": the unit is not checked; a missing cut takes the
  // rest, so "bytes=100" reads as from 100 on.
  std::string range = value(kRange);
  if (!range.empty()) {
    TakeToken(range, "=");
    const bool hasDash = TextPos("-", range) > 0;
    const std::string startText = TakeToken(range, "-");
    const auto start = bytePosition(startText);
    const auto end = bytePosition(TakeToken(range, " "));
    if (hasDash && wb::trimText(startText).empty() && end) {
      ContentRangeStart = kSuffixRange;
      ContentRangeEnd = *end;
    } else {
      ContentRangeStart = start.value_or(0);
      ContentRangeEnd = end.value_or(0);
    }
  }

  THtEntityHeaderInfo::ParseHeaders();
}

THtResponseHeaderInfo::THtResponseHeaderInfo() { ContentType = "text/html"; }

void THtResponseHeaderInfo::ResetFields() {
  THtEntityHeaderInfo::ResetFields();
  ContentType = "text/html";
  Location.clear();
  Server.clear();
  ProxyAuthenticate.clear();
  WWWAuthenticate.clear();
}
