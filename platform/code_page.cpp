// SPDX-License-Identifier: MIT
// Code page decision from the locale variables and iconv-based conversions.
#include "platform/code_page.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include <iconv.h>

namespace wb {
namespace {

// glibc compares codeset names this way: "UTF-8", "utf8" and "Utf_8" match.
std::string normalizedCodeset(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
      out += static_cast<char>(u - 'A' + 'a');
    else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
      out += c;
  }
  return out;
}

CodePage& storedCodePage() {
  static CodePage page = codePageFromEnvironment();
  return page;
}

bool isContinuationByte(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return c >= lo && c <= hi;
}

// Length of the well-formed UTF-8 sequence at pos, 0 when there is none
// (Unicode table 3-7: no overlong forms, surrogates or values past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t avail = text.size() - pos;
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (avail < len || !isContinuationByte(at(1), lo, hi)) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (!isContinuationByte(at(i))) return 0;
  }
  return len;
}

// Handles one byte sequence that iconv could not convert; appends what stands
// for it to out and returns how many input bytes to skip, 0 to give up.
using BadInputHandler = std::function<std::size_t(std::string_view rest, std::string& out)>;

// The conversion descriptors a thread has opened, kept for its next lines:
// opening one takes glibc's converter lock and costs more than converting a
// log line. A descriptor serves one thread at a time, so each has its own.
class OpenConverters {
 public:
  OpenConverters() = default;
  OpenConverters(const OpenConverters&) = delete;
  OpenConverters& operator=(const OpenConverters&) = delete;
  ~OpenConverters() {
    for (const Entry& entry : m_entries) iconv_close(entry.cd);
  }

  // A descriptor in its initial state, or (iconv_t)-1 when iconv lacks one.
  iconv_t get(const std::string& to, const std::string& from) {
    for (const Entry& entry : m_entries) {
      if (entry.to == to && entry.from == from) {
        iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
        return entry.cd;
      }
    }
    const iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    if (m_entries.size() == kKept) {
      iconv_close(m_entries.front().cd);
      m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({to, from, cd});
    return cd;
  }

 private:
  static constexpr std::size_t kKept = 4;  // both directions of two pages
  struct Entry {
    std::string to, from;
    iconv_t cd;
  };
  std::vector<Entry> m_entries;
};

std::optional<std::string> convert(const std::string& to, const std::string& from,
                                   std::string_view input, const BadInputHandler& onBad) {
  thread_local OpenConverters converters;
  iconv_t cd = converters.get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(input.size() * 2);
  char buffer[4096];
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  bool ok = true;
  while (ok && inLeft > 0) {
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // EILSEQ (invalid or unrepresentable) or EINVAL (cut off at the end).
    const std::size_t skip = onBad(std::string_view(in, inLeft), out);
    if (skip == 0 || skip > inLeft) {
      ok = false;
    } else {
      in += skip;
      inLeft -= skip;
    }
  }
  if (ok) {
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }
  if (!ok) return std::nullopt;
  return out;
}

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

CodePage CodePage::utf8() { return {CodePageKind::Utf8, "UTF-8"}; }
CodePage CodePage::gbk() { return {CodePageKind::Gbk, "GBK"}; }
CodePage CodePage::ascii() { return {CodePageKind::SingleByte, "ASCII"}; }

CodePage codePageFromLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  std::string_view locale;
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v && *v) {
      locale = v;
      break;
    }
  }
  // No locale, or the C locale, says nothing about the user's texts; taken as
  // ASCII, every Chinese text of the program would read "?". Like Qt and
  // Python's UTF-8 mode, treat it as UTF-8, the codeset of every current
  // system.
  if (locale.empty() || locale == "C" || locale == "POSIX") return CodePage::utf8();
  const std::size_t at = locale.find('@');
  const std::string_view base = locale.substr(0, at);
  const std::size_t dot = base.find('.');
  if (dot == std::string_view::npos) {
    // glibc's own defaults for locales that name no codeset.
    const std::string_view territory = base.substr(0, base.find('_') == 2 ? 5 : 0);
    if (territory == "zh_CN" || territory == "zh_SG") return CodePage::gbk();
    return {CodePageKind::SingleByte, "ISO-8859-1"};
  }
  const std::string_view codeset = base.substr(dot + 1);
  const std::string norm = normalizedCodeset(codeset);
  if (norm == "utf8") return CodePage::utf8();
  if (norm == "gbk" || norm == "gb2312" || norm == "gb18030" || norm == "cp936" ||
      norm == "euccn") {
    return CodePage::gbk();
  }
  if (norm.empty() || norm == "ansix341968" || norm == "ascii" || norm == "usascii") {
    return CodePage::ascii();
  }
  return {CodePageKind::SingleByte, std::string(codeset)};
}

CodePage codePageFromEnvironment() {
  return codePageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

const CodePage& currentCodePage() { return storedCodePage(); }

void setCurrentCodePage(const CodePage& page) { storedCodePage() = page; }

ScopedCodePage::ScopedCodePage(const CodePage& page) : m_previous(currentCodePage()) {
  setCurrentCodePage(page);
}

ScopedCodePage::~ScopedCodePage() { setCurrentCodePage(m_previous); }

bool isMultiByte(const CodePage& page) { return page.kind != CodePageKind::SingleByte; }
bool isMultiByte() { return isMultiByte(currentCodePage()); }

bool isLeadByte(const CodePage& page, unsigned char c) {
  switch (page.kind) {
    case CodePageKind::Gbk: return c >= 0x81 && c <= 0xFE;
    case CodePageKind::Utf8: return c >= 0xC2 && c <= 0xF4;
    case CodePageKind::SingleByte: return false;
  }
  return false;
}
bool isLeadByte(unsigned char c) { return isLeadByte(currentCodePage(), c); }

std::size_t charLength(const CodePage& page, std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 1;
  switch (page.kind) {
    case CodePageKind::Gbk: {
      // Trail bytes are 0x40..0xFE without 0x7F; a lead byte before anything
      // else stands alone, so it cannot hide a "/" or a CR after it.
      const auto lead = static_cast<unsigned char>(text[pos]);
      if (!isLeadByte(page, lead) || pos + 1 >= text.size()) return 1;
      const auto trail = static_cast<unsigned char>(text[pos + 1]);
      return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
    }
    case CodePageKind::Utf8: {
      const std::size_t len = utf8SequenceLength(text, pos);
      return len == 0 ? 1 : len;
    }
    case CodePageKind::SingleByte: return 1;
  }
  return 1;
}
std::size_t charLength(std::string_view text, std::size_t pos) {
  return charLength(currentCodePage(), text, pos);
}

bool alwaysStartsChar(const CodePage& page, unsigned char c) {
  switch (page.kind) {
    case CodePageKind::Gbk: return c < 0x40 || c == 0x7F || c == 0xFF;
    case CodePageKind::Utf8: return c < 0x80 || c > 0xBF;
    case CodePageKind::SingleByte: return true;
  }
  return false;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = utf8SequenceLength(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::vector<std::size_t> invalidByteOffsets(const CodePage& page, std::string_view text) {
  std::vector<std::size_t> offsets;
  std::size_t firstHigh = 0;
  while (firstHigh < text.size() && static_cast<unsigned char>(text[firstHigh]) < 0x80) ++firstHigh;
  if (firstHigh == text.size()) return offsets;
  if (page.kind == CodePageKind::Utf8) {
    for (std::size_t pos = firstHigh; pos < text.size();) {
      const std::size_t len = utf8SequenceLength(text, pos);
      if (len == 0) offsets.push_back(pos);
      pos += len == 0 ? 1 : len;
    }
    return offsets;
  }
  // Decoded to UTF-8 only to learn which bytes the decoder refuses.
  const auto known = convert("UTF-8", page.iconvName, text.substr(firstHigh),
                             [&](std::string_view rest, std::string&) {
                               offsets.push_back(text.size() - rest.size());
                               return std::size_t{1};
                             });
  if (!known) {
    offsets.clear();
    for (std::size_t pos = firstHigh; pos < text.size(); ++pos) {
      if (static_cast<unsigned char>(text[pos]) >= 0x80) offsets.push_back(pos);
    }
  } else if (page.kind == CodePageKind::Gbk) {
    // iconv takes a lone 0x80 for Microsoft's euro sign; GBK and GB18030
    // leave it unassigned, and their readers refuse it. Every other byte
    // from 0x81 on that iconv took starts a pair.
    std::vector<std::size_t> all;
    std::size_t next = 0;
    for (std::size_t pos = firstHigh; pos < text.size();) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (next < offsets.size() && offsets[next] == pos) {
        all.push_back(pos);
        ++next;
        ++pos;
      } else if (byte == 0x80) {
        all.push_back(pos++);
      } else {
        pos += byte > 0x80 ? 2 : 1;
      }
    }
    offsets = std::move(all);
  }
  return offsets;
}

std::optional<std::string> utf8ToNarrow(const CodePage& page, std::string_view utf8) {
  if (!isWellFormedUtf8(utf8)) return std::nullopt;
  if (page.kind == CodePageKind::Utf8) return std::string(utf8);
  // The input is well-formed, so every failure is a character the page
  // lacks: it becomes the default character and the scan goes on after it.
  return convert(page.iconvName, "UTF-8", utf8, [](std::string_view rest, std::string& out) {
    out += '?';
    const std::size_t len = utf8SequenceLength(rest, 0);
    return len == 0 ? std::size_t{1} : len;
  });
}
std::optional<std::string> utf8ToNarrow(std::string_view utf8) {
  return utf8ToNarrow(currentCodePage(), utf8);
}

std::string narrowToUtf8(const CodePage& page, std::string_view text) {
  const auto replaceOneByte = [](std::string_view, std::string& out) {
    out += kReplacementChar;
    return std::size_t{1};
  };
  if (page.kind == CodePageKind::Utf8) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t len = utf8SequenceLength(text, pos);
      if (len == 0) {
        pos += replaceOneByte(text, out);
      } else {
        out.append(text.substr(pos, len));
        pos += len;
      }
    }
    return out;
  }
  if (auto out = convert("UTF-8", page.iconvName, text, replaceOneByte)) return *out;
  // The page is unknown to iconv: keep ASCII, mark everything else.
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      out += kReplacementChar;
  }
  return out;
}
std::string narrowToUtf8(std::string_view text) { return narrowToUtf8(currentCodePage(), text); }

std::optional<std::string> gb18030ToUtf8(std::string_view text) {
  const auto giveUp = [](std::string_view, std::string&) { return std::size_t{0}; };
  return convert("UTF-8", "GB18030", text, giveUp);
}

std::string htmlCharsetName(const CodePage& page) {
  switch (page.kind) {
    case CodePageKind::Gbk: return "gb2312";
    case CodePageKind::Utf8: return "utf-8";
    case CodePageKind::SingleByte: break;
  }
  if (page == CodePage::ascii()) return "us-ascii";
  std::string name;
  for (char c : page.iconvName) {
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}
std::string htmlCharsetName() { return htmlCharsetName(currentCodePage()); }

bool systemIsUtf8() { return currentCodePage().kind == CodePageKind::Utf8; }

std::string systemCodePageText(std::string_view utf8) {
  std::string out;
  appendSystemCodePageText(out, utf8);
  return out;
}

void appendSystemCodePageText(std::string& out, std::string_view utf8) {
  const CodePage& page = currentCodePage();
  if (page.kind == CodePageKind::Utf8) {
    out.append(utf8);
    return;
  }
  const std::optional<std::string> narrow = utf8ToNarrow(page, utf8);
  out.append(narrow ? std::string_view(*narrow) : utf8);
}

}  // namespace wb
