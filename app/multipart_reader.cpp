// SPDX-License-Identifier: MIT
// multipart/form-data, read incrementally with constant memory.
#include "app/multipart_reader.h"

#include <algorithm>

#include "http/text_routines.h"

namespace wb {

namespace {

constexpr std::string_view kBlanks = " \t";

// RFC 2046 section 5.1.1: bchars, plus the blank that may not come last.
bool isBoundaryChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// A quoted string starting at text[0] == '"': its value and the position
// after the closing quote (npos when it is not closed). "\" escapes only '"'
// and "\" (see the class comment).
std::string_view::size_type readQuoted(std::string_view text, std::string& value) {
  value.clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      value += text[++i];
      continue;
    }
    value += c;
  }
  return std::string_view::npos;
}

// Parameters of a header value after its first ";": calls onParameter(name,
// value) for each. False when a quoted value is not closed.
template <typename OnParameter>
bool forEachParameter(std::string_view text, OnParameter onParameter) {
  std::size_t pos = text.find(';');
  std::string value;
  while (pos != std::string_view::npos && pos < text.size()) {
    ++pos;  // past ";"
    const std::size_t equals = text.find_first_of("=;", pos);
    if (equals == std::string_view::npos || text[equals] == ';') {
      pos = equals;  // a parameter without a value: skipped
      continue;
    }
    const std::string_view name = trimView(text.substr(pos, equals - pos));
    std::size_t start = text.find_first_not_of(kBlanks, equals + 1);
    if (start == std::string_view::npos) start = text.size();
    if (start < text.size() && text[start] == '"') {
      const std::size_t end = readQuoted(text.substr(start), value);
      if (end == std::string_view::npos) return false;
      pos = text.find(';', start + end);
    } else {
      pos = text.find(';', start);
      value = trimView(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
    }
    onParameter(name, std::string_view(value));
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 5987 ext-value "UTF-8'language'percent-encoded"; nullopt for another
// charset or a bad escape.
std::optional<std::string> decodeExtValue(std::string_view text) {
  const std::size_t first = text.find('\'');
  if (first == std::string_view::npos || !sameText(text.substr(0, first), "UTF-8"))
    return std::nullopt;
  const std::size_t second = text.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = second + 1; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  const std::string_view type = trimView(contentType.substr(0, contentType.find(';')));
  if (!sameText(type, "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary;
  bool closed = forEachParameter(contentType, [&](std::string_view name, std::string_view value) {
    if (sameText(name, "boundary") && !boundary) boundary = std::string(value);
  });
  if (!closed || !boundary || boundary->empty() || boundary->size() > 70 ||
      boundary->back() == ' ' || !std::all_of(boundary->begin(), boundary->end(), isBoundaryChar))
    return std::nullopt;
  return boundary;
}

MultipartReader::MultipartReader(std::string_view boundary, MultipartSink& sink)
    : m_delimiter("\r\n--" + std::string(boundary)), m_sink(sink) {
  // The first delimiter may open the body: read it as if a CRLF came before.
  m_matched = m_carried = 2;
}

void MultipartReader::failWith(Error error) {
  m_state = State::Failed;
  m_error = error;
}

void MultipartReader::emit(std::string_view bytes) {
  if (m_phase == Phase::Data && !bytes.empty() && !m_sink.partData(bytes)) m_state = State::Stopped;
}

// Preamble and data: everything up to the next delimiter. A boundary holds
// no CR, so "\r" occurs in the delimiter only as its first byte, and after a
// mismatch a match can only start again at the current byte: the bytes
// matched so far are data (no Knuth-Morris-Pratt table is needed). Matched
// bytes are not kept: they are the delimiter's first m_matched bytes, of
// which the first m_carried came with earlier pieces.
std::size_t MultipartReader::scanForDelimiter(std::string_view bytes, std::size_t pos) {
  const std::size_t size = bytes.size();
  std::size_t runStart = pos;  // data of this piece not handed over yet
  std::size_t i = pos;
  while (i < size) {
    if (m_matched == 0) {
      i = bytes.find('\r', i);
      if (i == std::string_view::npos) {
        i = size;
        break;
      }
    }
    if (m_delimiter[m_matched] != bytes[i] && m_matched > 0) {
      // A false start: its carried bytes come first (bytes of this piece
      // before them are all part of the match, so none were skipped).
      emit(std::string_view(m_delimiter).substr(0, m_carried));
      if (m_state != State::Reading) return size;
      m_matched = m_carried = 0;
    }
    if (m_delimiter[m_matched] == bytes[i]) {
      ++m_matched;
      ++i;
      if (m_matched == m_delimiter.size()) {
        const std::size_t runEnd = i - (m_matched - m_carried);
        if (runEnd > runStart) emit(bytes.substr(runStart, runEnd - runStart));
        if (m_state == State::Reading && m_phase == Phase::Data && !m_sink.endPart())
          m_state = State::Stopped;
        m_matched = m_carried = 0;
        m_phase = Phase::AfterDelimiter;
        return i;
      }
    } else {
      ++i;
    }
  }
  const std::size_t runEnd = size - (m_matched - m_carried);
  if (runEnd > runStart) emit(bytes.substr(runStart, runEnd - runStart));
  m_carried = m_matched;
  return size;
}

// After "--boundary": "--" closes, else blanks and CRLF open a part.
void MultipartReader::readAfterDelimiter(char c) {
  switch (m_phase) {
    case Phase::AfterDelimiter:
      if (c == '-') {
        m_phase = Phase::Dash;
        return;
      }
      [[fallthrough]];
    case Phase::Padding:
      if (c == ' ' || c == '\t') {
        m_phase = Phase::Padding;
      } else if (c == '\r') {
        m_phase = Phase::DelimiterLf;
      } else {
        failWith(Error::BadDelimiter);
      }
      return;
    case Phase::Dash:
      if (c != '-') return failWith(Error::BadDelimiter);
      m_phase = Phase::Epilogue;
      m_state = State::Done;
      return;
    case Phase::DelimiterLf:
      if (c != '\n') return failWith(Error::BadDelimiter);
      m_phase = Phase::Headers;
      m_part = {};
      m_hasDisposition = false;
      m_headerBytes = 0;
      m_line.clear();
      return;
    default: return;
  }
}

std::size_t MultipartReader::readHeaders(std::string_view bytes, std::size_t pos) {
  const std::size_t end = bytes.find('\n', pos);
  const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
  m_headerBytes += stop - pos + (end == std::string_view::npos ? 0 : 1);
  if (m_headerBytes > kMaxHeaderBytes) {
    failWith(Error::HeaderTooLong);
    return bytes.size();
  }
  m_line.append(bytes.substr(pos, stop - pos));
  if (end == std::string_view::npos) return bytes.size();
  if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
  if (m_line.empty()) {
    startPart();
  } else {
    headerLine(m_line);
    m_line.clear();
  }
  return end + 1;
}

void MultipartReader::headerLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  // Folded lines (obsolete, RFC 7578 section 4.8 keeps them out) and
  // control bytes other than TAB have no place here.
  const bool control = std::any_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
  if (colon == std::string_view::npos || colon == 0 || control || line.front() == ' ' ||
      line.front() == '\t')
    return failWith(Error::BadHeader);
  const std::string_view name = trimView(line.substr(0, colon));
  const std::string_view value = trimView(line.substr(colon + 1));
  if (sameText(name, "Content-Type")) {
    m_part.contentType = value;
    return;
  }
  if (!sameText(name, "Content-Disposition")) return;
  if (!sameText(trimView(value.substr(0, value.find(';'))), "form-data"))
    return failWith(Error::NoDisposition);
  bool hasName = false, hasExtName = false;
  const bool closed = forEachParameter(value, [&](std::string_view key, std::string_view text) {
    if (sameText(key, "name")) {
      m_part.name = text;
      hasName = true;
    } else if (sameText(key, "filename")) {
      m_part.hasFileName = true;
      if (!hasExtName) m_part.fileName = text;
    } else if (sameText(key, "filename*")) {
      if (std::optional<std::string> decoded = decodeExtValue(text)) {
        m_part.hasFileName = hasExtName = true;
        m_part.fileName = std::move(*decoded);
      }
    }
  });
  if (!closed) return failWith(Error::BadHeader);
  m_hasDisposition = hasName;
}

void MultipartReader::startPart() {
  if (!m_hasDisposition) return failWith(Error::NoDisposition);
  m_phase = Phase::Data;
  m_matched = m_carried = 0;
  if (!m_sink.beginPart(m_part)) m_state = State::Stopped;
}

MultipartReader::State MultipartReader::feed(std::string_view bytes) {
  std::size_t pos = 0;
  while (m_state == State::Reading && pos < bytes.size()) {
    switch (m_phase) {
      case Phase::Preamble:
      case Phase::Data: pos = scanForDelimiter(bytes, pos); break;
      case Phase::Headers: pos = readHeaders(bytes, pos); break;
      default: readAfterDelimiter(bytes[pos++]); break;
    }
  }
  return m_state;
}

MultipartReader::State MultipartReader::finish() {
  if (m_state == State::Reading)
    failWith(m_phase == Phase::Preamble ? Error::NoDelimiter : Error::Truncated);
  return m_state;
}

}  // namespace wb
