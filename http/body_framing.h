// SPDX-License-Identifier: MIT
// How a request's body is framed (RFC 9112 section 6.3), read from its
// "Transfer-Encoding" and "Content-Length" lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/header_list.h"

enum class BodyFraming {
  Empty,          // neither a length nor chunked: no body
  Length,         // "Content-Length" bytes
  Chunked,        // the chunked coding up to its last chunk
  Unframable,     // 400, then close: no way to tell where the body ends
  UnknownCoding,  // 501, then close: chunked over a coding not understood
};

struct RequestFraming {
  BodyFraming kind = BodyFraming::Empty;
  int64_t length = 0;       // for Length
  bool closeAfter = false;  // the connection cannot carry another request
};

// The framing of a request with header lines `lines` and protocol word
// `version`. "Transfer-Encoding" decides when present: its last coding must
// be "chunked" (else Unframable), no other may be named (else
// UnknownCoding); together with "Content-Length", or in HTTP/1.0, the
// connection is closed after the answer (RFC 9112 6.1). Otherwise every
// "Content-Length" value (lines and comma lists) must be the same decimal
// number, else Unframable. Any thread.
RequestFraming requestFraming(const THtHeaderList& lines, std::string_view version);
