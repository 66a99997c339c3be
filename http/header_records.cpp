// SPDX-License-Identifier: MIT
// Reading the typed header fields from header lines and writing them back.
#include "http/header_records.h"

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

void setIfNotEmpty(THtHeaderList& lines, std::string_view name, const std::string& value) {
  if (!value.empty()) lines.SetHeaderValue(name, value);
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
  Connection = HeaderLines.HeaderValue("Connection");
  ContentVersion = HeaderLines.HeaderValue("Content-Version");
  ContentEncoding = HeaderLines.HeaderValue("Content-Encoding");
  ContentLanguage = HeaderLines.HeaderValue("Content-Language");
  ContentType = HeaderLines.HeaderValue("Content-Type");

  const auto length = wb::parseDecimal(wb::trimText(HeaderLines.HeaderValue("Content-Length")));
  ContentLength = length && *length >= 0 ? *length : -1;

  Date = DateTextToLocal(HeaderLines.HeaderValue("Date"));
  LastModified = DateTextToLocal(HeaderLines.HeaderValue("Last-Modified"));

  const std::string expires = HeaderLines.HeaderValue("Expires");
  const auto seconds = wb::parseDecimal(wb::trimText(expires));
  if (seconds && *seconds != -1) {
    Expires = wb::nowLocal() + static_cast<double>(*seconds) / kSecondsPerDay;
  } else {
    Expires = DateTextToLocal(expires);
  }

  Pragma = HeaderLines.HeaderValue("Pragma");
}

void THtEntityHeaderInfo::ComposeHeaders() {
  HeaderLines.clear();
  HeaderLines.reserve(12 + static_cast<std::size_t>(CustomHeaders.count()));
  setIfNotEmpty(HeaderLines, "Connection", Connection);
  setIfNotEmpty(HeaderLines, "Content-Version", ContentVersion);
  setIfNotEmpty(HeaderLines, "Content-Encoding", ContentEncoding);
  setIfNotEmpty(HeaderLines, "Content-Language", ContentLanguage);
  setIfNotEmpty(HeaderLines, "Content-Type", ContentType);
  if (ContentLength >= 0) HeaderLines.SetHeaderValue("Content-Length", std::to_string(ContentLength));
  setIfNotEmpty(HeaderLines, "Cache-control", CacheControl);
  if (Date > 0) HeaderLines.SetHeaderValue("Date", InternetDateText(Date));
  if (Expires > 0) HeaderLines.SetHeaderValue("Expires", InternetDateText(Expires));
  if (LastModified > 0) {
    HeaderLines.SetHeaderValue("Last-Modified", HttpDateText(LastModified - UtcOffset()));
  }
  setIfNotEmpty(HeaderLines, "Pragma", Pragma);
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
  Accept = HeaderLines.HeaderValue("Accept");
  AcceptCharSet = HeaderLines.HeaderValue("Accept-Charset");
  AcceptEncoding = HeaderLines.HeaderValue("Accept-Encoding");
  AcceptLanguage = HeaderLines.HeaderValue("Accept-Language");
  Host = HeaderLines.HeaderValue("Host");
  From = HeaderLines.HeaderValue("From");
  Referer = HeaderLines.HeaderValue("Referer");
  UserAgent = HeaderLines.HeaderValue("User-Agent");

  // "bytes=first-last": the unit is not checked; a missing cut takes the
  // rest, so "bytes=100" reads as from 100 on.
  std::string range = HeaderLines.HeaderValue("Range");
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
