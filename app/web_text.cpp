// SPDX-License-Identifier: MIT
// Escaping of names and paths for HTML pages, links and the Location header.
#include "app/web_text.h"

#include <optional>
#include <vector>

#include "platform/code_page.h"

namespace wb {
namespace {

bool isPathByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

bool isQueryByte(unsigned char c) {
  // Space, control bytes, DEL and every byte from 0x80 up are encoded, so a UTF-8 lead byte such
  // as 0xE4 becomes %E4.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return false;
    default: return true;
  }
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view text) {
  // plainFrom starts the current run of bytes that need no reference; for "a<b" the loop appends
  // "a" then "&lt;", and the tail adds "b".
  size_t plainFrom = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* reference = nullptr;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      case '\'': reference = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(plainFrom, i - plainFrom));
    out.append(reference);
    plainFrom = i + 1;
  }
  out.append(text.substr(plainFrom));
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  // Escaping only lengthens text, so the input size is a lower bound for the result.
  out.reserve(text.size());
  appendHtmlEscaped(out, text);
  return out;
}

void appendPercentEncodedPath(std::string& out, std::string_view path) {
  // Runs of plain bytes are appended whole (a listing encodes every name).
  size_t plainFrom = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (isPathByte(c)) continue;
    out.append(path.substr(plainFrom, i - plainFrom));
    appendPercentByte(out, c);
    plainFrom = i + 1;
  }
  out.append(path.substr(plainFrom));
}

std::string percentEncodedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  appendPercentEncodedPath(out, path);
  return out;
}

std::string percentEncodedQuery(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  // Each byte is judged alone, so an existing "%XX" triple passes unchanged.
  for (char ch : query) {
    const auto c = static_cast<unsigned char>(ch);
    if (isQueryByte(c)) {
      out += ch;
    } else {
      appendPercentByte(out, c);
    }
  }
  return out;
}

namespace {

void appendDisplaySegment(std::string& out, std::string_view segment, const CodePage& page) {
  // The loop below takes these offsets as ascending, appending the valid bytes between them.
  const std::vector<std::size_t> invalid = invalidByteOffsets(page, segment);
  if (invalid.empty()) {
    out.append(segment);
    return;
  }
  if (page.kind == CodePageKind::Utf8) {
    // When the GB18030 reading fails too, the segment falls through to per-byte percent encoding.
    if (const std::optional<std::string> read = gb18030ToUtf8(segment)) {
      out.append(*read);
      return;
    }
  }
  // A segment of "a", byte 0xFF, "b" with offsets {1} yields "a%FFb".
  std::size_t from = 0;
  for (const std::size_t at : invalid) {
    out.append(segment.substr(from, at - from));
    appendPercentByte(out, static_cast<unsigned char>(segment[at]));
    from = at + 1;
  }
  out.append(segment.substr(from));
}

}  // namespace

std::string displayName(std::string_view name, const CodePage& page) {
  std::string out;
  out.reserve(name.size());
  // When no slash is left, slash is npos and substr clamps to the end, so the last segment is
  // taken whole; "x/y" gives segments "x" and "y", and a trailing slash gives an empty last
  // segment that adds nothing.
  for (std::size_t from = 0;;) {
    const std::size_t slash = name.find('/', from);
    appendDisplaySegment(out, name.substr(from, slash - from), page);
    if (slash == std::string_view::npos) break;
    out += '/';
    from = slash + 1;
  }
  return out;
}

std::string displayName(std::string_view name) { return displayName(name, currentCodePage()); }

void appendHtmlDisplayName(std::string& out, std::string_view name, const CodePage& page) {
  // Names valid in the page, nearly all, are escaped in place.
  if (invalidByteOffsets(page, name).empty()) {
    appendHtmlEscaped(out, name);
  } else {
    appendHtmlEscaped(out, displayName(name, page));
  }
}

void appendPercentByte(std::string& out, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += '%';
  // The high nibble picks the first digit and the low one the second: 0x3F gives "%3F".
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

}  // namespace wb
