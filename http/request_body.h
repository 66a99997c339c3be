// SPDX-License-Identifier: MIT
// A request body left on the connection for the handler to read as it
// comes, so that a body of any size passes through constant memory.
#pragma once

#include <cstdint>

#include "platform/stream.h"

// The body of one request, in the framing its header lines gave it (a
// length, or the chunked coding). The handler reads it at most once, or not
// at all: a body left unread, wholly or in part, ends the connection after
// the answer (a lingering close, so the client still reads the answer).
// Belongs to the connection thread that runs the request.
class THtRequestBody {
 public:
  virtual ~THtRequestBody() = default;
  // The length its "Content-Length" gave, -1 for a chunked body.
  virtual int64_t DeclaredLength() const = 0;
  // Sends "100 Continue" when the client waits for it, then writes the
  // whole body into sink piece by piece and returns its length. Throws what
  // the connection throws (a time-out, a peer that left), what sink.Write
  // throws, and, for a malformed chunked body, EHtHTTPBadFraming after the
  // engine has answered 400 and ended the connection. After a throw the
  // body stays incomplete.
  virtual int64_t ReadInto(THtStream& sink) = 0;
  // Whether the whole body has been read.
  virtual bool Complete() const = 0;
};
