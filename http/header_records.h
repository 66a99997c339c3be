// SPDX-License-Identifier: MIT
// Typed header records: the entity, request and response header fields over
// their raw THtHeaderList, and the request record handed to the handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "http/body_memory.h"
#include "http/cookies.h"
#include "http/date_time.h"
#include "http/header_list.h"
#include "http/request_body.h"

// What requests and responses share. A record belongs to the one connection
// thread serving its exchange; nothing here locks.
class THtEntityHeaderInfo {
 public:
  // A request "Range: bytes=-N" (the last N bytes) is held as
  // ContentRangeStart == kSuffixRange and ContentRangeEnd == N, so that it
  // stays apart from "bytes=0-N". Start 0 with end 0 means no range.
  static constexpr std::int64_t kSuffixRange = -1;

  THtEntityHeaderInfo();
  virtual ~THtEntityHeaderInfo() = default;
  THtEntityHeaderInfo(const THtEntityHeaderInfo&) = delete;
  THtEntityHeaderInfo& operator=(const THtEntityHeaderInfo&) = delete;

  // Fills the fields from HeaderLines. Absent headers give empty texts; a
  // "Content-Length" that is not a whole number of 0 or more gives -1;
  // unreadable dates give 0; an integer "Expires" N counts N seconds from
  // now. May throw EHtFailedToRetreiveTimeZoneInfo for a date header.
  virtual void ParseHeaders();
  // Empties HeaderLines and writes, each only when set and in this order:
  // Connection, Content-Version, Content-Encoding, Content-Language,
  // Content-Type, Content-Length, Cache-control, Date, Expires,
  // Last-Modified (LastModifiedUtc, else LastModified turned into UTC with
  // today's offset), Pragma; then the lines of CustomHeaders.
  virtual void ComposeHeaders();
  // Back to the defaults: texts empty, lengths -1, ranges 0, dates 0,
  // HeaderLines empty. CacheControl, Pragma and CustomHeaders are kept.
  virtual void ResetFields();

  // Whether a length is known: ContentLength is 0 or more.
  bool HasContentLength() const { return ContentLength >= 0; }

  std::string CacheControl;
  THtHeaderList HeaderLines;  // the raw lines; FoldWidth 1024
  std::string Connection;
  std::string ContentEncoding;
  std::string ContentLanguage;
  std::int64_t ContentLength = -1;  // -1: no length given
  std::int64_t ContentRangeEnd = 0;
  std::int64_t ContentRangeStart = 0;
  // The size of the whole representation a range is taken from; -1 when
  // unknown. A response composes "Content-Range" only when it is known.
  std::int64_t ContentRangeTotal = -1;
  std::string ContentType;
  std::string ContentVersion;
  THtHeaderList CustomHeaders;  // extra lines, composed after all others
  TDateTime Date = 0;
  TDateTime Expires = 0;
  TDateTime LastModified = 0;  // local time; 0: none
  // The same as UTC; when set it is what "Last-Modified" says. A file's time
  // belongs here (wb::FileFacts::modifiedUtc): local time of a date in the
  // other daylight-saving season would come back an hour off.
  TDateTime LastModifiedUtc = 0;
  std::string Pragma;

 protected:
  // The field values of the entity part alone (the constructor's share).
  void resetEntityFields();
};

// The request header fields.
class THtRequestHeaderInfo : public THtEntityHeaderInfo {
 public:
  // Reads Accept, Accept-Charset, Accept-Encoding, Accept-Language, Host,
  // From, Referer, User-Agent and If-Range (empty when absent), then a
  // non-empty "Range" (see kSuffixRange; numbers that are not plain digits
  // read as 0; only the first range of a list counts; a unit other than
  // "bytes", in any letter case, leaves the fields at 0 as no range would),
  // then the entity part.
  void ParseHeaders() override;
  void ResetFields() override;

  std::string Accept;
  std::string AcceptCharSet;
  std::string AcceptEncoding;
  std::string AcceptLanguage;
  std::string From;
  std::string Password;
  std::string Referer;
  std::string UserAgent;
  std::string Username;
  std::string Host;
  std::string IfRange;  // the "If-Range" value as sent (wb::ifRangeHolds)
  bool BasicAuthentication = false;
  std::string ProxyConnection;
};

// The response header fields.
class THtResponseHeaderInfo : public THtEntityHeaderInfo {
 public:
  THtResponseHeaderInfo();
  // The entity part, then ContentType "text/html" and Location, Allow,
  // Server, ProxyAuthenticate and WWWAuthenticate emptied.
  void ResetFields() override;

  std::string Location;
  // The methods the target takes, for a 405 (RFC 9110 section 10.2.1):
  // "GET, HEAD". Empty: no such line.
  std::string Allow;
  std::string Server;
  std::string ProxyConnection;
  THtHeaderList ProxyAuthenticate;
  THtHeaderList WWWAuthenticate;
};

// The request record of one exchange, filled by the request cycle and read
// by the handlers.
class THtHTTPRequestInfo : public THtRequestHeaderInfo {
 public:
  THtHTTPRequestInfo() = default;

  bool HasAuthorization = false;
  THtServerCookies ReceivedCookies;
  std::vector<std::string> DecodedParams;
  std::unique_ptr<THtStream> RequestBody;  // may be absent
  // The body, when the server's OnStreamBody left it for the handler to
  // read; absent otherwise (then any body was read into FormText).
  THtRequestBody* Body = nullptr;
  std::string RequestLine;
  std::string ClientIP;
  std::string RequestPath;
  std::string RequestMethod;
  std::string RequestVersion;
  std::string BasicUser;
  std::string BasicPassword;
  std::string ParamText;
  std::string QueryText;
  std::string FormText;
  // The share of the server's body budget that FormText and ParamText hold.
  BodyLease BodyMemory;
};
