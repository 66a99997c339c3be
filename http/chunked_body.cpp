// SPDX-License-Identifier: MIT
// The chunked transfer coding of request bodies, decoded incrementally.
#include "http/chunked_body.h"

#include <algorithm>
#include <limits>

namespace {

// Value 0..15 of one hex digit in either letter case; -1 for any other byte, which every caller
// tests before using the value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t ChunkedBodyDecoder::feed(std::string_view input, THtStream& out) {
  size_t used = 0;
  // Chunk data is copied in runs; every other byte goes through step one at a time. The loop ends
  // when the input runs out or the state leaves Reading.
  while (used < input.size() && m_state == State::Reading) {
    if (m_step == Step::Data) {
      // As much of the chunk as this input holds: with m_left 10 and 4 unused bytes, 4 are written
      // and m_left becomes 6.
      const auto n =
          static_cast<size_t>(std::min<int64_t>(m_left, static_cast<int64_t>(input.size() - used)));
      out.Write(input.data() + used, static_cast<int64_t>(n));
      used += n;
      m_left -= static_cast<int64_t>(n);
      m_body += static_cast<int64_t>(n);
      if (m_left == 0) m_step = Step::DataCr;
      continue;
    }
    // step may already have set TooLarge or Done, so only a plain syntax fault turns into
    // Malformed.
    if (!step(input[used++]) && m_state == State::Reading) m_state = State::Malformed;
  }
  return used;
}

// Lines end in CR LF; a bare LF is taken as well (RFC 9112 section 2.2).
bool ChunkedBodyDecoder::step(char c) {
  switch (m_step) {
    case Step::SizeStart:
      if (hexValue(c) < 0) return false;
      m_size = hexValue(c);
      m_lineBytes = 1;
      m_step = Step::Size;
      return true;
    case Step::Size:
      if (hexValue(c) >= 0) {
        // Leading zeros are fine; a size past 63 bits cannot be honoured.
        if (m_size > (std::numeric_limits<int64_t>::max() >> 4)) {
          m_state = m_limit >= 0 ? State::TooLarge : State::Malformed;
          return false;
        }
        m_size = m_size * 16 + hexValue(c);
        return ++m_lineBytes <= kMaxLineBytes;
      }
      if (c == ';' || c == ' ' || c == '\t') {
        m_step = Step::Extension;
        return true;
      }
      // Any other byte in Size is malformed, while CR or LF end the size line just as they end an
      // extension.
      [[fallthrough]];
    case Step::Extension:
      if (c == '\r') {
        m_step = Step::SizeLf;
      } else if (c == '\n') {
        sizeLineDone();
      } else if (m_step != Step::Extension) {
        return false;
      }
      return ++m_lineBytes <= kMaxLineBytes;
    case Step::SizeLf:
      if (c != '\n') return false;
      sizeLineDone();
      return true;
    case Step::DataCr:
      if (c == '\r') {
        m_step = Step::DataLf;
        return true;
      }
      [[fallthrough]];
    case Step::DataLf:
      if (c != '\n') return false;
      m_step = Step::SizeStart;
      return true;
    case Step::TrailerStart:
      if (c == '\r') {
        m_step = Step::EndLf;
        return true;
      }
      if (c == '\n') {
        m_state = State::Done;
        return true;
      }
      // A trailer line starts; its first byte is counted by Trailer below.
      m_lineBytes = 0;
      m_step = Step::Trailer;
      [[fallthrough]];
    case Step::Trailer:
      if (c == '\n') m_step = Step::TrailerStart;
      // One bound per line and one for all trailer lines together, since m_trailerBytes is never
      // reset.
      return ++m_lineBytes <= kMaxLineBytes && ++m_trailerBytes <= kMaxTrailerBytes;
    case Step::EndLf:
      if (c != '\n') return false;
      m_state = State::Done;
      return true;
    // Data bytes are taken by feed and never reach this switch.
    case Step::Data: break;
  }
  return false;
}

void ChunkedBodyDecoder::sizeLineDone() {
  // A zero size marks the last chunk, and trailers follow.
  if (m_size == 0) {
    m_step = Step::TrailerStart;
    return;
  }
  // The sum counts against the bound before a byte of the chunk is taken.
  if (m_limit >= 0 && m_size > m_limit - m_body) {
    m_state = State::TooLarge;
    return;
  }
  m_left = m_size;
  m_step = Step::Data;
}
