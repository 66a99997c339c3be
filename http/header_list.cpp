// SPDX-License-Identifier: MIT
// Header line access by name, unfolding and folding (RFC 7230 section 3.2.4
// obs-fold: a continuation line starts with a blank or a tab).
#include "http/header_list.h"

#include "http/text_routines.h"
#include "platform/code_page.h"

namespace {

constexpr std::string_view kFoldBreak = "\r\n ";
constexpr std::string_view kFoldChars = "\t ,";

// A value set into the list may carry a fold (CR LF blank/tab) but no other
// line break: a bare CR or LF would start a header line of its own.
void appendWithoutStrayLineBreaks(std::string& out, std::string_view value) {
  const std::size_t start = out.size();
  out.append(value);
  if (!wb::hasLineBreak(value)) return;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] != '\r' && out[i] != '\n') continue;
    const bool fold = out[i] == '\r' && i + 2 < out.size() && out[i + 1] == '\n' &&
                      (out[i + 2] == ' ' || out[i + 2] == '\t');
    if (fold)
      i += 2;
    else
      out[i] = ' ';
  }
}

}  // namespace

void THtHeaderList::insert(std::int64_t index, std::string line) {
  if (index < 0 || index > count()) index = count();
  m_lines.insert(m_lines.begin() + index, std::move(line));
}

void THtHeaderList::remove(std::int64_t index) {
  if (index >= 0 && index < count()) m_lines.erase(m_lines.begin() + index);
}

std::string THtHeaderList::text() const {
  std::string out;
  for (const auto& l : m_lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void THtHeaderList::setText(std::string_view text) {
  m_lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      m_lines.emplace_back(text.substr(start));
      break;
    }
    m_lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

bool THtHeaderList::isContinuation(std::int64_t index) const {
  if (index < 0 || index >= count()) return false;
  const std::string& l = line(index);
  return !l.empty() && (l[0] == ' ' || l[0] == '\t');
}

std::string_view THtHeaderList::separatorMark() const {
  std::string_view separator = NameSeparator;
  while (!separator.empty() && static_cast<unsigned char>(separator.back()) <= 32)
    separator.remove_suffix(1);
  return separator;
}

std::size_t THtHeaderList::nameLength(const std::string& line) const {
  const std::string_view separator = separatorMark();
  // Upper-casing cannot move a separator without letters: search the line
  // as it is.
  const std::int64_t pos = wb::hasAsciiLetter(separator) && !KeepNameCase
                               ? TextPos(separator, wb::upperAscii(line))
                               : TextPos(separator, line);
  return pos == 0 ? 0 : static_cast<std::size_t>(pos - 1);
}

bool THtHeaderList::comparesInPlace() const {
  const std::string_view separator = separatorMark();
  // The first occurrence of the separator ends a name. When its first byte
  // always starts a character, that occurrence is the first in bytes, so
  // lines compare in place whatever the name holds; without letters in the
  // separator, case cannot move it either.
  if (separator.empty()) return false;
  // Bytes below 0x40 (":", "=") start a character on every page; others ask
  // the page.
  const auto first = static_cast<unsigned char>(separator[0]);
  return (first < 0x40 || wb::alwaysStartsChar(wb::currentCodePage(), first)) &&
         !wb::hasAsciiLetter(separator);
}

THtHeaderList::NameMatch THtHeaderList::matchFor(std::string_view name) const {
  return {name, separatorMark(), !name.empty() && comparesInPlace()};
}

bool THtHeaderList::isNamed(std::int64_t index, const NameMatch& match) const {
  if (!match.direct) return wb::sameText(LineName(index), match.name);
  // In place, without copying the line (this runs for every line looked
  // through): the first occurrence of the separator ends the name. Most
  // lines fail the byte check, without a call.
  const std::string_view l = m_lines[static_cast<std::size_t>(index)];
  const std::size_t length = match.name.size();
  return l.size() > length && l[length] == match.separator.front() &&
         l.find(match.separator) == length && wb::sameText(l.substr(0, length), match.name);
}

std::string THtHeaderList::LineName(std::int64_t index) const {
  if (index < 0 || index >= count()) return {};
  const std::string& l = line(index);
  const std::string_view name = std::string_view(l).substr(0, nameLength(l));
  return KeepNameCase ? std::string(name) : wb::upperAscii(name);
}

std::string THtHeaderList::LineValue(std::int64_t index) const {
  if (index < 0 || index >= count()) return {};
  const std::string& l = line(index);
  const std::size_t valueStart = nameLength(l) + 1;
  const std::string_view own =
      valueStart < l.size() ? std::string_view(l).substr(valueStart) : std::string_view();
  if (!UnfoldValues || !isContinuation(index + 1)) return wb::trimText(own);
  std::string value(own);
  for (std::int64_t j = index + 1; isContinuation(j); ++j) {
    value = wb::trimText(value) + " " + wb::trimText(line(j));
  }
  return wb::trimText(value);
}

std::int64_t THtHeaderList::IndexOfHeader(std::string_view name) const {
  const NameMatch match = matchFor(name);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    if (isNamed(static_cast<std::int64_t>(i), match)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::string THtHeaderList::HeaderValue(std::string_view name) const {
  return LineValue(IndexOfHeader(name));
}

void THtHeaderList::IndexesOfHeaders(std::span<const std::string_view> names,
                                     std::span<std::int64_t> indexes) const {
  const bool inPlace = comparesInPlace();
  std::size_t left = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const bool alone = !inPlace || names[k].empty();
    indexes[k] = alone ? IndexOfHeader(names[k]) : -1;
    if (!alone) ++left;
  }
  // A line's name is what precedes the first occurrence of the separator:
  // one search per line serves every name.
  const std::string_view separator = separatorMark();
  for (std::size_t i = 0; i < m_lines.size() && left > 0; ++i) {
    const std::string_view l = m_lines[i];
    const std::size_t length = l.find(separator);
    if (length == std::string_view::npos || length == 0) continue;
    const std::string_view lineName = l.substr(0, length);
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (indexes[k] < 0 && names[k].size() == length && wb::sameText(lineName, names[k])) {
        indexes[k] = static_cast<std::int64_t>(i);
        --left;
      }
    }
  }
}

void THtHeaderList::SetHeaderValue(std::string_view name, std::string_view value) {
  const std::int64_t i = IndexOfHeader(name);
  if (!value.empty()) {
    if (i == -1) {
      AddHeader(name, value);
    } else {
      putHeaderLine(i, name, value);
    }
  } else if (i != -1) {
    if (FoldOnSet) RemoveContinuationLines(i);
    remove(i);
  }
}

void THtHeaderList::AddHeader(std::string_view name, std::string_view value) {
  if (value.empty()) return;
  add({});
  putHeaderLine(count() - 1, name, value);
}

void THtHeaderList::putHeaderLine(std::int64_t index, std::string_view name,
                                  std::string_view value) {
  std::string newLine;
  newLine.reserve(name.size() + NameSeparator.size() + value.size());
  newLine.append(name).append(NameSeparator);
  appendWithoutStrayLineBreaks(newLine, value);
  if (!FoldOnSet) {
    setLine(index, std::move(newLine));
    return;
  }
  RemoveContinuationLines(index);
  if (fitsOneLine(newLine)) {
    while (!newLine.empty() && static_cast<unsigned char>(newLine.back()) <= 32) newLine.pop_back();
    setLine(index, std::move(newLine));
  } else {
    PutFolded(newLine, index);
  }
}

void THtHeaderList::CollectValues(std::string_view name, std::vector<std::string>* dest) const {
  if (!dest) return;
  const NameMatch match = matchFor(name);
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    if (isNamed(index, match)) dest->push_back(LineValue(index));
  }
}

void THtHeaderList::RemoveContinuationLines(std::int64_t index) {
  while (isContinuation(index + 1)) remove(index + 1);
}

bool THtHeaderList::fitsOneLine(std::string_view text) const {
  // Shorter than the fold width, no column can exceed it, and without a line
  // break there is no fold to keep.
  return static_cast<std::int64_t>(text.size()) < FoldWidth && !wb::hasLineBreak(text);
}

std::vector<std::string> THtHeaderList::BreakLongLine(std::string_view text) const {
  if (fitsOneLine(text)) return {wb::trimRight(text)};
  const std::string wrapped = WrapHeaderText(text, kFoldBreak, kFoldChars, FoldWidth);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = wrapped.find("\r\n", start);
    std::string piece = wb::trimRight(std::string_view(wrapped).substr(start, end - start));
    // A piece of blanks only would become an empty line, which ends a header
    // block on the wire.
    if (pieces.empty() || !piece.empty()) pieces.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return pieces;
}

void THtHeaderList::PutFolded(std::string_view text, std::int64_t index) {
  if (fitsOneLine(text)) {
    setLine(index, wb::trimRight(text));
    return;
  }
  std::vector<std::string> pieces = BreakLongLine(text);
  setLine(index, std::move(pieces.back()));
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    insert(index + static_cast<std::int64_t>(k), std::move(pieces[k]));
  }
}

std::string WrapHeaderText(std::string_view text, std::string_view breakStr,
                           std::string_view breakChars, std::int64_t width) {
  // Positions are 1-based; at(p) is the byte at position p.
  const auto len = static_cast<std::int64_t>(text.size());
  const auto at = [&](std::int64_t p) { return text[static_cast<std::size_t>(p - 1)]; };
  const auto copy = [&](std::int64_t from, std::int64_t count) {
    if (from > len || count <= 0) return std::string_view();
    return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
  };
  const auto isBreakChar = [&](char c) { return breakChars.find(c) != std::string_view::npos; };
  const wb::CodePage& page = wb::currentCodePage();

  std::string result;
  std::int64_t pos = 1, col = 1, lineStart = 1, breakPos = 0;
  bool inQuotes = false, existingBreak = false;
  while (pos <= len) {
    const char c = at(pos);
    if (wb::isLeadByte(page, static_cast<unsigned char>(c))) {
      // Keep the whole character together.
      const auto extra = static_cast<std::int64_t>(
          wb::charLength(page, text, static_cast<std::size_t>(pos - 1)) - 1);
      pos += extra;
      col += extra;
    } else if (!breakStr.empty() && c == breakStr[0]) {
      if (!inQuotes) {
        const auto breakLen = static_cast<std::int64_t>(breakStr.size());
        existingBreak = wb::sameText(copy(pos, breakLen), breakStr);
        if (existingBreak) {
          pos += static_cast<std::int64_t>(breakStr.size()) - 1;
          breakPos = pos;
        }
      }
    } else if (isBreakChar(c)) {
      if (!inQuotes) breakPos = pos;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
    ++pos;
    ++col;
    if (inQuotes || !(existingBreak || (col > width && breakPos > lineStart))) continue;

    col = pos - breakPos;
    result += copy(lineStart, breakPos - lineStart + 1);
    if (c != '"') {
      while (pos <= len && (isBreakChar(at(pos)) || at(pos) == '\r' || at(pos) == '\n')) ++pos;
    }
    if (!existingBreak && pos < len) result += breakStr;
    ++breakPos;
    lineStart = breakPos;
    existingBreak = false;
  }
  result += copy(lineStart, len - lineStart + 1);
  return result;
}
