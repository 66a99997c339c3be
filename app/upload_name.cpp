// SPDX-License-Identifier: MIT
// Upload name checks and the collision name sequence.
#include "app/upload_name.h"

#include <algorithm>

#include "http/text_routines.h"

namespace wb {

namespace {

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// U+0080..U+009F in UTF-8: C2 80..C2 9F.
bool hasC1Control(std::string_view name) {
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i + 1]);
    if (static_cast<unsigned char>(name[i]) == 0xC2 && c >= 0x80 && c <= 0x9F) return true;
  }
  return false;
}

// Where the extension starts (its dot), or npos when the name has none.
std::size_t extensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  // "x.tar.gz": the number goes before ".tar", as browsers place it.
  constexpr std::string_view kTar = ".tar";
  if (dot > kTar.size() && sameText(name.substr(dot - kTar.size(), kTar.size()), kTar))
    return dot - kTar.size();
  return dot;
}

// The longest prefix of text, ending at a character boundary, of at most
// limit bytes.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit, const CodePage& page) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + charLength(page, text, end);
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

UploadNameFault checkUploadName(std::string_view name, const CodePage& page) {
  if (name.empty()) return UploadNameFault::Empty;
  if (name.size() > kMaxUploadNameBytes) return UploadNameFault::TooLong;
  if (name.find_first_of("/\\") != std::string_view::npos) return UploadNameFault::Separator;
  const bool utf8 = page.kind == CodePageKind::Utf8;
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return isControlByte(static_cast<unsigned char>(c)); }) ||
      (utf8 && hasC1Control(name)))
    return UploadNameFault::ControlCharacter;
  if (utf8 && !isWellFormedUtf8(name)) return UploadNameFault::BadEncoding;
  if (name == "." || name == "..") return UploadNameFault::DotName;
  if (name.front() == '.') return UploadNameFault::LeadingDot;
  if (name.back() == '.') return UploadNameFault::TrailingDot;
  return UploadNameFault::Ok;
}

UploadNameFault checkUploadName(std::string_view name) {
  return checkUploadName(name, currentCodePage());
}

std::string_view uploadNameFaultText(UploadNameFault fault) {
  switch (fault) {
    case UploadNameFault::Ok: return {};
    case UploadNameFault::Empty: return "文件名为空";
    case UploadNameFault::TooLong: return "文件名过长";
    case UploadNameFault::Separator: return "文件名含有路径分隔符";
    case UploadNameFault::ControlCharacter: return "文件名含有控制字符";
    case UploadNameFault::DotName: return "文件名不能是 . 或 ..";
    case UploadNameFault::LeadingDot: return "文件名不能以 . 开头";
    case UploadNameFault::TrailingDot: return "文件名不能以 . 结尾";
    case UploadNameFault::BadEncoding: return "文件名编码无效";
  }
  return {};
}

std::string collisionName(std::string_view name, unsigned n, const CodePage& page) {
  const std::string number = " (" + std::to_string(n) + ")";
  std::size_t split = extensionStart(name);
  // An extension too long to leave room for the number is part of the stem.
  if (split != std::string_view::npos && name.size() - split + number.size() >= kMaxUploadNameBytes)
    split = std::string_view::npos;
  if (split == std::string_view::npos) split = name.size();
  const std::string_view extension = name.substr(split);
  const std::size_t room = kMaxUploadNameBytes - number.size() - extension.size();
  std::string result(cutAtCharacter(name.substr(0, split), room, page));
  result.append(number).append(extension);
  return result;
}

std::string collisionName(std::string_view name, unsigned n) {
  return collisionName(name, n, currentCodePage());
}

}  // namespace wb
