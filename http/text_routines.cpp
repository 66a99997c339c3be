// SPDX-License-Identifier: MIT
// Searching, token taking, trimming and case folding of byte texts.
#include "http/text_routines.h"

#include <algorithm>
#include <charconv>

#include "platform/code_page.h"

namespace {

// Plain ASCII case mapping. Every byte outside the two letter ranges, including all bytes above
// 127, passes unchanged, so multi-byte characters are never altered.
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ignoring ASCII case. The caller must keep pos + sub.size() within text, because text is
// indexed without bounds checks.
bool sameTextAt(std::string_view text, std::size_t pos, std::string_view sub) {
  for (std::size_t i = 0; i < sub.size(); ++i) {
    if (upperChar(text[pos + i]) != upperChar(sub[i])) return false;
  }
  return true;
}

// Calls visit(pos) for each position where a character starts: every byte
// on a single-byte page, only character starts on a multi-byte one. Stops
// when visit returns false.
template <typename Visit>
void forEachCharStart(std::string_view text, Visit visit) {
  const wb::CodePage& page = wb::currentCodePage();
  const bool multi = wb::isMultiByte(page);
  for (std::size_t pos = 0; pos < text.size();) {
    if (!visit(pos)) return;
    // Advances by the byte length of the character at pos, so matches are tried only where a
    // character begins.
    pos += multi ? wb::charLength(page, text, pos) : 1;
  }
}

// NUL, control bytes and space (32) count as blank. Bytes above 127 do not, because of the
// unsigned cast.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Returns a 1-based position, or 0 when sub is empty, longer than text or absent. For example,
// TextPos("lo", "hello") gives 4.
std::int64_t TextPos(std::string_view sub, std::string_view text) {
  if (sub.empty() || sub.size() > text.size()) return 0;
  // If sub's first byte can only begin a character, every raw byte match is aligned, so a plain
  // find suffices. Otherwise only character starts are tried, which skips hits inside a multi-byte
  // character.
  if (wb::alwaysStartsChar(wb::currentCodePage(), static_cast<unsigned char>(sub[0]))) {
    const std::size_t at = text.find(sub);
    return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
  }
  std::int64_t found = 0;
  forEachCharStart(text, [&](std::size_t pos) {
    if (pos + sub.size() > text.size()) return false;
    if (text.compare(pos, sub.size(), sub) == 0) {
      found = static_cast<std::int64_t>(pos) + 1;
      return false;
    }
    return true;
  });
  return found;
}

// Returns the text before the first delimiter. With deleteToken, the token and the delimiter are
// removed from input; when there is no delimiter, the whole input is returned and input is
// emptied. For example, "a, b" split at ", " gives "a" and leaves "b".
std::string TakeToken(std::string& input, std::string_view delimiter, bool deleteToken) {
  std::int64_t pos = 0;
  // A single NUL delimiter is located with a plain byte find, whatever the code page.
  if (delimiter == std::string_view("\0", 1)) {
    const std::size_t at = input.find('\0');
    pos = at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1;
  } else {
    pos = TextPos(delimiter, input);
  }
  if (pos == 0) {
    std::string token = input;
    if (deleteToken) input.clear();
    return token;
  }
  const auto at = static_cast<std::size_t>(pos - 1);
  std::string token = input.substr(0, at);
  if (deleteToken) input.erase(0, at + delimiter.size());
  return token;
}

// Returns the 1-based position of the last match at or before position start, ignoring ASCII case.
// A negative start means the whole text, and a start of 0 gives 0.
std::int64_t LastPosOf(std::string_view sub, std::string_view text, std::int64_t start) {
  if (sub.empty() || start == 0) return 0;
  const std::size_t limit = start < 0 ? text.size() : static_cast<std::size_t>(start);
  if (!wb::hasAsciiLetter(sub) &&
      wb::alwaysStartsChar(wb::currentCodePage(), static_cast<unsigned char>(sub[0]))) {
    // Case cannot matter and every occurrence starts a character.
    if (sub.size() > text.size() || limit == 0) return 0;
    // The highest allowed index is limit - 1, clamped so that sub still fits. For example,
    // "abcabc" with "bc" and start -1 searches from min(5, 4) = 4 and returns 5.
    const std::size_t at = text.rfind(sub, std::min(limit - 1, text.size() - sub.size()));
    return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
  }
  std::int64_t found = 0;
  forEachCharStart(text, [&](std::size_t pos) {
    // The scan runs forward and overwrites found on each hit, so the rightmost match within limit
    // wins.
    if (pos + 1 > limit || pos + sub.size() > text.size()) return false;
    if (sameTextAt(text, pos, sub)) found = static_cast<std::int64_t>(pos) + 1;
    return true;
  });
  return found;
}

// The first match wins among duplicates; -1 means absent.
int IndexOfText(std::string_view text, std::span<const std::string_view> list, bool caseSensitive) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (caseSensitive ? list[i] == text : wb::sameText(list[i], text)) return static_cast<int>(i);
  }
  return -1;
}

int IndexOfText(std::string_view text, const std::vector<std::string>& list, bool caseSensitive) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (caseSensitive ? list[i] == text : wb::sameText(list[i], text)) return static_cast<int>(i);
  }
  return -1;
}

std::string ChooseText(bool flag, std::string_view whenTrue, std::string_view whenFalse) {
  return std::string(flag ? whenTrue : whenFalse);
}

namespace wb {

std::string trimLeft(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && isBlank(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string trimRight(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && isBlank(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

// The result points into text's storage and is valid only as long as that storage is.
std::string_view trimView(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (e > 0 && isBlank(text[e - 1])) --e;
  while (b < e && isBlank(text[b])) ++b;
  return text.substr(b, e - b);
}

std::string trimText(std::string_view text) { return std::string(trimView(text)); }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperChar(c);
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool sameText(std::string_view a, std::string_view b) {
  // The length check comes first, so sameTextAt never reads past either text.
  return a.size() == b.size() && sameTextAt(a, 0, b);
}

// Accepts only an optional sign followed by ASCII digits. Blanks, a bare sign and values outside
// int64 give nullopt.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // Magnitude kMax + 1 cannot be negated as an int64, so that case returns INT64_MIN directly.
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace wb
