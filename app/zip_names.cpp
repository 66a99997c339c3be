// SPDX-License-Identifier: MIT
// Names in a ZIP archive and the Content-Disposition value.
#include "app/zip_names.h"

#include "platform/code_page.h"
#include "app/web_text.h"

namespace wb {
namespace {

// RFC 8187 section 3.2.1: attr-char.
bool isAttrChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

std::string zipEntryName(std::string_view diskName) {
  // A name that is already well-formed UTF-8 is returned unchanged, so GB18030 is tried only on
  // names that are not UTF-8.
  if (isWellFormedUtf8(diskName)) return std::string(diskName);
  if (auto converted = gb18030ToUtf8(diskName)) return std::move(*converted);
  const CodePage utf8 = CodePage::utf8();
  std::string out;
  out.reserve(diskName.size() * 3);
  for (std::size_t i = 0; i < diskName.size();) {
    const std::size_t length = charLength(utf8, diskName, i);
    const auto c = static_cast<unsigned char>(diskName[i]);
    // A one-byte step over a byte of 0x80 or more is escaped, while longer steps are copied whole.
    // Escaping "%" as well keeps a literal "%FF" in a name apart from an escaped 0xFF byte.
    if (length == 1 && (c >= 0x80 || c == '%')) {
      appendPercentByte(out, c);
    } else {
      out.append(diskName.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string zipContentDisposition(std::string_view folderName) {
  std::string name = zipEntryName(folderName);
  // An empty converted name falls back to "archive", so the header never offers a bare ".zip".
  if (name.empty()) name = "archive";
  name += ".zip";
  const CodePage utf8 = CodePage::utf8();
  std::string value = "attachment; filename=\"";
  // The fallback steps one whole character at a time, so "中" (three bytes) becomes a single "_",
  // not three.
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = charLength(utf8, name, i);
    const auto c = static_cast<unsigned char>(name[i]);
    const bool plain = length == 1 && c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%';
    value += plain ? name[i] : '_';
    i += length;
  }
  value += "\"; filename*=UTF-8''";
  // The extended value goes byte by byte over the UTF-8 name, so "中" gives three escapes,
  // "%E4%B8%AD".
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAttrChar(c)) {
      value += ch;
    } else {
      appendPercentByte(value, c);
    }
  }
  return value;
}

}  // namespace wb
