// SPDX-License-Identifier: MIT
// ChunkedBodyDecoder: a request body in the chunked transfer coding (RFC 9112
// section 7.1), decoded piece by piece as its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/stream.h"

// Decodes one chunked body. Chunk extensions and trailer lines are read and
// dropped. Belongs to the one connection thread that reads the body.
class ChunkedBodyDecoder {
 public:
  enum class State {
    Reading,    // more bytes are needed
    Done,       // the last chunk and the trailer section are in
    Malformed,  // not the chunked syntax; the body cannot be framed
    TooLarge,   // the chunk sizes add up to more than the limit
  };
  // A chunk-size line or a trailer line longer than this is malformed, as
  // are trailers longer than kMaxTrailerBytes in all.
  static constexpr int64_t kMaxLineBytes = 16384;
  static constexpr int64_t kMaxTrailerBytes = 64 * 1024;

  // `limit`: the largest decoded body in bytes; < 0 for no limit.
  explicit ChunkedBodyDecoder(int64_t limit) : m_limit(limit) {}

  // Decodes from `input`, writing the body bytes to `out`, and returns how
  // many bytes of `input` it used. It stops after the end of the body (the
  // bytes after it belong to what follows) and at the first fault; once the
  // state is not Reading, it uses nothing more. A size that would pass the
  // limit is found before any byte of its chunk is written.
  size_t feed(std::string_view input, THtStream& out);

  State state() const { return m_state; }
  // Body bytes decoded so far.
  int64_t bodySize() const { return m_body; }

 private:
  enum class Step {
    SizeStart,  // the first hex digit of a chunk size
    Size,       // more hex digits
    Extension,  // a chunk extension, dropped
    SizeLf,     // the LF after the CR of a size line
    Data,       // chunk data
    DataCr,     // the line end after chunk data
    DataLf,
    TrailerStart,  // a trailer line, or the empty line that ends the body
    Trailer,       // a trailer line, dropped
    EndLf,         // the LF of the final empty line
  };

  // Handles one byte of a step other than Data; false when it is malformed.
  bool step(char c);
  // The size line is complete: on to the chunk's data or the trailers.
  void sizeLineDone();

  int64_t m_limit;
  State m_state = State::Reading;
  Step m_step = Step::SizeStart;
  int64_t m_size = 0;  // the chunk size being read
  int64_t m_left = 0;  // bytes of the current chunk still to come
  int64_t m_body = 0;
  int64_t m_lineBytes = 0;
  int64_t m_trailerBytes = 0;
};
