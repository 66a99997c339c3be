// SPDX-License-Identifier: MIT
// The system's narrow text encoding (its "code page"), decided from the locale
// variables, and the conversions between it, UTF-8 and GB18030.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// Kinds of narrow encoding the text routines distinguish. Gbk is code page
// 936: bytes 0x81..0xFE start a two-byte character.
enum class CodePageKind { SingleByte, Utf8, Gbk };

// One narrow encoding: its kind and the name iconv knows it by
// ("UTF-8", "GBK", "ASCII", "ISO-8859-1", ...).
struct CodePage {
  CodePageKind kind = CodePageKind::Utf8;
  std::string iconvName = "UTF-8";

  static CodePage utf8();
  static CodePage gbk();    // code page 936
  static CodePage ascii();  // an explicit ASCII codeset
  bool operator==(const CodePage&) const = default;
};

// Decides the code page from locale values, glibc-style and without needing
// the locale installed: the first non-empty of lcAll, lcCtype, lang (null
// counts as empty); "C"/"POSIX" or none give UTF-8; otherwise the codeset
// between "." and "@" is compared in lower case with only its letters and
// digits kept: "utf8" -> UTF-8; "gbk", "gb2312", "gb18030", "cp936", "euccn"
// -> 936; anything else is a single-byte page named by that codeset. A
// locale without a codeset takes glibc's default: 936 for zh_CN and zh_SG,
// ISO-8859-1 otherwise. Thread-safe.
CodePage codePageFromLocale(const char* lcAll, const char* lcCtype, const char* lang);

// codePageFromLocale applied to the LC_ALL, LC_CTYPE and LANG variables.
CodePage codePageFromEnvironment();

// The process-wide code page; decided from the environment on first use.
// Any thread may read it; change it only while no other thread reads it.
const CodePage& currentCodePage();

// Replaces the process-wide code page (start-up and tests only).
void setCurrentCodePage(const CodePage& page);

// Installs a code page for the lifetime of the object and restores the
// previous one afterwards (tests).
class ScopedCodePage {
 public:
  explicit ScopedCodePage(const CodePage& page);
  ~ScopedCodePage();
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePage m_previous;
};

// Whether characters of the page can take more than one byte (UTF-8, 936).
bool isMultiByte(const CodePage& page);
bool isMultiByte();

// Whether byte c starts a character of two or more bytes: 0x81..0xFE on 936,
// 0xC2..0xF4 on UTF-8, never on a single-byte page.
bool isLeadByte(const CodePage& page, unsigned char c);
bool isLeadByte(unsigned char c);

// Byte length of the character that starts at pos (pos < text.size()): 1 on
// a single-byte page; on 936 2 for a lead byte followed by a trail byte
// (0x40..0xFE except 0x7F; "\\" is one), else 1; on UTF-8 the length of the
// well-formed sequence starting there, else 1 (a stray byte stands alone).
// Never runs past the end of text.
std::size_t charLength(const CodePage& page, std::string_view text, std::size_t pos);
std::size_t charLength(std::string_view text, std::size_t pos);

// Whether byte c starts a character wherever it stands, being never the
// second or later byte of one: every byte on a single-byte page, all but
// 0x80..0xBF on UTF-8, bytes below 0x40 (and 0x7F, 0xFF) on 936. A search
// for text beginning with such a byte may then compare bytes, without
// walking the characters.
bool alwaysStartsChar(const CodePage& page, unsigned char c);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF). The empty text is well-formed.
bool isWellFormedUtf8(std::string_view text);

// The offsets, in order, of the bytes of text that belong to no valid
// character of the page; empty when the whole text is valid in it (always
// for ASCII text). UTF-8: every byte outside a well-formed sequence. 936:
// what iconv's GBK decoder rejects, one byte at a time (a lead byte without
// its trail byte, 0x80, 0xFF, unassigned pairs). Single-byte pages: the
// bytes the page leaves unassigned (ASCII: every byte from 0x80 on); a page
// iconv does not know: every byte from 0x80 on. Any thread.
std::vector<std::size_t> invalidByteOffsets(const CodePage& page, std::string_view text);

// Converts UTF-8 to the page's encoding. Characters the page cannot represent
// become "?" (its default character). Returns nullopt when utf8 is not
// well-formed UTF-8 or the page's encoding is unknown to iconv.
std::optional<std::string> utf8ToNarrow(const CodePage& page, std::string_view utf8);
std::optional<std::string> utf8ToNarrow(std::string_view utf8);

// Converts text in the page's encoding to UTF-8; each byte that cannot be
// decoded becomes U+FFFD. Never fails.
std::string narrowToUtf8(const CodePage& page, std::string_view text);
std::string narrowToUtf8(std::string_view text);

// --- the program's own texts (written in UTF-8) and the system code page ---
// Whether the current code page is UTF-8: texts then pass unconverted.
bool systemIsUtf8();
// utf8 in the current code page: unchanged on a UTF-8 system, else
// converted (unrepresentable characters become "?"), and kept as it is when
// it cannot be converted at all. Any thread.
std::string systemCodePageText(std::string_view utf8);
void appendSystemCodePageText(std::string& out, std::string_view utf8);

// Decodes GB18030 (a superset of GBK and GB2312) to UTF-8; nullopt when text
// is not valid GB18030.
std::optional<std::string> gb18030ToUtf8(std::string_view text);

// The charset name generated HTML pages declare: "gb2312" on 936, "utf-8" on
// UTF-8, "us-ascii" for ASCII, else the page's iconv name in lower case.
std::string htmlCharsetName(const CodePage& page);
std::string htmlCharsetName();

}  // namespace wb
