// SPDX-License-Identifier: MIT
// The small text operations every splitting step of the engine uses:
// searching (aware of multi-byte characters of the system code page),
// taking tokens, trimming and case-insensitive comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Positions returned by TextPos and LastPosOf are 1-based, 0 meaning "not
// found", as the callers count that way. All functions are thread-safe.

// 1-based position of the first occurrence of sub in text, 0 when absent or
// when sub is empty. On a multi-byte code page (wb::currentCodePage()) an
// occurrence never begins inside a multi-byte character; on a single-byte
// page it is a plain byte search. Letter case is significant.
std::int64_t TextPos(std::string_view sub, std::string_view text);

// Returns the text of input before the first delimiter (found with TextPos;
// a delimiter of one NUL byte is searched byte by byte), or all of input
// when the delimiter does not occur. With deleteToken, input keeps only what
// follows the delimiter (or becomes empty when there was none); without, it
// is left alone. Example: input "a=b=c", "=" -> "a", input "b=c".
std::string TakeToken(std::string& input, std::string_view delimiter = " ",
                      bool deleteToken = true);

// 1-based position of the last occurrence of sub in text that begins at or
// before the 1-based position start (-1: anywhere), comparing ASCII letters
// without regard to case; 0 when none. An occurrence never begins inside a
// multi-byte character. Example: "/" in "/a/b/c" -> 5; with start 4 -> 3.
std::int64_t LastPosOf(std::string_view sub, std::string_view text, std::int64_t start = -1);

// 0-based index of the first element of list equal to text (ASCII letters
// compared without regard to case unless caseSensitive); -1 when none.
int IndexOfText(std::string_view text, std::span<const std::string_view> list,
                bool caseSensitive = false);
int IndexOfText(std::string_view text, const std::vector<std::string>& list,
                bool caseSensitive = false);

// whenTrue when flag is set, otherwise whenFalse.
std::string ChooseText(bool flag, std::string_view whenTrue, std::string_view whenFalse);

namespace wb {

// Removing every leading and/or trailing byte whose code is 32 or less
// (blanks and control characters).
std::string trimText(std::string_view text);
std::string_view trimView(std::string_view text);  // the same, without a copy
std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);

// Only the letters a..z / A..Z change; other bytes (and multi-byte
// characters) stay as they are.
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

// Equality ignoring the case of ASCII letters.
bool sameText(std::string_view a, std::string_view b);

// Writes the last `digits` decimal digits of `value` (>= 0), zero-padded,
// at `out`. For fixed-width date and time texts.
inline void putDigits(char* out, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Whether text holds an ASCII letter (so that case folding can change it).
inline bool hasAsciiLetter(std::string_view text) {
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

// Whether text holds a CR or an LF.
inline bool hasLineBreak(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

// A whole decimal integer: optional "+" or "-", then at least one digit and
// nothing else (no blanks); nullopt otherwise or on overflow. Callers trim
// first where blanks are allowed.
std::optional<std::int64_t> parseDecimal(std::string_view text);

}  // namespace wb
