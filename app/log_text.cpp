// SPDX-License-Identifier: MIT
// Escaping of control characters in log text.
#include "app/log_text.h"

namespace wb {

std::string logSafeText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      safe += '%';
      safe += kDigits[byte >> 4];
      safe += kDigits[byte & 0x0F];
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace wb
