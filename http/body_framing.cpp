// SPDX-License-Identifier: MIT
// The framing of a request body from its header lines.
#include "http/body_framing.h"

#include <string>
#include <vector>

#include "http/text_routines.h"

namespace {

// Calls `each` with every trimmed, non-empty element of the comma lists in
// `values` (RFC 9110 section 5.6.1); stops when it returns false.
template <class F>
bool forEachElement(const std::vector<std::string>& values, F&& each) {
  for (const std::string& value : values) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view element = wb::trimView(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (!element.empty() && !each(element)) return false;
    }
  }
  return true;
}

// A decimal number of at most 18 digits (no overflow), or -1.
int64_t decimalLength(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

RequestFraming requestFraming(const THtHeaderList& lines, std::string_view version) {
  RequestFraming framing;
  std::vector<std::string> values;
  lines.CollectValues("transfer-encoding", &values);
  std::vector<std::string> lengths;
  lines.CollectValues("content-length", &lengths);

  int chunked = 0;
  bool other = false;
  bool lastChunked = false;
  forEachElement(values, [&](std::string_view element) {
    // A coding's parameters (";q=...") do not change which coding it is.
    const std::string_view coding = wb::trimView(element.substr(0, element.find(';')));
    lastChunked = wb::sameText(coding, "chunked");
    if (lastChunked)
      ++chunked;
    else
      other = true;
    return true;
  });
  if (chunked > 0 || other) {
    // The body ends where the chunked coding says, so it must be last and
    // applied once (RFC 9112 section 6.3, rule 4).
    framing.closeAfter = true;
    if (!lastChunked || chunked > 1) {
      framing.kind = BodyFraming::Unframable;
    } else if (other) {
      framing.kind = BodyFraming::UnknownCoding;  // RFC 9112 section 6.1
    } else {
      framing.kind = BodyFraming::Chunked;
      // With a length beside it the message may be an attempt at smuggling;
      // an HTTP/1.0 peer may not know chunked at all (RFC 9112 6.1).
      framing.closeAfter = !lengths.empty() || version == "HTTP/1.0";
    }
    return framing;
  }

  int64_t length = -1;
  const bool agreed = forEachElement(lengths, [&](std::string_view element) {
    const int64_t value = decimalLength(element);
    if (value < 0 || (length >= 0 && value != length)) return false;
    length = value;
    return true;
  });
  if (!agreed || (!lengths.empty() && length < 0)) {
    framing.kind = BodyFraming::Unframable;  // RFC 9112 section 6.3, rule 5
    framing.closeAfter = true;
  } else if (length >= 0) {
    framing.kind = BodyFraming::Length;
    framing.length = length;
  }
  return framing;
}
