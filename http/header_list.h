// SPDX-License-Identifier: MIT
// THtHeaderList: the header lines of one HTTP message with case-insensitive
// access by name, unfolding of continuation lines and folding of long lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Ordered raw lines "Name: value"; duplicates allowed, insertion order kept.
// Line indexes are 0-based. A line's name is the text before the first
// occurrence of NameSeparator right-trimmed (":"), untrimmed; a line without
// it has an empty name. A continuation line is a non-empty line starting with
// a blank or a tab; it belongs to the nearest line above that is not one.
// A list belongs to one record on one thread; no locking.
class THtHeaderList {
 public:
  std::string NameSeparator = ": ";
  bool KeepNameCase = false;  // false: LineName upper-cases the name
  bool UnfoldValues = true;   // LineValue joins the continuation lines
  bool FoldOnSet = true;      // SetHeaderValue folds the new line
  std::int32_t FoldWidth = 78;

  // Plain list operations.
  void clear() { m_lines.clear(); }
  void reserve(std::size_t lines) { m_lines.reserve(lines); }
  void add(std::string line) { m_lines.push_back(std::move(line)); }
  // Replaces all lines by `lines`, taken over as they are.
  void assignLines(std::vector<std::string> lines) { m_lines = std::move(lines); }
  void insert(std::int64_t index, std::string line);  // 0 <= index <= count()
  void remove(std::int64_t index);                    // ignores a bad index
  std::int64_t count() const { return static_cast<std::int64_t>(m_lines.size()); }
  // The line at index; std::out_of_range outside the list.
  const std::string& line(std::int64_t index) const {
    return m_lines.at(static_cast<std::size_t>(index));
  }
  void setLine(std::int64_t index, std::string line) {
    m_lines.at(static_cast<std::size_t>(index)) = std::move(line);
  }
  const std::vector<std::string>& lines() const { return m_lines; }
  // Every line followed by CR LF.
  std::string text() const;
  // Replaces all lines by the lines of text, split at CR LF, CR or LF; a
  // final line break does not start another line.
  void setText(std::string_view text);

  // The name of line index, upper-cased (a..z only) unless KeepNameCase;
  // empty for an index outside the list.
  std::string LineName(std::int64_t index) const;
  // The value of line index (after the name and the one separator character
  // after it), with its continuation lines joined by single blanks when
  // UnfoldValues, trimmed; empty for an index outside the list.
  std::string LineValue(std::int64_t index) const;
  // Index of the first line whose name equals name ignoring case, or -1.
  std::int64_t IndexOfHeader(std::string_view name) const;
  // indexes[k] = IndexOfHeader(names[k]) for every k, in one pass over the
  // lines (a record reads a few dozen names from a handful of lines).
  // indexes must be as long as names.
  void IndexesOfHeaders(std::span<const std::string_view> names,
                        std::span<std::int64_t> indexes) const;
  // LineValue of IndexOfHeader(name); empty when there is no such line.
  std::string HeaderValue(std::string_view name) const;
  // Replaces the first line named name by "name" NameSeparator "value"
  // (appends one when there is none); an empty value deletes that line.
  // With FoldOnSet the old continuation lines go and the new line is folded.
  void SetHeaderValue(std::string_view name, std::string_view value);
  // What SetHeaderValue does for a name the list does not hold, without
  // looking: for composing a list from distinct names.
  void AddHeader(std::string_view name, std::string_view value);
  // Appends to dest (when not null) the LineValue of every line named name,
  // in list order.
  void CollectValues(std::string_view name, std::vector<std::string>* dest) const;
  // Deletes the continuation lines directly below line index.
  void RemoveContinuationLines(std::int64_t index);
  // text folded at FoldWidth into pieces: the first is the line itself,
  // every later one starts with a blank; each piece right-trimmed, and
  // pieces left empty by that are dropped.
  std::vector<std::string> BreakLongLine(std::string_view text) const;
  // Puts the pieces of BreakLongLine(text) at index (which must exist),
  // replacing that line and inserting the rest after it, in order.
  void PutFolded(std::string_view text, std::int64_t index);

 private:
  bool isContinuation(std::int64_t index) const;
  // NameSeparator without its trailing blanks: what ends a name.
  std::string_view separatorMark() const;
  // Length of the name of `line` (0 without a separator).
  std::size_t nameLength(const std::string& line) const;
  // A name to look for, with what is known of it before the lines are seen.
  struct NameMatch {
    std::string_view name;
    std::string_view separator;  // separatorMark()
    bool direct;                 // lines can be compared without copies
  };
  NameMatch matchFor(std::string_view name) const;
  // Whether names can be compared within the lines, without copies.
  bool comparesInPlace() const;
  // Whether line index is named match.name, ignoring case.
  bool isNamed(std::int64_t index, const NameMatch& match) const;
  // Makes line index "name" NameSeparator "value", folded with FoldOnSet.
  void putHeaderLine(std::int64_t index, std::string_view name, std::string_view value);
  // Whether BreakLongLine(text) is text right-trimmed, one piece.
  bool fitsOneLine(std::string_view text) const;

  std::vector<std::string> m_lines;
};

// Inserts breakStr into text where it exceeds width columns, after the last
// of breakChars seen; a breakStr already in the text stays a break, text in
// double quotes is never broken, and a multi-byte character of the system
// code page is never split. Thread-safe.
std::string WrapHeaderText(std::string_view text, std::string_view breakStr,
                           std::string_view breakChars, std::int64_t width);
